// The standard libraries as scripts get them. A package brings scripts from anyone, so they compute and draw, and
// reach neither files, processes nor native code, nor the inside of the interpreter.

#include <qel/scripting/lua/LuaBindings.h>

#include <qel/scripting/lua/LuaInterpreter.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

namespace QEL::Graphics::Lua {

namespace {

constexpr const char* kPrecompiled = "A precompiled chunk is refused: scripts load text only.";

/// The base library includes `coroutine`.
constexpr luaL_Reg kLibraries[] = {
    {"", luaopen_base},
    {LUA_TABLIBNAME, luaopen_table},
    {LUA_STRLIBNAME, luaopen_string},
    {LUA_MATHLIBNAME, luaopen_math},
    {LUA_OSLIBNAME, luaopen_os},
};

/// Reading files, and `newproxy`, whose finalizers Lua runs without counting their instructions.
constexpr const char* kRemovedGlobals[] = {"dofile", "loadfile", "newproxy"};

/// Of `os`, what reads the time.
constexpr const char* kKeptOfOS[] = {"clock", "date", "difftime", "time"};

/// As the base library answers: the function, or nil and the message.
int Loaded(lua_State* lua, std::string_view text, const char* name) {
    if (LoadText(lua, text, name) == 0) return 1;
    lua_pushnil(lua);
    lua_insert(lua, -2);
    return 2;
}

/// loadstring(text [, name])
int LoadString(lua_State* lua) {
    std::size_t size = 0;
    const char* const text = luaL_checklstring(lua, 1, &size);
    return Loaded(lua, {text, size}, luaL_optstring(lua, 2, text));
}

/// load(reader [, name]): the pieces are joined first, so that the chunk is judged by its first byte.
int LoadPieces(lua_State* lua) {
    luaL_checktype(lua, 1, LUA_TFUNCTION);
    const char* const name = luaL_optstring(lua, 2, "=(load)");
    lua_settop(lua, 2);
    luaL_Buffer text;
    luaL_buffinit(lua, &text);
    for (;;) {
        lua_pushvalue(lua, 1);
        if (lua_pcall(lua, 0, 1, 0) != 0) {
            lua_pushnil(lua);
            lua_insert(lua, -2);
            return 2;
        }
        if (lua_isnil(lua, -1) || (lua_isstring(lua, -1) && lua_objlen(lua, -1) == 0)) break;
        if (!lua_isstring(lua, -1)) {
            lua_pushnil(lua);
            lua_pushliteral(lua, "reader function must return a string");
            return 2;
        }
        luaL_addvalue(&text);
    }
    lua_pop(lua, 1);
    luaL_pushresult(&text);
    std::size_t size = 0;
    const char* const joined = lua_tolstring(lua, -1, &size);
    return Loaded(lua, {joined, size}, name);
}

/// require(name): only the libraries that were opened, as `Fragment`; nothing is looked for.
int Require(lua_State* lua) {
    const char* const name = luaL_checkstring(lua, 1);
    lua_getfield(lua, LUA_REGISTRYINDEX, "_LOADED");
    lua_getfield(lua, -1, name);
    if (lua_isnil(lua, -1)) return luaL_error(lua, "module '%s' is not open to scripts", name);
    return 1;
}

/// xpcall(f, handler): the handler is called once the failed call has unwound. Lua calls it before, with the count
/// hook off when that hook raised the error, which would let a handler that loops run on for ever.
int CallWithHandler(lua_State* lua) {
    luaL_checkany(lua, 2);
    lua_settop(lua, 2);
    lua_insert(lua, 1);
    if (lua_pcall(lua, 0, LUA_MULTRET, 0) == 0) {
        lua_pushboolean(lua, 1);
        lua_replace(lua, 1);
        return lua_gettop(lua);
    }
    lua_pushvalue(lua, 1);
    lua_insert(lua, -2);
    lua_pcall(lua, 1, 1, 0);
    lua_pushboolean(lua, 0);
    lua_insert(lua, -2);
    return 2;
}

constexpr luaL_Reg kReplaced[] = {
    {"loadstring", LoadString},
    {"load", LoadPieces},
    {"require", Require},
    {"xpcall", CallWithHandler},
};

/// string.rep(text, count): Lua's, with the copies counted as instructions, since no memory bounds them for an empty
/// text. The original is the upvalue.
int Repeat(lua_State* lua) {
    luaL_checkstring(lua, 1);
    const int count = luaL_checkint(lua, 2);
    if (count > 0) InterpreterOf(lua).CountWork(lua, std::uint64_t(count));
    lua_pushvalue(lua, lua_upvalueindex(1));
    lua_insert(lua, 1);
    lua_call(lua, lua_gettop(lua) - 1, 1);
    return 1;
}

void CountRepeats(lua_State* lua) {
    lua_getglobal(lua, LUA_STRLIBNAME);
    lua_getfield(lua, -1, "rep");
    lua_pushcclosure(lua, Repeat, 1);
    lua_setfield(lua, -2, "rep");
    lua_pop(lua, 1);
}

/// A function of a library that makes texts: the original, the upvalue, with the bytes of the texts that it answers
/// counted as instructions. Lua answers a text equal to one that it holds without allocating it again, so the memory
/// that it allocates does not always count the copying.
int CountingTexts(lua_State* lua) {
    lua_pushvalue(lua, lua_upvalueindex(1));
    lua_insert(lua, 1);
    lua_call(lua, lua_gettop(lua) - 1, LUA_MULTRET);
    std::size_t bytes = 0;
    for (int index = 1; index <= lua_gettop(lua); ++index)
        if (lua_type(lua, index) == LUA_TSTRING) bytes += lua_objlen(lua, index);
    InterpreterOf(lua).CountWork(lua, bytes / LuaInterpreter::kBytesPerInstruction);
    return lua_gettop(lua);
}

void CountTexts(lua_State* lua) {
    constexpr std::pair<const char*, const char*> kMakingTexts[] = {
        {LUA_STRLIBNAME, "format"}, {LUA_STRLIBNAME, "lower"}, {LUA_STRLIBNAME, "rep"},    {LUA_STRLIBNAME, "reverse"},
        {LUA_STRLIBNAME, "sub"},    {LUA_STRLIBNAME, "upper"}, {LUA_TABLIBNAME, "concat"},
    };
    for (const auto& [library, name] : kMakingTexts) {
        lua_getglobal(lua, library);
        lua_getfield(lua, -1, name);
        lua_pushcclosure(lua, CountingTexts, 1);
        lua_setfield(lua, -2, name);
        lua_pop(lua, 1);
    }
}

/// table.insert(t, position, value) and table.remove(t, position): Lua's, with each element that may move counted as an
/// instruction. The original is the upvalue, and the second how many arguments name a position.
int CountingShift(lua_State* lua) {
    if (lua_gettop(lua) >= lua_tointeger(lua, lua_upvalueindex(2)) && lua_istable(lua, 1))
        InterpreterOf(lua).CountWork(lua, lua_objlen(lua, 1));
    lua_pushvalue(lua, lua_upvalueindex(1));
    lua_insert(lua, 1);
    lua_call(lua, lua_gettop(lua) - 1, LUA_MULTRET);
    return lua_gettop(lua);
}

/// table.maxn(t): as Lua's, with each entry that it reads counted as an instruction.
int HighestIndex(lua_State* lua) {
    luaL_checktype(lua, 1, LUA_TTABLE);
    lua_Number highest = 0;
    std::uint64_t entries = 0;
    for (lua_pushnil(lua); lua_next(lua, 1) != 0; ++entries) {
        lua_pop(lua, 1);
        if (lua_type(lua, -1) == LUA_TNUMBER) highest = std::max(highest, lua_tonumber(lua, -1));
    }
    InterpreterOf(lua).CountWork(lua, entries);
    lua_pushnumber(lua, highest);
    return 1;
}

void CountTableWork(lua_State* lua) {
    lua_getglobal(lua, LUA_TABLIBNAME);
    for (const auto& [name, positioned] : {std::pair{"insert", 3}, std::pair{"remove", 2}}) {
        lua_getfield(lua, -1, name);
        lua_pushinteger(lua, positioned);
        lua_pushcclosure(lua, CountingShift, 2);
        lua_setfield(lua, -2, name);
    }
    lua_pushcfunction(lua, SortTable);
    lua_setfield(lua, -2, "sort");
    lua_pushcfunction(lua, HighestIndex);
    lua_setfield(lua, -2, "maxn");
    lua_pop(lua, 1);
}

void KeepOfOS(lua_State* lua) {
    lua_getglobal(lua, LUA_OSLIBNAME);
    lua_newtable(lua);
    for (const char* name : kKeptOfOS) {
        lua_getfield(lua, -2, name);
        lua_setfield(lua, -2, name);
    }
    lua_pushvalue(lua, -1);
    lua_setglobal(lua, LUA_OSLIBNAME);
    lua_getfield(lua, LUA_REGISTRYINDEX, "_LOADED");
    lua_insert(lua, -2);
    lua_setfield(lua, -2, LUA_OSLIBNAME);
    lua_pop(lua, 2);
}

} // namespace

int LoadText(lua_State* lua, std::string_view text, const char* name) {
    if (text.starts_with(LUA_SIGNATURE[0])) {
        lua_pushstring(lua, kPrecompiled);
        return LUA_ERRSYNTAX;
    }
    return luaL_loadbuffer(lua, text.data(), text.size(), name);
}

void OpenLibraries(lua_State* lua) {
    for (const auto& [name, open] : kLibraries) {
        lua_pushcfunction(lua, open);
        lua_pushstring(lua, name);
        lua_call(lua, 1, 0);
    }
    for (const char* name : kRemovedGlobals) {
        lua_pushnil(lua);
        lua_setglobal(lua, name);
    }
    lua_pushvalue(lua, LUA_GLOBALSINDEX);
    SetFields(lua, kReplaced);
    lua_pop(lua, 1);
    OpenPatterns(lua);
    CountRepeats(lua);
    CountTexts(lua);
    CountTableWork(lua);
    KeepOfOS(lua);
}

} // namespace QEL::Graphics::Lua
