/*
 * Drives a frame from the device's begin to its end and keeps the state of the script that is
 * running. RenderFrame wraps RenderFragment, which hands the fragment to RunFragment to be run by
 * its kind, then gives back the local targets. Failures meet in mHasError and mError, whether a
 * command or a lack of memory caused them. Each script run swaps in a fresh mRun through
 * ScopedRun, and the block commands work on that.
 */
#include <qel/scripting/ScriptInterpreter.h>

#include <qel/platform/devices/cameras/IRenderCamera.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/fragments/ARenderer.h>
#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/platform/objects/worlds/IWorld.h>
#include <qel/scripting/ScriptFragment.h>
#include <qel/scripting/common/ScriptDrawing.h>
#include <qel/scripting/common/StandardParameters.h>

#include <new>

namespace QEL::Graphics {

// mDepthStencil is declared in mGlobals, so mGlobals must stay ahead of it in the class, where the
// order of members decides the order of construction.
ScriptInterpreter::ScriptInterpreter(ADrawContext* context)
    : mContext(context),
      mDevice(context->VirtualDevice()),
      mDepthStencil(mGlobals.Declare("::currentDepthStencil"_id, EParameterType::Target)) {
    InitializeAll();
}

ScriptInterpreter::~ScriptInterpreter() {
    ReleaseOwnedGlobals();
    ReleaseLocalTargets();
    ReleaseAutoDepth();
}

void ScriptInterpreter::InitializeAll() {
    for (const auto& [name, agents] : kStandardAgentLists) {
        // The "::" makes it a global, which needs no running script. A name that is taken gives
        // null, so a call while the lists still exist ends at the first one.
        AParameter* list = AddNewParam(Intern(KString(L"::") + name), EParameterType::String);
        if (!list) return;
        list->AsString(agents);
    }
    AddNewParam("::gLODStrategy"_id, EParameterType::CountedObject);
}

void ScriptInterpreter::SetupRender(AFragment* fragment, IRenderCamera* camera, IWorld* world, ATarget* target) {
    // A null object leaves the input with what an earlier call put there.
    const auto set = [&](Text name, AnyPointer object) {
        AParameter* input = fragment && object ? fragment->Inputs()[name] : nullptr;
        if (input) input->AsObject(object);
    };
    set("final"_id, target);
    set("finalDesc"_id, target);
    set("world"_id, world);
    set("camera"_id, camera);
}

/// Nothing for a fragment that is not for this interpreter.
std::optional<bool> ScriptInterpreter::RunFragment(AFragment* fragment) {
    // The class and the reported type must both fit. A null fragment counts as Invalid and matches
    // none, so the answer is empty, where false would mean that it ran and failed.
    const EFragmentType type = fragment ? fragment->FragmentType() : EFragmentType::Invalid;

    if (auto* graph = InterfaceCast<FragmentGraph>(fragment); graph && type == EFragmentType::Graph)
        return graph->Interpret(this);
    if (auto* script = InterfaceCast<ScriptFragment>(fragment); script && type == EFragmentType::Script)
        return script->Execute(this);
    if (auto* procedure = InterfaceCast<AProcFragment>(fragment); procedure && type == EFragmentType::Procedural)
        return procedure->Execute(this);
    return std::nullopt;
}

bool ScriptInterpreter::RenderFragment(AFragment* fragment) {
    mHasError = false;
    mOuterEffect = mContext->OverrideEffect();

    const FoldedErrors folded;
    try {
        const std::optional<bool> succeeded = RunFragment(fragment);
        if (!succeeded.has_value()) {
            ObjModel::Error(L"bad scene fragment");
            return false;
        }

        ReleaseLocalTargets();
        // What found no memory and was reported, such as a draw, lets the run go on, but it was not all drawn. An
        // error that stopped the run came later, and stays the last.
        if (folded.HasReported() && !mHasError) NoteOutOfMemory();
        return *succeeded && !mHasError;
    } catch (const std::bad_alloc&) {
        // Once memory is gone, every item that the frame goes on to draw may fail alike.
        FoldedErrors::Report(L"Error in ScriptInterpreter::RenderFragment: out of memory.");
        NoteOutOfMemory();
        ReleaseLocalTargets();
        return false;
    }
}

// Sets the fields one by one, as building a new ScriptError could itself need memory. Flag and id
// come first, so they hold even if the message cannot be stored.
void ScriptInterpreter::NoteOutOfMemory() noexcept {
    mHasError = true;
    mError.id = EScriptErrorID::Unavailable;
    mError.fragmentName = nullptr;
    mError.location.clear();
    try {
        mError.message.assign(L"out of memory");
    } catch (const std::bad_alloc&) {
        // An empty message still tells that the run failed, where a stale one would tell of another failure.
        mError.message.clear();
    }
}

bool ScriptInterpreter::RenderFrame(AFragment* fragment) {
    // Once memory is gone, every item that the frame goes on to draw may fail alike.
    const FoldedErrors folded;
    BeginFrame();
    // Ends the frame on every way out from here, exceptions included. It is destroyed before
    // `folded`, so reports made while the frame ends are still folded.
    const ScopeGuard end([this] { EndFrame(); });
    try {
        return RenderFragment(fragment);
    } catch (const std::bad_alloc&) {
        FoldedErrors::Report(L"Error in ScriptInterpreter::RenderFrame: out of memory.");
        NoteOutOfMemory();
    } catch (...) {
        try {
            ObjModel::Error(L"script frame render failed");
        } catch (const std::bad_alloc&) { // NOLINT(bugprone-empty-catch): nothing is left to say it with
        }
    }
    return false;
}

bool ScriptInterpreter::RenderFragment(AFragment* fragment, IRenderCamera* camera, IWorld* world, ATarget* target) {
    SetupRender(fragment, camera, world, target);
    return RenderFragment(fragment);
}

bool ScriptInterpreter::RenderFrame(AFragment* fragment, IRenderCamera* camera, IWorld* world, ATarget* target) {
    SetupRender(fragment, camera, world, target);
    return RenderFrame(fragment);
}

void ScriptInterpreter::BeginFrame() {
    mDevice->BeginFrame();
}

void ScriptInterpreter::EndFrame() {
    mDevice->EndFrame();
    ReleaseLocalTargets();
}

// Replaces the whole error, so no location is left from an earlier one; ScriptFragment::Render
// fills that in once the command returns.
void ScriptInterpreter::ReportError(EScriptErrorID id, KString message) {
    mHasError = true;
    mError = {id, std::move(message), nullptr, {}};
}

// The caller's state is kept here and replaced by a default one, so a nested script starts outside
// any block.
ScriptInterpreter::ScopedRun::ScopedRun(ScriptInterpreter& interpreter, ScriptFragment& fragment)
    : mInterpreter(interpreter), mCaller(std::exchange(interpreter.mRun, {})) {
    RunState& run = interpreter.mRun;
    run.fragment = &fragment;

    const AVirtualDevice& device = *interpreter.mDevice;
    if (const ATarget* target = device.Target(0)) {
        run.outerScissor = device.ScissorRect();
        run.outerViewport = device.Viewport();
        run.outerArea = SizeOf(target);
    }
}

/// So that a script's viewport and scissor never carry over to what the host, or the next script, draws.
ScriptInterpreter::ScopedRun::~ScopedRun() {
    AVirtualDevice& device = *mInterpreter.mDevice;
    if (const ATarget* target = device.Target(0)) {
        if (mInterpreter.mRun.scissor) device.ScissorRect(mInterpreter.OuterScissor());
        // A viewport that covered an 800 by 600 target covers all of a 400 by 300 one if the
        // script leaves that bound.
        const _Box2 viewport = Rescaled(mInterpreter.mRun.outerViewport, mInterpreter.mRun.outerArea, SizeOf(target));
        if (device.Viewport() != viewport) device.Viewport(viewport);
    }
    // Comes last, since the lines above still read the state of the run that ends.
    mInterpreter.mRun = mCaller;
}

void ScriptInterpreter::OpenBlock(Text condition, bool runsWhen) {
    ++mRun.blockDepth;
    if (mRun.isSkipping) {
        // Only the outermost dead block is noted. With a false "If" at depth 1, an "If" inside it
        // sets this to 2; its Else then changes nothing, and its EndIf, back at depth 1, clears
        // the mark, so that the outer Else can switch skipping off.
        if (!mRun.deadBlockDepth) mRun.deadBlockDepth = mRun.blockDepth;
        return;
    }

    const AParameter* value = FindParam(condition);
    // A parameter that is missing or has no value does not hold, so "IfNot" runs its block; one
    // that is no Bool holds by having a value.
    const bool holds = value && value->HasValue() && (value->Type() != EParameterType::Bool || value->AsBool());
    mRun.isSkipping = holds != runsWhen;
}

void ScriptInterpreter::Else() {
    if (!mRun.deadBlockDepth) mRun.isSkipping = !mRun.isSkipping;
}

void ScriptInterpreter::EndIf() {
    --mRun.blockDepth;
    // Without a dead block, the block that closes was opened while running, so running resumes
    // whichever branch was taken.
    if (!mRun.deadBlockDepth)
        mRun.isSkipping = false;
    else if (mRun.blockDepth < *mRun.deadBlockDepth)
        mRun.deadBlockDepth.reset();
}

} // namespace QEL::Graphics
