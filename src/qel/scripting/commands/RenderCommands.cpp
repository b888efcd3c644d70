// The view, renderers, callbacks, and drawing.

#include <qel/scripting/ScriptInterpreter.h>

#include <qel/platform/devices/cameras/IRenderCamera.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/ScopedDeviceState.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/fragments/ARenderer.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/platform/objects/worlds/IWorld.h>
#include <qel/scripting/AScriptCallback.h>
#include <qel/scripting/ScriptFragment.h>
#include <qel/scripting/commands/Literals.h>
#include <qel/scripting/common/ScriptDrawing.h>
#include <qel/toolkit/nodes/ARenderNode.h>
#include <qel/toolkit/traversal/TraversalStateList.h>

#include <algorithm>
#include <new>

namespace QEL::Graphics {
namespace {

/// An exception is reported, and the script goes on. `failure` is a literal: out of memory it is told without asking
/// for any, into the run, which then fails as it does for a draw that found no memory.
template <class Draw>
void DrawGuarded(AVirtualDevice& device, std::wstring_view failure, const Draw& draw) {
    // Stands outside the try block, so the bracket is closed only after a handler has made its
    // report.
    const ScopedDraw bracket(device);
    try {
        draw();
    } catch (const std::bad_alloc&) {
        FoldedErrors::Report(failure);
    } catch (...) {
        ObjModel::Error(failure);
    }
}

/// The world that `scene` holds, a new one around the node that it holds, or null.
AutoPtr<IWorld> WorldOf(const AParameter& scene) {
    // A world is returned as it is. A node gets a new "RenderList" on every call, which lives no
    // longer than the caller holds it.
    if (scene.Type() == EParameterType::World) return scene.AsObject<IWorld>();

    auto* node = scene.AsObject<ARenderNode>();
    const AutoPtr<IWorld> list = node ? ObjModel::Factory().Create<IWorld>("RenderList"_id) : nullptr;
    if (list) list->Add(node);
    return list;
}

} // namespace

void ScriptInterpreter::SetViewport(const vec4f& rectangle) {
    if (rectangle == vec4f()) return mDevice->ResetViewport();

    // The rectangle is a position and a size, while the box takes two corners: 0.25, 0.5, 0.5,
    // 0.25 becomes the corners 0.25, 0.5 and 0.75, 0.75. Without a target at index 0 there is
    // nothing to measure by, and the viewport stays.
    const _Box2 box(rectangle.x, rectangle.y, rectangle.x + rectangle.z, rectangle.y + rectangle.w);
    if (const ATarget* target = mDevice->Target(0)) mDevice->Viewport(InPixels(box, *target));
}

void ScriptInterpreter::SetScissorRect(const vec4f& rectangle) {
    const _Box2 box = ScissorBox(rectangle);
    // Only the first box of a run may be ignored. Once one is set, each later box must replace it,
    // or the old one would go on clipping.
    if (mRun.scissor || !IgnoresScissorBox(*mDevice, box)) mRun.scissor = box;
}

void ScriptInterpreter::SetCamera(Text name, int index) {
    const AParameter* cameras = FindParam(name);
    if (!cameras) return ReportInvalidParameter();

    // A size of 0 means a single camera and not an array; the index is then ignored.
    const unsigned element = cameras->Size() > 0 ? static_cast<unsigned>(index) : 0;
    // Catches negative indices as well, since -1 has become 4294967295. Counting at least one
    // element lets the single camera through.
    if (element >= std::max(cameras->Size(), 1u)) return ReportInvalidParameter();

    ActivateCamera(*mContext, cameras->AsObject<IRenderCamera>(element));
}

void ScriptInterpreter::SetDrawMethod(Text name) {
    const AParameter* variable = FindOrCloneObject(name);
    if (!variable) return ReportInvalidParameter();

    // A variable that holds something else leaves the draw method as it is, without a report.
    if (const auto* method = variable->AsObject<AScriptDrawMethod>())
        mContext->OverrideDrawMethod(method->DrawMethod());
}

void ScriptInterpreter::Call(Text name, Text arg0, Text arg1, Text arg2) {
    const AParameter* variable = FindOrCloneObject(name);

    // Held, since it may release the variables.
    const AutoPtr<AScriptCallback> callback = variable ? variable->AsObject<AScriptCallback>() : nullptr;
    // An unknown name or an object of another type is passed over in silence, unlike in
    // SetDrawMethod, which reports an unknown name.
    if (callback) callback->Execute(*this, arg0, arg1, arg2);
}

AutoPtr<ARenderer> ScriptInterpreter::AcquireRenderer(Text className) {
    return ObjModel::Factory().Create<ARenderer>(className);
}

/// Twice, so that an input can name a global that holds the text.
const UString* ScriptInterpreter::ResolveConfiguration(Text text) {
    return GetStringFromParameter(GetStringFromParameter(text));
}

// Changes the variable only once the renderer exists. The configuration is recorded beside it, for
// SetRenderer to tell later whether the renderer can be used again.
bool ScriptInterpreter::NewRenderer(AParameter& variable, Text className, Text configuration) {
    const AutoPtr<ARenderer> renderer = AcquireRenderer(className);
    if (!renderer) return false;

    renderer->Configuration(configuration);
    variable.AsObject(renderer);
    variable.Configuration(configuration);
    return true;
}

void ScriptInterpreter::SetRenderer(Text name, Text configuration) {
    // Cleared first, so that each early return below leaves no renderer, and RenderScene then
    // draws nothing instead of using the former one.
    mRenderer.Reset();
    configuration = ResolveConfiguration(configuration);

    AParameter* variable = FindParam(name);
    // Decided before a variable is added, so a new one never counts as ready and gets its renderer
    // below. An existing one is kept when no configuration is given or when it is the same text,
    // compared by pointer. The name serves as the class name too when a renderer is made.
    const bool isReady = variable && (!NullIfEmpty(configuration) || variable->Configuration() == configuration);
    if (!variable) variable = AddNewParam(name, EParameterType::Renderer);
    if (!variable) return;
    if (!isReady && (variable->Type() != EParameterType::Renderer || !NewRenderer(*variable, name, configuration)))
        return;

    mRenderer = variable->AsObject<ARenderer>();
    if (mRenderer && mRun.fragment) ForwardRendererInputs(name);
}

// Needs both mRenderer and the fragment, which SetRenderer has tested. The inputs are copied at
// that moment, so a later change of an input reaches the renderer only with the next SetRenderer.
void ScriptInterpreter::ForwardRendererInputs(Text name) {
    for (const ParameterConnection& connection : mRun.fragment->Connections().renderers) {
        const AParameter* input = connection.AppliesTo(name) ? InputWithValue(connection.name) : nullptr;
        if (!input) continue;

        AParameter* parameter = mRenderer->GetParameter(connection.parameter);
        if (!parameter) return;
        CopyParameter(*parameter, *input);
    }
}

// An unknown renderer or parameter is skipped without a report.
void ScriptInterpreter::SetRenderParameter(Text rendererName, Text name, Text value) {
    auto* renderer = FindObject<ARenderer>(rendererName);
    if (AParameter* parameter = renderer ? renderer->GetParameter(name) : nullptr) SetParameter(*parameter, value);
}

void ScriptInterpreter::GetRenderParameter(Text rendererName, Text name, Text variableName) {
    auto* renderer = FindObject<ARenderer>(rendererName);
    if (const AParameter* parameter = renderer ? renderer->GetParameter(name) : nullptr)
        GetParameterValue(parameter, variableName);
}

void ScriptInterpreter::Render(Text what, Text useDefaultStates) {
    // The targets are activated last, and only when there is something to draw and somewhere to
    // draw it.
    if (!what || mTargets.count == 0 || !ActivateTargets()) return;

    // The word is taken before any variable, so a scene whose variable is called "quad" in any
    // case cannot be drawn by that name.
    if (EqualsIgnoringCase(what->View(), L"quad"))
        RenderQuad(useDefaultStates);
    else
        RenderScene(FindParam(what));
}

void ScriptInterpreter::RenderQuad(Text useDefaultStates) {
    const std::optional<bool> usesDefaults =
        NullIfEmpty(useDefaultStates) ? GetBoolFromParameter(useDefaultStates) : true;
    // A missing argument has become true above. No value here means an unreadable text, which
    // GetBoolFromParameter has already warned of, and the draw is dropped.
    if (!usesDefaults.has_value()) return;

    // Without an effect the draw is still bracketed, and draws nothing.
    DrawGuarded(*mDevice, L"script quad render failed", [&] {
        if (mEffect) DrawScriptQuad(*mContext, *mEffect, *usesDefaults);
    });
}

void ScriptInterpreter::RenderScene(const AParameter* scene) {
    // Holds its own reference, so the renderer lasts through the draw even if mRenderer is reset
    // meanwhile.
    const AutoPtr<ARenderer> renderer = mRenderer;
    if (!renderer) return;

    // Comes before the test of the scene, so the renderer gets the strategy even when nothing is
    // drawn.
    HandOverLODStrategy(mGlobals["::gLODStrategy"_id], *renderer);
    if (!scene) return;

    DrawGuarded(*mDevice, L"script world render failed", [&] {
        // A state list draws itself and does not use the renderer, though one must be set to get
        // here. WorldOf is called inside the guard, so a failure to allocate the list is reported
        // as well.
        if (const auto* states = scene->AsObject<TraversalStateList>())
            states->Draw(*mContext);
        else if (const AutoPtr<IWorld> world = WorldOf(*scene))
            renderer->Render(*mContext, world.Get());
    });
}

} // namespace QEL::Graphics
