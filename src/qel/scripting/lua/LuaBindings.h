#pragma once

// For the sources of this folder only: how values cross between Lua and the library. Lua is built as C++, so an error
// that any of these raises unwinds like an exception, to the interpreter's protected call.

#include <qel/platform/devices/parameters/AParameterSet.h>
#include <qel/platform/devices/states/StateDescs.h>
#include <qel/toolkit/Forward.h>

#include <lua.hpp>

#include <span>

namespace QEL::Devices {
class ARenderer;
class ATarget;
class AVirtualDevice;
class ExtendedStateSetter;
class TextureInstance;
} // namespace QEL::Devices

namespace QEL::Graphics {
class AScriptInterpreterCallback;
class LuaFragment;
class LuaInterpreter;
} // namespace QEL::Graphics

namespace QEL::Graphics::Lua {

/// Gives a new state the libraries that scripts may use, and all that they can reach of ours.
void Open(lua_State* lua, LuaInterpreter& interpreter);

/// Compiles a chunk of text, as `luaL_loadbuffer` does, and refuses a precompiled one: such a chunk is not checked, and
/// can read and write any memory of the process.
int LoadText(lua_State* lua, std::string_view text, const char* name);

[[noreturn]] void Raise(lua_State* lua, std::string_view message);

LuaInterpreter& InterpreterOf(lua_State* lua);
/// These two raise an error when there is none.
AVirtualDevice& DeviceOf(lua_State* lua);
LuaFragment& FragmentOf(lua_State* lua);

// Objects. A userdata keeps its object alive.

template <class T>
inline constexpr const char* kClassName = nullptr;
// clang-format off
template <> inline constexpr const char* kClassName<AParameterSet> = "ParameterSet";
template <> inline constexpr const char* kClassName<AParameter> = "Parameter";
template <> inline constexpr const char* kClassName<ATarget> = "Target";
template <> inline constexpr const char* kClassName<ARenderer> = "Renderer";
template <> inline constexpr const char* kClassName<AVirtualDevice> = "Device";
template <> inline constexpr const char* kClassName<_SStencilOperation> = "StencilOperation";
template <> inline constexpr const char* kClassName<ExtendedStateSetter> = "StateSetter";
template <> inline constexpr const char* kClassName<AScriptInterpreterCallback> = "ScriptCallback";
template <> inline constexpr const char* kClassName<EffectInstance> = "EffectInstance";
template <> inline constexpr const char* kClassName<TextureInstance> = "TextureInstance";
// clang-format on

/// Makes the metatable of a class, which scripts cannot get at. Unless the methods include "__index", they are what
/// indexing finds.
void RegisterClass(lua_State* lua, const char* name, std::span<const luaL_Reg> methods);

/// Answers how many values it pushed: none for null. `owner` is the object, or what it is a part of.
int BoxObjectPointer(lua_State* lua, void* object, ARefCounted* owner, const char* className);
void* CheckObjectPointer(lua_State* lua, int index, const char* className);

template <class T>
int Push(lua_State* lua, T* object) {
    return BoxObjectPointer(lua, object, object, kClassName<T>);
}

template <class T>
T& Check(lua_State* lua, int index) {
    return *static_cast<T*>(CheckObjectPointer(lua, index, kClassName<T>));
}

/// Null unless the argument is a userdata, which must then be a parameter.
AParameter* OptionalParameter(lua_State* lua, int index);

// Plain values.

int Push(lua_State* lua, std::wstring_view text);
const UString* CheckName(lua_State* lua, int index);
bool CheckBoolean(lua_State* lua, int index);
/// Towards zero, and then the low 32 bits.
int CheckInt(lua_State* lua, int index);
int CheckIntWithin(lua_State* lua, int index, int lowest, int highest);
/// True only for the boolean true.
bool IsTrue(lua_State* lua, int index);

/// The first `count` elements of a table; the other components are zero.
vec4f CheckNumbers(lua_State* lua, int index, int count);
/// A table of four numbers, or a parameter.
vec4f CheckFloat4(lua_State* lua, int index);

// The parts of `Open`, each in a file of its own.

/// The base library without reading files and with `load`, `loadstring`, `require` and `xpcall` of our own;
/// `coroutine`, `string`, `table`, `math`; and what reads the time of `os`.
void OpenLibraries(lua_State* lua, LuaInterpreter& interpreter);
/// `find`, `match`, `gmatch` (also under its old name `gfind`) and `gsub` of `string`, which count the steps of their
/// matching.
void OpenPatterns(lua_State* lua);
/// table.sort(t [, less]), as Lua 5.1 sorts, with each comparison counted, and in n log n comparisons whatever the
/// order of the elements.
int SortTable(lua_State* lua);

void OpenObjectClasses(lua_State* lua);
void OpenStateClasses(lua_State* lua);
void OpenFragmentTable(lua_State* lua);

/// The two longer functions of the table "Fragment".
int AcquireObject(lua_State* lua);
int AcquireTarget(lua_State* lua);

/// Into the table on top of the stack.
void SetFields(lua_State* lua, std::span<const luaL_Reg> functions);

} // namespace QEL::Graphics::Lua
