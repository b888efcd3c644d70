#pragma once

#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/effects/ShaderMacro.h>
#include <qel/platform/objects/support/FunctionRef.h>
#include <qel/scripting/lua/AScriptInterpreter.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <unordered_set>

struct lua_Debug;
struct lua_State;

namespace QEL::Devices {
class ARenderer;
class ASamplerState;
} // namespace QEL::Devices

namespace QEL::Graphics {

class LuaFragment;

/// Runs `LuaFragment`s in a Lua state of its own, which it makes at the first run. One thread at a time uses an
/// interpreter.
///
/// Scripts come in packages from anyone, so they compute and draw, and reach nothing else: they have the base library
/// without `dofile`, `loadfile` and `newproxy`, whose `load` and `loadstring` take text only and whose `require` gives
/// only the libraries that are open; `coroutine`, `string`, `table` and `math`; and of `os` only `clock`, `date`,
/// `difftime` and `time`. No `io`, `package` or `debug`, and the metatables of our objects are hidden.
///
/// A chunk is executed once for each name, "Initialize" is tried once for each fragment object, and "Run" is called in
/// every render. An error in any of them is reported as "Lua Error: ..." and makes that run answer false.
class LuaInterpreter : public Prototype<LuaInterpreter, AScriptInterpreter, "LuaInterpreter"> {
public:
    LuaInterpreter();
    /// Copies nothing.
    LuaInterpreter(const LuaInterpreter&) : LuaInterpreter() {}
    ~LuaInterpreter() override;

    void DrawContext(ADrawContext* context) override;
    ADrawContext* DrawContext() const override { return mContext.Get(); }

    /// Runs a Lua fragment, a procedural one or a graph of them, and then lets go of the targets, the renderer and the
    /// shared parameters that it set. A render that finds no memory, in Lua or in what a script calls, answers false
    /// and reports "Lua Error: out of memory."; it throws nothing.
    bool Render(AFragment* fragment) override;
    /// Also drops the standard globals. Not during a render.
    void Clear() override;

    /// "StdDrawAgents", "StdOpaqueAgents", "StdShadowMapAgents", "StdLODStrategy", and whatever the host adds.
    AParameterSet& Globals() { return mGlobals; }

    /// Some two thousand times the longest call among our own scripts (5,016, of which 5,000 copies of `string.rep`),
    /// and a few tens of milliseconds.
    static constexpr std::uint64_t kDefaultInstructionLimit = 10'000'000;
    /// How many Lua instructions one call may execute: a fragment's chunk, its "Initialize" or its "Run", with all
    /// that runs within it, other fragments included; a step of matching a pattern and a copy of `string.rep` count as
    /// one. A call that goes on is stopped there, whatever the script catches, and reported as "Lua Error: <fragment>
    /// was stopped in Run after <limit> instructions."; the render answers false. Takes effect at the next call.
    std::uint64_t InstructionLimit() const { return mInstructionLimit; }
    void InstructionLimit(std::uint64_t limit) { mInstructionLimit = limit; }

    /// Some 28,000 times the longest call of the gallery (0.36 ms), and sixteen times the longest of any call that the
    /// default instructions let run (0.63 s, a loop of `table.foreach` that calls `math.randomseed`).
    static constexpr std::chrono::milliseconds kDefaultTimeLimit{10'000};
    /// How much of the processor's time the calling thread may use in one call, as `InstructionLimit` counts them, for
    /// the work that the virtual machine does within one instruction in the size of its operands (a concatenation, a
    /// comparison or arithmetic on a long text, the length of a table). The time is looked at whenever instructions are
    /// counted (a library's steps too), so a call may go on for a thousand instructions beyond it. A call that goes on
    /// is stopped there, whatever the script catches, and reported as "Lua Error: <fragment> was stopped in Run after
    /// <limit> ms."; the render answers false. What other threads do for the call (the device's work) does not count.
    /// Takes effect at the next call.
    std::chrono::milliseconds TimeLimit() const { return mTimeLimit; }
    void TimeLimit(std::chrono::milliseconds limit) { mTimeLimit = limit; }

    /// What a call allocates, counted as instructions: one for each 16 bytes of a block that Lua makes or grows, and of
    /// a text that a function of a library answers, so that copying a long text (`upper`, a concatenation, `rep`)
    /// costs what it does.
    static constexpr std::size_t kBytesPerInstruction = 16;
    /// Some four thousand times the most that the gallery's Lua state holds (62 KiB, with the libraries), a hundred
    /// times the most of the tests' (2.1 MiB).
    static constexpr std::size_t kDefaultMemoryLimit = std::size_t(256) << 20;
    /// How many bytes the Lua state may hold at once, garbage that it has not yet collected included. An allocation
    /// beyond is refused: Lua raises its "not enough memory", and a call that ends with it makes the render answer
    /// false and report "Lua Error: out of memory.". Takes effect at the next allocation; what the state holds stays.
    std::size_t MemoryLimit() const { return mMemoryLimit; }
    void MemoryLimit(std::size_t limit) { mMemoryLimit = limit; }
    /// What the Lua state holds now, in bytes.
    std::size_t MemoryInUse() const { return mMemoryInUse; }

    /// One fragment, within a render: `EnterFragment`, `RunInternal`, `LeaveFragment`.
    bool Run(LuaFragment& fragment);
    /// Executes the fragment's chunk unless one of its name was, and makes the fragment the current one. False after
    /// a reported error, or without a Lua state.
    bool EnterFragment(LuaFragment& fragment);
    /// The fragment that was current before the last `EnterFragment` is current again.
    void LeaveFragment();
    /// Calls the script's "Initialize" the first time that the fragment object runs, then its "Run".
    bool RunInternal(LuaFragment& fragment);

    bool IsInitializedLua() const { return mLua != nullptr; }
    bool InitializeLua();
    void TerminateLua();
    bool Load(const KStringA& script, const UString* name);
    bool IsLoaded(const UString* name) const { return mLoadedChunks.contains(name); }
    /// "Lua Error: " and the message, through the error channel.
    static void ReportError(std::string_view message);
    /// Writes the Lua stack to standard output, for debugging.
    void StackDump() const;

    // What the functions that scripts call work with.

    /// Counts what a function of a library does for the running call as that many instructions. When they are more
    /// than the call has left, `CountWork` raises the error that stops it, and `CountWorkLater` leaves that to the
    /// call's next instructions.
    void CountWork(lua_State* lua, std::uint64_t instructions);
    void CountWorkLater(std::uint64_t instructions) { mInstructionsLeft -= std::min(mInstructionsLeft, instructions); }

    /// Null without a draw context.
    AVirtualDevice* Device() const;
    /// Whose "Initialize" or "Run" is executing; null while a chunk is being loaded.
    LuaFragment* CurrentFragment() const { return mFragments.empty() ? nullptr : mFragments.back(); }

    /// Among the current fragment's variables, then the shared ones. Null when there is none.
    AParameter* FindParameter(const UString* name) const;
    AParameterSet& SharedParameters() { return mShared; }
    /// A new variable among the shared ones, or the current fragment's; null for a type that is none, or without a
    /// current fragment.
    AParameter* CreateParameter(std::string_view name, int type, bool shared);
    /// As the script interpreter's, with the variables that `FindParameter` finds.
    void ParseShaderMacros(const UString* list, std::vector<ShaderMacro>& macros) const;
    void ApplySystemShaderMacros(std::vector<ShaderMacro>& macros) const;

    /// Neither reaches the device before `ActivateTargets`. `index` is below `kMaxTargets`.
    void SetTarget(int index, ATarget* target);
    void SetDepthStencil(ATarget* depthStencil);
    /// One that suits target 0; false when that is empty, or the device refuses.
    bool CreateCompatibleDepthStencil();
    /// Binds what was set since the last call, so that viewport and scissor rectangle keep their share of the target.
    /// A depth target that does not suit is replaced by a cleared one; false when there is none to be had.
    bool ActivateTargets();
    /// Of the bound targets: `region` is (left, top, right, bottom) as fractions of target 0, rounded to pixels.
    void ClearRegion(const _Box2& region, EClearFlags flags, const vec4f& color, float depth, int stencil);
    /// Empties the target slots; the device keeps what it has bound.
    void ReleaseTargets();
    /// Gives back the targets that scripts acquired into shared variables, forgets those variables and the renderer.
    void ReleaseLocalTargets();

    ARenderer* Renderer() const { return mRenderer.Get(); }
    void Renderer(ARenderer* renderer);

    EffectInstance* OverrideEffect() const { return mEffect.Get(); }
    void OverrideEffect(EffectInstance* effect);
    /// Back to the one that the context had when the render began.
    void RestoreOverrideEffect() { OverrideEffect(mOuterEffect.Get()); }

    /// Scripts hold samplers as bare addresses, so those that they were given are kept, and no other is believed.
    void LendSampler(ASamplerState& sampler);
    ASamplerState* FindLentSampler(const void* address) const;

private:
    /// Reports the Lua error that ends `body`, if one does; `place` is the part of `fragment` that it runs.
    bool Protected(FunctionRef<void(lua_State*)> body, const UString* fragment = nullptr,
                   std::string_view place = "its chunk");
    /// Gives the outermost call its instructions.
    void StartCounting();
    /// The count hook.
    static void CountInstructions(lua_State* lua, lua_Debug* event);
    /// Stops the running call once it has used its time.
    void CheckTime(lua_State* lua);
    /// Makes every instruction of the call fail from now on, and raises the error that stops it.
    [[noreturn]] void Stop(lua_State* lua);
    /// Lua's allocation function, with `self` the interpreter.
    static void* Allocate(void* self, void* block, std::size_t oldSize, std::size_t newSize);
    /// Counts a block of `bytes` that the running call makes; false, and raises nothing, when the call has no
    /// instructions left for it, so that the allocation is refused and the next count stops the call.
    bool CountAllocation(std::size_t bytes);
    bool Call(const LuaFragment& fragment, const char* function, bool isOptional);

    bool RunByType(AFragment* fragment);

    lua_State* mLua = nullptr;
    std::uint64_t mInstructionLimit = kDefaultInstructionLimit;
    /// Of the outermost call that is running.
    std::uint64_t mInstructionsLeft = 0;
    /// Set when the call is stopped, for its time or its instructions.
    bool mIsOutOfInstructions = false;
    std::chrono::milliseconds mTimeLimit = kDefaultTimeLimit;
    /// Of the outermost call: the thread's processor time when it began, and the moment before which it cannot have
    /// used up its time, as a thread uses no more of the processor's time than passes.
    std::chrono::nanoseconds mStartTime{};
    std::chrono::steady_clock::time_point mNextTimeCheck;
    bool mIsOutOfTime = false;
    std::size_t mMemoryLimit = kDefaultMemoryLimit;
    std::size_t mMemoryInUse = 0;
    /// Of calls into Lua; a fragment that another one runs is called within the other's call.
    int mCallDepth = 0;
    std::unordered_set<const UString*> mLoadedChunks;
    std::unordered_set<AutoPtr<LuaFragment>> mInitializedFragments;
    /// Null while a chunk is executed.
    std::vector<LuaFragment*> mFragments;

    AutoPtr<ADrawContext> mContext;
    TargetBinding mTargets;
    bool mTargetsAreActive = false;
    AutoPtr<ARenderer> mRenderer;
    AutoPtr<EffectInstance> mEffect;
    AutoPtr<EffectInstance> mOuterEffect;

    AParameterSet mShared;
    AParameterSet mGlobals;
    std::vector<AutoPtr<ASamplerState>> mLentSamplers;
};

} // namespace QEL::Graphics
