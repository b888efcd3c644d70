/*
 * Runs the Lua scripts of scene fragments: `Render` chooses by the fragment's kind, and `Run`
 * loads a script's chunk, then calls functions in the table that the chunk leaves under the
 * fragment's name. Loading, calling and the collection after a render enter Lua through
 * `Protected`, which turns an error into a report and false. The outermost `Protected` hands out
 * an allowance of instructions and time, on which the count hook, the libraries and the allocator
 * draw together. Targets that scripts set are only noted until `ActivateTargets` binds them. The
 * Lua state, its loaded chunks and the set of initialized fragments outlast a render.
 */
#include <qel/scripting/lua/LuaInterpreter.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/fragments/ARenderer.h>
#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/devices/fragments/FragmentPrototypes.h>
#include <qel/platform/devices/textures/SamplerStateCache.h>
#include <qel/platform/objects/support/Containers.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/scripting/common/ScriptDrawing.h>
#include <qel/scripting/common/ScriptResources.h>
#include <qel/scripting/common/StandardParameters.h>
#include <qel/scripting/lua/LuaBindings.h>
#include <qel/scripting/lua/LuaFragment.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include <locale.h>
#include <time.h>

namespace QEL::Graphics {

namespace {

/// Lua reads and prints numbers through the C library, which follows the host's language: under a decimal comma
/// `tonumber("0.5")` would fail and `tostring(0.5)` give "0,5". Scripts are written with full stops, so Lua runs in
/// the "C" locale, on the calling thread only and for the length of a call.
class NumbersAsInC {
public:
    // `uselocale` answers the locale that it replaces, which the destructor puts back. Nested
    // objects therefore have to end in reverse order, as locals do, and a copy would restore a
    // second time.
    NumbersAsInC() : mPrevious(uselocale(CLocale())) {}
    NumbersAsInC(const NumbersAsInC&) = delete;
    NumbersAsInC& operator=(const NumbersAsInC&) = delete;
    ~NumbersAsInC() { uselocale(mPrevious); }

private:
    static locale_t CLocale() {
        // Made once and kept for the life of the process. Should `newlocale` fail, `uselocale`
        // gets a null locale, which changes nothing, and Lua then runs in the caller's locale.
        static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        return c;
    }

    locale_t mPrevious;
};

/// Sorts a list of traversal states from far to near, as a camera sees it.
class SortRenderListByZCallback final
    : public Prototype<SortRenderListByZCallback, AScriptInterpreterCallback, "QEL.Gfx.LuaSortRenderListByZCallback"> {
public:
    SortRenderListByZCallback() : Prototype("VOD_SortRenderListByZ"_id) {}

    bool Execute(AParameter* list, AParameter* camera, AParameter*) override { return SortFarToNear(list, camera); }
};

bool TargetsAreCompatible(const ATarget* depth, const ATarget* color) {
    // A depth target may be larger than the color target but not smaller: 1024x1024 suits 800x600,
    // 1024x512 does not. The multisampling has to be equal.
    return depth && color && depth->IsReady() && depth->Width() >= color->Width() &&
           depth->Height() >= color->Height() && depth->MultiSampleType() == color->MultiSampleType() &&
           depth->MultiSampleQuality() == color->MultiSampleQuality();
}

/// How many instructions the count hook lets pass between two calls.
int CountingInterval(std::uint64_t limit) {
    constexpr std::uint64_t kInterval = 1000;
    // A limit of 300 gives 300, the default gives 1000, and 0 gives 1, so that the hook still
    // fires. Limits are met at whole intervals: one of 2500 leaves 1500, then 500, and stops the
    // call at the third count, after 3000.
    return int(std::clamp<std::uint64_t>(limit, 1, kInterval));
}

/// The processor time that the calling thread has used.
std::chrono::nanoseconds ThreadTime() {
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

/// `duration` after `start`, or the end of time for a duration that the clock does not reach.
std::chrono::steady_clock::time_point After(std::chrono::steady_clock::time_point start,
                                            std::chrono::milliseconds duration) {
    // The room is measured first because `start + duration` could overflow. It is floored to
    // milliseconds so that the comparison stays in that unit, as a long duration would overflow in
    // the clock's finer one.
    const auto room =
        std::chrono::floor<std::chrono::milliseconds>(std::chrono::steady_clock::time_point::max() - start);
    return duration < room ? start + duration : std::chrono::steady_clock::time_point::max();
}

void DumpValue(lua_State* lua, int index) {
    // Bounds the bytes printed of one text; a zero byte within the text ends it sooner.
    constexpr int kLongestText = 1000;
    const auto address = reinterpret_cast<std::size_t>(lua_touserdata(lua, index));
    switch (lua_type(lua, index)) {
    case LUA_TBOOLEAN: std::printf("\tBoolean=%s\n", lua_toboolean(lua, index) ? "true" : "false"); break;
    case LUA_TLIGHTUSERDATA: std::printf("\tLightUserData=%zx\n", address); break;
    case LUA_TNUMBER: std::printf("\tNumber=%g\n", lua_tonumber(lua, index)); break;
    case LUA_TSTRING: std::printf("\tString='%.*s'\n", kLongestText, lua_tostring(lua, index)); break;
    case LUA_TUSERDATA: std::printf("\tUserdata=%zx\n", address); break;
    default: std::printf("\tType name=%s\n", luaL_typename(lua, index)); break;
    }
}

} // namespace

LuaInterpreter::LuaInterpreter() {
    for (const auto& [name, agents] : kStandardAgentLists)
        mGlobals.Declare(Intern(name), agents);
    // `Clear` empties the set without declaring these names again.
    mGlobals.Declare("StdLODStrategy"_id, EParameterType::CountedObject);
    RegisterUntilShutdown(Make<SortRenderListByZCallback>());
}

LuaInterpreter::~LuaInterpreter() {
    // Named with its class, as a destructor does not reach overrides of derived classes. It has to
    // run while the members still live: closing the state frees its blocks through `Allocate`,
    // which updates the counters here.
    LuaInterpreter::Clear();
}

void LuaInterpreter::DrawContext(ADrawContext* context) {
    mContext = context;
}

AVirtualDevice* LuaInterpreter::Device() const {
    return mContext ? mContext->VirtualDevice() : nullptr;
}

// Running.

bool LuaInterpreter::Render(AFragment* fragment) {
    // Kept so that `RestoreOverrideEffect` can undo what a script overrides during this render.
    mOuterEffect = mContext ? mContext->OverrideEffect() : nullptr;
    bool succeeded = false;
    try {
        succeeded = RunByType(fragment);
    } catch (const std::bad_alloc&) {
        // A fixed text, so that no message has to be composed when memory has run out.
        FoldedErrors::Report(L"Lua Error: out of memory.");
    }
    ReleaseLocalTargets();
    ReleaseTargets();

    // Garbage still holds its objects, and a target that is held cannot be used again.
    if (mLua) Protected([](lua_State* lua) { lua_gc(lua, LUA_GCCOLLECT, 0); });
    return succeeded;
}

bool LuaInterpreter::RunByType(AFragment* fragment) {
    // A graph gets this interpreter and decides itself what to run; anything else has to be a
    // procedural fragment of the right type or a `LuaFragment`.
    if (const auto* graph = InterfaceCast<FragmentGraph>(fragment)) return graph->Interpret(this);

    auto* const procedure = InterfaceCast<AProcFragment>(fragment);
    if (procedure && (procedure->FragmentType() == EFragmentType::Procedural || InterfaceCast<LuaFragment>(fragment)))
        return procedure->Execute(this);

    ObjModel::Error(L"Bad scene fragment.");
    return false;
}

bool LuaInterpreter::Run(LuaFragment& fragment) {
    if (!mLua && !InitializeLua()) return false;

    if (!EnterFragment(fragment)) return false;
    // Set up only after `EnterFragment` succeeded. A failed one has already taken its entry off,
    // and leaving again would remove the entry of the fragment that runs this one.
    const ScopeGuard leave([this] { LeaveFragment(); });
    return RunInternal(fragment);
}

bool LuaInterpreter::EnterFragment(LuaFragment& fragment) {
    if (!mLua) return false;

    // A chunk's own code runs outside any fragment, also when one fragment runs another.
    mFragments.push_back(nullptr);
    bool loaded = false;
    // Runs on every way out, an exception included: the null entry becomes the fragment if the
    // chunk loaded, and is removed otherwise. `back()` is looked up at that moment, since
    // fragments run by the chunk may have made the vector move its entries.
    const ScopeGuard enter([&] { loaded ? void(mFragments.back() = &fragment) : mFragments.pop_back(); });
    loaded = Load(fragment.Script(), fragment.Name());
    return loaded;
}

void LuaInterpreter::LeaveFragment() {
    if (!mFragments.empty()) mFragments.pop_back();
}

bool LuaInterpreter::RunInternal(LuaFragment& fragment) {
    // Entered before "Initialize" is called, so a failing "Initialize" is not repeated: that run
    // answers false without calling "Run", and the next one goes straight to "Run".
    const bool isNew = mInitializedFragments.insert(&fragment).second;
    return (!isNew || Call(fragment, "Initialize", true)) && Call(fragment, "Run", false);
}

bool LuaInterpreter::Load(const KStringA& script, const UString* name) {
    // Names are compared by address, not by text. For a second fragment with the same name the
    // script is not looked at, and it shares the table that the first one's chunk defined.
    if (IsLoaded(name)) return true;

    const bool loaded = Protected(
        [&](lua_State* lua) {
            if (Lua::LoadText(lua, script, ToUTF8(name).c_str()) != 0) lua_error(lua);
            lua_call(lua, 0, 0);
        },
        name);
    // Only a chunk that ran to its end is noted, so a failed one is loaded and executed again the
    // next time that its fragment is entered.
    if (loaded) mLoadedChunks.insert(name);
    return loaded;
}

bool LuaInterpreter::Call(const LuaFragment& fragment, const char* function, bool isOptional) {
    return Protected(
        [&](lua_State* lua) {
            const KStringA name = ToUTF8(fragment.Name());
            lua_getglobal(lua, name.c_str());
            if (!lua_istable(lua, -1)) Lua::Raise(lua, "The script defines no table \"" + name + "\".");

            lua_getfield(lua, -1, function);
            // A missing optional function is skipped. A missing required one is called all the
            // same, so that Lua raises its own error about calling a nil value and `Protected`
            // reports it.
            if (lua_isfunction(lua, -1) || !isOptional) lua_call(lua, 0, 0);
        },
        fragment.Name(), function);
}

void LuaInterpreter::StartCounting() {
    mInstructionsLeft = mInstructionLimit;
    mIsOutOfInstructions = false;
    mIsOutOfTime = false;
    mStartTime = ThreadTime();
    mNextTimeCheck = After(std::chrono::steady_clock::now(), mTimeLimit);
    // Set anew for each outermost call, which also undoes the interval of 1 that a stopped call
    // leaves on the main state. Coroutines inherit the hook from the state that creates them.
    lua_sethook(mLua, CountInstructions, LUA_MASKCOUNT, CountingInterval(mInstructionLimit));
}

void LuaInterpreter::CountInstructions(lua_State* lua, lua_Debug*) {
    LuaInterpreter& interpreter = Lua::InterpreterOf(lua);
    const int interval = CountingInterval(interpreter.mInstructionLimit);
    const int counted = lua_gethookcount(lua);
    // Raises when the call is over its limit, so the line that restores the interval is not
    // reached then, and a stopped coroutine goes on failing at every instruction.
    interpreter.CountWork(lua, std::uint64_t(counted));
    // A coroutine that was stopped in an earlier call still counts by ones.
    if (counted != interval) lua_sethook(lua, CountInstructions, LUA_MASKCOUNT, interval);
}

void LuaInterpreter::CheckTime(lua_State* lua) {
    // Reading the steady clock costs some tens of nanoseconds, the thread's time a call into the system.
    const auto now = std::chrono::steady_clock::now();
    if (now < mNextTimeCheck) return;
    // In milliseconds, which hold the longest limit.
    const auto used = std::chrono::floor<std::chrono::milliseconds>(ThreadTime() - mStartTime);
    if (used < mTimeLimit) {
        // With a limit of 10,000 ms, a thread that has used 4,000 ms when the check comes cannot
        // reach the limit in less than 6,000 ms more, so the next look at its time is due then.
        mNextTimeCheck = After(now, mTimeLimit - used);
        return;
    }
    // Set before `Stop`, which chooses its message by it; `Protected` later names the limit by it
    // too.
    mIsOutOfTime = true;
    Stop(lua);
}

void LuaInterpreter::CountWork(lua_State* lua, std::uint64_t instructions) {
    // What is left has to exceed what is counted: with 1000 left, a count of 1000 stops the call.
    // Once the flag is set, even a count of 0 does.
    if (!mIsOutOfInstructions && mInstructionsLeft > instructions) {
        mInstructionsLeft -= instructions;
        // Here and not in the hook alone, so that a library's work within one instruction (the steps of a pattern) is
        // bounded by the time too.
        CheckTime(lua);
        return;
    }
    Stop(lua);
}

void LuaInterpreter::Stop(lua_State* lua) {
    // From now on every instruction of this coroutine and of the main one fails, and another coroutine's at its next
    // count, so that no pcall lets the script go on.
    mInstructionsLeft = 0;
    // Set for a call that is out of time as well; `mIsOutOfTime` tells the two apart.
    mIsOutOfInstructions = true;
    for (lua_State* const thread : {lua, mLua})
        lua_sethook(thread, CountInstructions, LUA_MASKCOUNT, 1);
    Lua::Raise(lua, mIsOutOfTime ? "The script has run out of time." : "The script has run out of instructions.");
}

bool LuaInterpreter::CountAllocation(std::size_t bytes) {
    // Rounded down: 15 bytes cost nothing, 16 cost one instruction, and 1,000,000 cost 62,500. A
    // block that costs nothing is still refused once no instructions are left.
    const std::uint64_t instructions = bytes / kBytesPerInstruction;
    if (!mIsOutOfInstructions && mInstructionsLeft > instructions) {
        mInstructionsLeft -= instructions;
        return true;
    }

    // The allocator may not raise, so the call is stopped by the refusal here and at its next instruction; a coroutine
    // is stopped at its next count, and until then each block that it asks for is refused.
    mInstructionsLeft = 0;
    mIsOutOfInstructions = true;
    // The allocator is not told which coroutine asks, so the main state is the one whose hook can
    // be tightened here.
    lua_sethook(mLua, CountInstructions, LUA_MASKCOUNT, 1);
    return false;
}

void* LuaInterpreter::Allocate(void* self, void* block, std::size_t oldSize, std::size_t newSize) {
    LuaInterpreter& interpreter = *static_cast<LuaInterpreter*>(self);
    // Lua's way of freeing a block. Null is the expected answer here and not a refusal.
    if (newSize == 0) {
        std::free(block);
        interpreter.mMemoryInUse -= oldSize;
        return nullptr;
    }
    if (newSize > oldSize) {
        // The limit may have been lowered below what is in use. With a limit of 100 and 150 in
        // use, the smaller value is subtracted and the room is 0, where a plain difference would
        // wrap round to a huge number.
        const std::size_t room =
            interpreter.mMemoryLimit - std::min(interpreter.mMemoryInUse, interpreter.mMemoryLimit);
        if (newSize - oldSize > room) return nullptr;
        // The memory limit looks at the growth alone, but the instructions at the whole new block,
        // which may have to be copied: growing from 1,000 to 2,000 bytes costs 125. While
        // `lua_newstate` runs the depth is 0 and `mLua` still null, so there is no call to charge
        // and no hook to set.
        if (interpreter.mCallDepth > 0 && !interpreter.CountAllocation(newSize)) return nullptr;
    }
    void* const moved = std::realloc(block, newSize);
    // When `realloc` fails the old block stays valid, and so does its share of the count.
    if (moved) interpreter.mMemoryInUse = interpreter.mMemoryInUse - oldSize + newSize;
    return moved;
}

bool LuaInterpreter::Protected(FunctionRef<void(lua_State*)> body, const UString* fragment, std::string_view place) {
    struct Run {
        FunctionRef<void(lua_State*)>& body;
        bool isOutOfMemory = false;
    } run{body};
    // `lua_cpcall` takes a plain function pointer, so this lambda captures nothing and gets `run`
    // as a light userdata, its one argument.
    const lua_CFunction runBody = [](lua_State* lua) {
        Run& run = *static_cast<Run*>(lua_touserdata(lua, 1));
        try {
            run.body(lua);
        } catch (const std::bad_alloc&) {
            // Lua takes any exception for an error, unwinds its own state, and forgets what the exception was.
            run.isOutOfMemory = true;
            throw;
        }
        return 0;
    };
    // Lives until the function returns, so that an error value that is a number is also turned
    // into text with a full stop.
    const NumbersAsInC numbers;
    // Nested calls get no allowance of their own. When one fragment's "Run" runs another, the
    // depth is already 1 and the inner fragment uses up what the outer one has left.
    if (mCallDepth == 0) StartCounting();
    ++mCallDepth;
    const int status = lua_cpcall(mLua, runBody, &run);
    --mCallDepth;
    if (status == 0) return true;

    // A failed `lua_cpcall` leaves one error value on the stack. The guard removes it on each
    // return below, after the message has been read from it.
    const ScopeGuard popError([this] { lua_pop(mLua, 1); });
    // A call that runs out of instructions while it allocates fails with Lua's memory error.
    if (!mIsOutOfInstructions && (status == LUA_ERRMEM || run.isOutOfMemory)) {
        // What the script allocated until memory ran out is garbage now: freed, it leaves the host room to hear of it.
        const lua_CFunction collect = [](lua_State* lua) {
            lua_gc(lua, LUA_GCCOLLECT, 0);
            return 0;
        };
        // Protected in its turn, because finalizers run in a collection and may raise. Its own
        // error is popped here, so that the guard still finds the first one on top.
        if (lua_cpcall(mLua, collect, nullptr) != 0) lua_pop(mLua, 1);
        FoldedErrors::Report(L"Lua Error: out of memory.");
        return false;
    }
    try {
        if (mIsOutOfInstructions) {
            const std::string limit = mIsOutOfTime ? std::to_string(mTimeLimit.count()) + " ms"
                                                   : std::to_string(mInstructionLimit) + " instructions";
            ReportError(ToUTF8(fragment) + " was stopped in " + std::string(place) + " after " + limit + ".");
            return false;
        }
        // `lua_isstring` holds for numbers as well, which `lua_tostring` converts. A script may
        // also raise a table or nil, and for those the fixed text stands in.
        ReportError(lua_isstring(mLua, -1) ? lua_tostring(mLua, -1) : "(the error is no text)");
    } catch (const std::bad_alloc&) {
        FoldedErrors::Report(L"Lua Error: out of memory.");
    }
    return false;
}

void LuaInterpreter::ReportError(std::string_view message) {
    ObjModel::Error(L"Lua Error: " + FromUTF8(message));
}

bool LuaInterpreter::InitializeLua() {
    mMemoryInUse = 0;
    // Null when the first blocks do not fit within the memory limit or cannot be had.
    mLua = lua_newstate(Allocate, this);
    if (mLua)
        lua_atpanic(mLua, [](lua_State* lua) {
            // Reached by an error outside any protected call. Lua ends the process when this
            // function returns.
            std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", lua_tostring(lua, -1));
            return 0;
        });
    // The libraries are opened under the same limits as a script. If that fails the half-made
    // state is closed, so that `mLua` is set only for a usable one.
    if (mLua && !Protected([this](lua_State* lua) { Lua::Open(lua, *this); })) TerminateLua();
    return mLua != nullptr;
}

void LuaInterpreter::TerminateLua() {
    // `mLua` is null before the closing begins, so finalizers that run during it find an
    // interpreter without a state.
    if (mLua) lua_close(std::exchange(mLua, nullptr));
    // The tables that the chunks defined and the addresses that scripts held went with the state,
    // so both records start empty for the next one.
    mLoadedChunks.clear();
    mLentSamplers.clear();
}

void LuaInterpreter::Clear() {
    ReleaseLocalTargets();
    ReleaseTargets();
    // The set is emptied before the loop, so each fragment's "Initialize" is due again at its next
    // run, in the new state.
    for (const auto& fragment : std::exchange(mInitializedFragments, {}))
        fragment->Locals().Clear();
    mGlobals.Clear();
    TerminateLua();
}

void LuaInterpreter::StackDump() const {
    const int size = mLua ? lua_gettop(mLua) : 0;
    std::printf("Stack dump [size=%d]:\n", size);
    for (int index = size; index >= 1; --index)
        DumpValue(mLua, index);
}

// What scripts set.

AParameter* LuaInterpreter::FindParameter(const UString* name) const {
    AParameter* const local = CurrentFragment() ? CurrentFragment()->Locals()[name] : nullptr;
    // A fragment's own variable hides a shared one of the same name.
    return local ? local : mShared[name];
}

void LuaInterpreter::SetTarget(int index, ATarget* target) {
    mTargets.colors[index] = target;
    // One more than the highest slot that was filled: slots 0 and 2 give 3. Emptying a slot does
    // not lower it; `ReleaseTargets` sets it back to 0.
    if (target) mTargets.count = std::max(mTargets.count, index + 1);
    mTargetsAreActive = false;
}

void LuaInterpreter::SetDepthStencil(ATarget* depthStencil) {
    mTargets.depthStencil = depthStencil;
    mTargetsAreActive = false;
}

bool LuaInterpreter::CreateCompatibleDepthStencil() {
    const ATarget* const color = mTargets.colors[0].Get();
    if (!color || !Device()) return false;

    const auto depth = Device()->Targets().AcquireTarget(color->Width(), color->Height(), EFormat::D24S8,
                                                         color->MultiSampleType(), color->MultiSampleQuality());
    // Also done when the device refuses, which empties the slot, so that an unsuitable depth
    // target does not stay behind.
    SetDepthStencil(depth.Get());
    return bool(depth);
}

bool LuaInterpreter::ActivateTargets() {
    if (mTargetsAreActive) return true;

    const ATarget* const color = mTargets.colors[0].Get();
    const bool needsDepth = color && !TargetsAreCompatible(mTargets.depthStencil.Get(), color);
    if (needsDepth && !CreateCompatibleDepthStencil()) return false;
    // Without a color target in slot 0 no depth target is bound either.
    if (!color) mTargets.depthStencil.Reset();

    AVirtualDevice& device = *Device();
    // Read before the binding, after which the device would answer with the new target. A scissor
    // rectangle over the left half of an 800 pixel target, 0 to 400, becomes 0 to 512 on one of
    // 1024.
    const vec2f oldSize = SizeOf(device.Target(0));
    const _Box2 oldScissor = device.ScissorRect();
    BindKeepingViewport(device, mTargets);
    if (color && oldSize != vec2f()) device.ScissorRect(Rescaled(oldScissor, oldSize, SizeOf(color)));
    // Comes after the binding, as the clearing works on the bound targets.
    if (needsDepth) ClearRegion(kWholeTarget, EClearFlags::Depth, {}, 1.0f, 0);

    // Set last, because `CreateCompatibleDepthStencil` resets it through `SetDepthStencil`.
    mTargetsAreActive = true;
    return true;
}

void LuaInterpreter::ClearRegion(const _Box2& region, EClearFlags flags, const vec4f& color, float depth, int stencil) {
    if (AVirtualDevice* device = Device()) ClearTargetRegion(*device, region, flags, color, depth, stencil);
}

AParameter* LuaInterpreter::CreateParameter(std::string_view name, int type, bool shared) {
    using Type = EParameterType;
    // The number is checked before it becomes an enumerator. This relies on `Struct` being the
    // first and `Int4` the last type that a script may declare.
    if (type < int(Type::Struct) || type > int(Type::Int4)) return nullptr;

    LuaFragment* const fragment = CurrentFragment();
    if (!shared && !fragment) return nullptr;
    AParameterSet& home = shared ? mShared : fragment->Locals();
    return home.Declare(InternA(name), Type(type));
}

void LuaInterpreter::ParseShaderMacros(const UString* list, std::vector<ShaderMacro>& macros) const {
    // Appends, so macros that the caller has already gathered keep their places.
    std::ranges::move(Graphics::ParseShaderMacros(list, [this](const UString* name) { return FindParameter(name); }),
                      std::back_inserter(macros));
}

void LuaInterpreter::ApplySystemShaderMacros(std::vector<ShaderMacro>& macros) const {
    if (mContext) Graphics::ApplySystemShaderMacros(*mContext, macros);
}

void LuaInterpreter::ReleaseLocalTargets() {
    for (const auto& parameter : mShared) {
        ATarget* const target = TargetOf(parameter.Get());
        // A target under another owner's tag is not given back to the cache; its variable is
        // merely forgotten with the rest.
        if (!target || parameter->OwnerTag() != ScriptOwnerTag()) continue;

        // Handed back before the variable lets go of it, while the bare pointer is still sure to
        // be good. Without a device the value is only cleared.
        if (Device()) Device()->Targets().Release(target);
        parameter->ClearValue();
    }
    mShared.Clear();
    mRenderer.Reset();
}

void LuaInterpreter::ReleaseTargets() {
    mTargets.colors = {};
    mTargets.count = 0;
}

void LuaInterpreter::Renderer(ARenderer* renderer) {
    mRenderer = renderer;
}

void LuaInterpreter::OverrideEffect(EffectInstance* effect) {
    mEffect = effect;
    // Without a context the effect is just remembered here.
    if (mContext) mContext->OverrideEffect(effect);
}

void LuaInterpreter::LendSampler(ASamplerState& sampler) {
    if (!Contains(mLentSamplers, &sampler)) mLentSamplers.emplace_back(&sampler);
}

ASamplerState* LuaInterpreter::FindLentSampler(const void* address) const {
    // The script's address is compared and not followed, so a made-up or stale one simply finds
    // nothing.
    const auto sampler = std::ranges::find(mLentSamplers, address, &AutoPtr<ASamplerState>::Get);
    return sampler == mLentSamplers.end() ? nullptr : sampler->Get();
}

} // namespace QEL::Graphics
