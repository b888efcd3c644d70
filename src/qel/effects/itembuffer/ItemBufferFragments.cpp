/*
 * Provides the two drawing steps as script fragments that take their inputs by name. The first
 * draws the lines of a world into an item buffer, with a polyline number at each vertex, and
 * counts the segments. The second reads that buffer as a texture and fills two targets with one
 * screen quad, a texel for each segment, so it must run after the first. Both change targets and
 * states only under scoped objects, which put them back on each way out.
 */
#include <qel/effects/itembuffer/ItemBufferFragments.h>

#include <qel/effects/itembuffer/ItemLines.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/cameras/IRenderCamera.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/ScopedDeviceState.h>
#include <qel/platform/devices/device/targets/BorrowedTarget.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/fragments/FragmentPrototypes.h>
#include <qel/platform/devices/meshes/DrawManager.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/scripting/ScriptInterpreter.h>

namespace QEL::Graphics {

namespace {

/// Draws the line lists that it meets, with the id of its polyline in each vertex, under the context's override effect.
class IDDrawingAgent : public ALineItemAgent {
public:
    int SegmentCount() const { return mSegmentCount; }

    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr&) override {
        ListOfRenderables numbered;
        // The cached items are left alone. Each copy takes over the placement and clipping of its
        // original, so that it covers the same pixels, but has its own vertices and the override
        // effect of the context, which must be set before the walk.
        ForEachLineItem(state, [&](AutoPtr<IRenderItem>& item, SimpleMesh& mesh, const LineConnectivity* connectivity) {
            const auto copy = Make<RenderItem>(Number(ItemLines(mesh, connectivity)).Get(), context.OverrideEffect(),
                                               item->WorldMatrix());
            copy->IgnoreParentTransform(item->IgnoreParentTransform());
            copy->ClippingPlanes(item->ClippingPlanes());
            numbered.push_back(copy);
        });

        // From here on the state holds just the numbered copies, so Draw leaves out whatever else
        // the node had.
        state.mRenderItems = std::move(numbered);
        state.Draw(context);
        return EAgentControl::Continue;
    }

private:
    AutoPtr<SimpleMesh> Number(const ItemLines& lines) {
        VertexBufferBuilder builder(EVertexFormat::PositionTexCoord, 2 * static_cast<int>(lines.segments.size()));
        for (const ItemLines::Chain& polyline : lines.polylines) {
            // Numbers start at 1 and run on through the whole walk: meshes with 2 and 1 polylines
            // get 1, 2 and 3. Both ends of a segment carry the same number, so interpolation along
            // the line doesn't alter it. A float holds such numbers exactly up to 16777216.
            const vec2f id(static_cast<float>(mNextID++), 0);
            for (int segment = polyline.begin; segment < polyline.end; ++segment, ++mSegmentCount)
                builder.AddVertices(std::array{lines.segments[segment].start, lines.segments[segment].end},
                                    std::array{id, id});
        }
        return Make<SimpleMesh>(EPrimitiveType::LineList, builder.ToVertexBuffer());
    }

    int mNextID = 1;
    int mSegmentCount = 0;
};

// Null if the effect can't be acquired. A new instance for each call keeps the values set on it
// apart from those of other users.
AutoPtr<EffectInstance> LoadEffect(AVirtualDevice& device, const UString* path) {
    const auto effect = device.Effects().Acquire(path, nullptr, {});
    return effect ? effect->NewInstance() : nullptr;
}

/// `depth` itself if it can be bound beside `color`, else a copy in `scratch` with that many samples.
ATarget* DepthFor(AVirtualDevice& device, const ATarget& color, ATarget* depth, BorrowedTarget& scratch) {
    // Targets that are bound together need the same number of samples. A depth target with 4
    // samples beside an item buffer with one therefore calls for a copy, while a null depth is
    // passed on as null.
    if (!depth || depth->MultiSampleType() == color.MultiSampleType()) return depth;

    // The copy is tried only once the scratch target has been obtained.
    const bool isCopied =
        scratch.Require(device, {depth->Width(), depth->Height(), depth->Format(), color.MultiSampleType()}) &&
        device.CopyDepthStencil(depth, scratch.Get());
    return isCopied ? scratch.Get() : depth;
}

} // namespace

ItemBufferRenderFragment::ItemBufferRenderFragment() {
    Name("VE_ItemBufferRender"_id);
    AddInput("world"_id, EParameterType::World);
    AddInput("camera"_id, EParameterType::Camera);
    AddInput("ItemBuffer"_id, EParameterType::Target);
    AddInput("depthstencil"_id, EParameterType::Target);
    AddInput("lineInputType"_id, EParameterType::String);
    // Must stay the first output, as Run writes the count to output 0.
    AddOutput("segmentCount"_id, EParameterType::Int);
}

bool ItemBufferRenderFragment::Run(AnyPointer context) {
    const auto* interpreter = context.As<ScriptInterpreter>();
    auto* world = FindInputFromName("world"_id)->AsObject<IWorld>();
    const auto* camera = FindInputFromName("camera"_id)->AsObject<IRenderCamera>();
    auto* itemBuffer = FindInputFromName("ItemBuffer"_id)->AsObject<ATarget>();
    // "depthstencil" is not among the inputs checked here, because the lines can be drawn without
    // it.
    if (!interpreter || !world || !camera || !itemBuffer) return false;

    AVirtualDevice& device = interpreter->VirtualDevice();
    const auto effect = LoadEffect(device, "itemBufferIDs.fx"_id);
    if (!effect) return false;

    // Declared before the scoped objects and so destroyed after them: the old targets are bound
    // again before the scratch depth goes.
    BorrowedTarget resolvedDepth;
    const ScopedTargets restoreTargets(device);
    const ScopedStates restoreStates(device);

    RenderStates states;
    // The depth is only tested against. Writing to it would change the caller's target whenever
    // DepthFor returns that target itself.
    states.depthStencil.depthWriteEnable = false;
    device.CurrentStates(states);
    device.SetTarget(itemBuffer, DepthFor(device, *itemBuffer,
                                          FindInputFromName("depthstencil"_id)->AsObject<ATarget>(), resolvedDepth));
    // Clears the colour alone, since the depth holds what may hide the lines.
    device.Clear(EClearFlags::Color, {});

    // A clone takes the camera and the overrides, so that the interpreter's own context keeps its
    // settings.
    const AutoPtr<ADrawContext> idContext = interpreter->DrawContext().Clone();
    camera->Activate(*idContext);
    idContext->OverrideEffect(effect.Get());
    idContext->OverrideDrawMethod(nullptr);

    const auto drawer = Make<IDDrawingAgent>();
    WalkLines(*idContext, *world, FindInputFromName("lineInputType"_id)->AsString(), {drawer});
    // The count is complete only after the walk, which has drawn and numbered every line list by
    // then.
    EffectiveOutput(0)->AsInt(drawer->SegmentCount());
    return true;
}

ItemBufferGeomRenderFragment::ItemBufferGeomRenderFragment() {
    Name("VE_ItemBufferGeomRender"_id);
    for (const UString* name : {"start"_id, "end"_id, "col"_id})
        AddInput(name, EParameterType::Texture2);
    for (const UString* name : {"ItemBuffer"_id, "vbufstart"_id, "vbufend"_id})
        AddInput(name, EParameterType::Target);
    // The default gives "passNum" a value, so a caller that doesn't set it still passes the check
    // that every input has one.
    AddInput("passNum"_id, EParameterType::Int)->AsInt(0);
}

bool ItemBufferGeomRenderFragment::Run(AnyPointer context) {
    const auto* interpreter = context.As<ScriptInterpreter>();
    const auto hasValue = [](const AutoPtr<AParameter>& input) { return input->Effective()->HasValue(); };
    if (!interpreter || !std::ranges::all_of(Inputs(), hasValue)) return false;

    AVirtualDevice& device = interpreter->VirtualDevice();
    const auto effect = LoadEffect(device, "itemBufferRuns.fx"_id);
    if (!effect) return false;

    const auto targetIn = [this](const UString* name) { return FindInputFromName(name)->AsObject<ATarget>(); };
    // The inputs and the effect's parameters share their names, so renaming one means renaming the
    // other.
    for (const UString* name : {"start"_id, "end"_id, "col"_id, "passNum"_id})
        effect->Values().CopyValue(effect->IndexOf(name), *FindInputFromName(name));
    // "ItemBuffer" comes in as a target but is read by the effect, so it is wrapped as a texture
    // and not copied like the others.
    effect->Values().AsTexture(effect->IndexOf("ItemBuffer"_id),
                               Make<TextureInstance>(targetIn("ItemBuffer"_id)).Get());

    const ScopedTargets restoreTargets(device);
    const ScopedStates restoreStates(device);
    device.CurrentStates({});
    // The order is fixed by the effect's outputs: the first goes to "vbufstart", the second to
    // "vbufend". No depth is bound, so nothing can reject a texel of the quad.
    device.SetTargets(std::array{targetIn("vbufstart"_id), targetIn("vbufend"_id)}, nullptr);
    return DrawManager::DrawScreenQuad(interpreter->DrawContext(), *effect, true);
}

void RegisterItemBufferFragments() {
    RegisterUntilShutdown(Make<ItemBufferRenderFragment>());
    RegisterUntilShutdown(Make<ItemBufferGeomRenderFragment>());
}

} // namespace QEL::Graphics
