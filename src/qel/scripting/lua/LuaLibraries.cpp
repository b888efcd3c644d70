// The standard libraries as scripts get them. A package brings scripts from anyone, so they compute and draw, and
// reach neither files, processes nor native code, nor the inside of the interpreter.

#include <qel/scripting/lua/LuaBindings.h>

#include <qel/scripting/lua/LuaInterpreter.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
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
    InterpreterOf(lua).CountWork(lua, size / LuaInterpreter::kBytesPerInstruction);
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

/// error(message [, level]): Lua's, with the message counted, since the place that it is given is put before it, in a
/// copy that costs its length also when it equals the message.
int RaiseError(lua_State* lua) {
    const int level = luaL_optint(lua, 2, 1);
    lua_settop(lua, 1);
    if (lua_type(lua, 1) == LUA_TSTRING)
        InterpreterOf(lua).CountWork(lua, lua_objlen(lua, 1) / LuaInterpreter::kBytesPerInstruction);
    if (lua_isstring(lua, 1) && level > 0) {
        luaL_where(lua, level);
        lua_pushvalue(lua, 1);
        lua_concat(lua, 2);
    }
    return lua_error(lua);
}

/// print(...): Lua's, with what it writes counted, 16 bytes an instruction.
int Print(lua_State* lua) {
    const int count = lua_gettop(lua);
    LuaInterpreter& interpreter = InterpreterOf(lua);
    lua_getglobal(lua, "tostring");
    for (int i = 1; i <= count; ++i) {
        lua_pushvalue(lua, -1);
        lua_pushvalue(lua, i);
        lua_call(lua, 1, 1);
        const char* const text = lua_tostring(lua, -1);
        if (!text) return luaL_error(lua, "'tostring' must return a string to 'print'");
        interpreter.CountWork(lua, lua_objlen(lua, -1) / LuaInterpreter::kBytesPerInstruction);
        if (i > 1) std::fputs("\t", stdout);
        std::fputs(text, stdout);
        lua_pop(lua, 1);
    }
    std::fputs("\n", stdout);
    return 0;
}

constexpr luaL_Reg kReplaced[] = {
    {"loadstring", LoadString},  {"load", LoadPieces},  {"require", Require},
    {"xpcall", CallWithHandler}, {"error", RaiseError}, {"print", Print},
};

/// Calls the function of a library that the first upvalue holds with the arguments, and answers how many answers it
/// left. Called from here, it cannot see the script's line nor the name by which the script called it, so an error that
/// it raises is raised again as though the script had called it: an argument's, through `luaL_argerror`, and any other
/// after the script's place. A memory error stays one.
int CallOriginal(lua_State* lua, int answers) {
    lua_pushvalue(lua, lua_upvalueindex(1));
    lua_insert(lua, 1);
    const int status = lua_pcall(lua, lua_gettop(lua) - 1, answers, 0);
    if (status == 0) return lua_gettop(lua);
    if (status == LUA_ERRMEM) throw std::bad_alloc();
    if (lua_type(lua, -1) != LUA_TSTRING) lua_error(lua);

    constexpr std::string_view kArgument = "bad argument #";
    constexpr std::string_view kUnnamed = " to '?' (";
    const std::string_view message(lua_tostring(lua, -1), lua_objlen(lua, -1));
    const std::size_t unnamed = message.find(kUnnamed);
    if (message.starts_with(kArgument) && unnamed != std::string_view::npos && message.ends_with(')')) {
        const int argument = std::atoi(message.data() + kArgument.size());
        const std::string extra(
            message.substr(unnamed + kUnnamed.size(), message.size() - unnamed - kUnnamed.size() - 1));
        lua_pop(lua, 1);
        luaL_argerror(lua, argument, extra.c_str());
    }
    luaL_where(lua, 1);
    lua_insert(lua, -2);
    lua_concat(lua, 2);
    return lua_error(lua);
}

/// string.rep(text, count): Lua's, with the copies counted as instructions, since no memory bounds them for an empty
/// text. The original is the upvalue.
int Repeat(lua_State* lua) {
    luaL_checkstring(lua, 1);
    const int count = luaL_checkint(lua, 2);
    if (count > 0) InterpreterOf(lua).CountWork(lua, std::uint64_t(count));
    CallOriginal(lua, 1);
    return 1;
}

void CountRepeats(lua_State* lua) {
    lua_getglobal(lua, LUA_STRLIBNAME);
    lua_getfield(lua, -1, "rep");
    lua_pushcclosure(lua, Repeat, 1);
    lua_setfield(lua, -2, "rep");
    lua_pop(lua, 1);
}

/// What a function of a library does in one instruction that grows with its arguments or its answers.
enum class EWork : int {
    /// Each 16 bytes of the texts that it answers: Lua answers a text equal to one that it holds without allocating
    /// it again, so the memory that it allocates does not always count the copying.
    AnsweredTexts = 1,
    /// Each 16 bytes of the texts that it is given, which it reads through.
    GivenTexts = 2,
    /// Each value that it answers, since each is pushed and copied.
    Answers = 4,
    /// Each element from the position at argument 3 to that at argument 4 of the table at 1, by default all, that is
    /// read: up to the first that is no text nor number.
    Elements = 8,
};

constexpr int operator|(EWork a, EWork b) {
    return int(a) | int(b);
}

std::uint64_t TextBytes(lua_State* lua, int from, int to) {
    std::uint64_t bytes = 0;
    for (int index = from; index <= to; ++index)
        if (lua_type(lua, index) == LUA_TSTRING) bytes += lua_objlen(lua, index);
    return bytes;
}

/// table.concat(t [, separator [, i [, j]]]) reads the elements from i to j, which may all be empty texts, up to the
/// first that is no text nor number. Those outside the table's length are sought here, so that a range longer than the
/// elements fails as Lua's call does instead of running out; the bounds are ints, as Lua's call takes them.
std::uint64_t ElementsInRange(lua_State* lua) {
    if (!lua_istable(lua, 1)) return 0;
    const auto length = std::int64_t(lua_objlen(lua, 1));
    const std::int64_t first = luaL_optint(lua, 3, 1);
    const std::int64_t last = luaL_optint(lua, 4, int(length));
    if (last < first) return 0;

    // Those from 1 to the length are counted unread; a range that begins before 1 is sought from its start.
    std::int64_t read = first < 1 ? first - 1 : std::min(last, std::max(length, first - 1));
    while (read < last) {
        lua_rawgeti(lua, 1, int(++read));
        const bool isText = lua_isstring(lua, -1) != 0;
        lua_pop(lua, 1);
        if (!isText) break;
    }
    return std::uint64_t(read - first + 1);
}

/// A function of a library, the first upvalue, with the work that the second says counted as instructions for the
/// interpreter, the third, which is kept there since looking it up would cost more than some calls.
int CountingWork(lua_State* lua) {
    const int work = int(lua_tointeger(lua, lua_upvalueindex(2)));
    LuaInterpreter& interpreter = *static_cast<LuaInterpreter*>(lua_touserdata(lua, lua_upvalueindex(3)));
    std::uint64_t before = 0;
    if (work & int(EWork::GivenTexts))
        before += TextBytes(lua, 1, lua_gettop(lua)) / LuaInterpreter::kBytesPerInstruction;
    if (work & int(EWork::Elements)) before += ElementsInRange(lua);
    if (before > 0) interpreter.CountWork(lua, before);

    CallOriginal(lua, LUA_MULTRET);
    std::uint64_t after = 0;
    if (work & int(EWork::AnsweredTexts))
        after += TextBytes(lua, 1, lua_gettop(lua)) / LuaInterpreter::kBytesPerInstruction;
    if (work & int(EWork::Answers)) after += std::uint64_t(lua_gettop(lua));
    if (after > 0) interpreter.CountWork(lua, after);
    return lua_gettop(lua);
}

/// collectgarbage([option [, value]]): Lua's, the upvalue. A collection, or a step, which may end one, goes through
/// all that the state holds, and counts each 16 bytes of it. The collector works through some `stepmul` / 100 bytes for
/// each byte allocated, and through everything at each step at 0, so a multiplier of 0 or beyond 1000 is taken as 1000.
int CollectGarbage(lua_State* lua) {
    constexpr lua_Integer kMostWorkPerByte = 1000;
    const std::string_view option = luaL_optstring(lua, 1, "collect");
    if (option == "collect" || option == "step") {
        LuaInterpreter& interpreter = InterpreterOf(lua);
        interpreter.CountWork(lua, interpreter.MemoryInUse() / LuaInterpreter::kBytesPerInstruction);
    }
    if (option == "setstepmul") {
        const lua_Integer multiplier = luaL_optinteger(lua, 2, 0);
        lua_settop(lua, 1);
        lua_pushinteger(lua, multiplier <= 0 || multiplier > kMostWorkPerByte ? kMostWorkPerByte : multiplier);
    }
    return CallOriginal(lua, LUA_MULTRET);
}

struct CountedFunction {
    const char* library;
    const char* name;
    int work;
};

void CountWorkOfArguments(lua_State* lua, LuaInterpreter& interpreter) {
    constexpr auto kTexts = int(EWork::AnsweredTexts);
    constexpr CountedFunction kCounted[] = {
        {LUA_STRLIBNAME, "format", kTexts},
        {LUA_STRLIBNAME, "lower", kTexts},
        {LUA_STRLIBNAME, "rep", kTexts},
        {LUA_STRLIBNAME, "reverse", kTexts},
        {LUA_STRLIBNAME, "sub", kTexts},
        {LUA_STRLIBNAME, "upper", kTexts},
        {LUA_STRLIBNAME, "char", kTexts},
        {LUA_STRLIBNAME, "byte", int(EWork::Answers)},
        {LUA_TABLIBNAME, "concat", EWork::AnsweredTexts | EWork::Elements},
        {LUA_OSLIBNAME, "date", EWork::AnsweredTexts | EWork::GivenTexts},
        {nullptr, "unpack", int(EWork::Answers)},
        {nullptr, "select", int(EWork::Answers)},
        {nullptr, "tonumber", int(EWork::GivenTexts)},
        {nullptr, "loadstring", int(EWork::GivenTexts)},
    };
    lua_getglobal(lua, "collectgarbage");
    lua_pushcclosure(lua, CollectGarbage, 1);
    lua_setglobal(lua, "collectgarbage");
    for (const auto& [library, name, work] : kCounted) {
        if (library)
            lua_getglobal(lua, library);
        else
            lua_pushvalue(lua, LUA_GLOBALSINDEX);
        lua_getfield(lua, -1, name);
        lua_pushinteger(lua, work);
        lua_pushlightuserdata(lua, &interpreter);
        lua_pushcclosure(lua, CountingWork, 3);
        lua_setfield(lua, -2, name);
        lua_pop(lua, 1);
    }
}

/// table.insert(t, position, value) and table.remove(t, position): Lua's, with each element that may move counted as an
/// instruction. The original is the upvalue, and the second how many arguments name a position.
int CountingShift(lua_State* lua) {
    if (lua_gettop(lua) >= lua_tointeger(lua, lua_upvalueindex(2)) && lua_istable(lua, 1))
        InterpreterOf(lua).CountWork(lua, lua_objlen(lua, 1));
    return CallOriginal(lua, LUA_MULTRET);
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

/// table.foreachi(t, f) and table.foreach(t, f): Lua's, with each call of f counted as the instructions of a loop of
/// Lua that calls it, since f may be a function of a library, which counts nothing of its own.
constexpr std::uint64_t kInstructionsOfACall = 4;

int EachElement(lua_State* lua) {
    luaL_checktype(lua, 1, LUA_TTABLE);
    const int count = int(lua_objlen(lua, 1));
    luaL_checktype(lua, 2, LUA_TFUNCTION);
    LuaInterpreter& interpreter = InterpreterOf(lua);
    for (int i = 1; i <= count; ++i) {
        interpreter.CountWork(lua, kInstructionsOfACall);
        lua_pushvalue(lua, 2);
        lua_pushinteger(lua, i);
        lua_rawgeti(lua, 1, i);
        lua_call(lua, 2, 1);
        if (!lua_isnil(lua, -1)) return 1;
        lua_pop(lua, 1);
    }
    return 0;
}

int EachEntry(lua_State* lua) {
    luaL_checktype(lua, 1, LUA_TTABLE);
    luaL_checktype(lua, 2, LUA_TFUNCTION);
    LuaInterpreter& interpreter = InterpreterOf(lua);
    for (lua_pushnil(lua); lua_next(lua, 1) != 0; lua_pop(lua, 2)) {
        interpreter.CountWork(lua, kInstructionsOfACall);
        lua_pushvalue(lua, 2);
        lua_pushvalue(lua, -3);
        lua_pushvalue(lua, -3);
        lua_call(lua, 2, 1);
        if (!lua_isnil(lua, -1)) return 1;
    }
    return 0;
}

constexpr luaL_Reg kCountedTableFunctions[] = {
    {"sort", SortTable},
    {"maxn", HighestIndex},
    {"foreachi", EachElement},
    {"foreach", EachEntry},
};

void CountTableWork(lua_State* lua) {
    lua_getglobal(lua, LUA_TABLIBNAME);
    for (const auto& [name, positioned] : {std::pair{"insert", 3}, std::pair{"remove", 2}}) {
        lua_getfield(lua, -1, name);
        lua_pushinteger(lua, positioned);
        lua_pushcclosure(lua, CountingShift, 2);
        lua_setfield(lua, -2, name);
    }
    SetFields(lua, kCountedTableFunctions);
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

void OpenLibraries(lua_State* lua, LuaInterpreter& interpreter) {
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
    CountWorkOfArguments(lua, interpreter);
    CountTableWork(lua);
    KeepOfOS(lua);
}

} // namespace QEL::Graphics::Lua
