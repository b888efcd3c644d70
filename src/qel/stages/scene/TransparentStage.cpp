/*
 * Sorts a list of transparent items by depth and blends them over the picture already in the
 * target, in one or two passes. The list comes in as an argument, and a run without one fails.
 * Each pass derives its states from the device's current ones, draws the whole list, and puts the
 * states back. The two passes differ in the faces they cull.
 */
#include <qel/stages/scene/TransparentStage.h>

#include <qel/platform/devices/cameras/IRenderCamera.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/ScopedDeviceState.h>
#include <qel/toolkit/traversal/TraversalStateList.h>

namespace QEL::Graphics {

namespace {

using Parameters::Stages::OpaqueStage::TransparencyList;
using Parameters::Stages::TransparentStage::TransparencyMethod;

void SortFarToNear(TraversalStateList& list, const IRenderCamera& camera) {
    // The dot product of a position with this column gives its view depth, up to a constant that
    // does not affect the order.
    list.mSortDirection = camera.ViewMatrix()->Column(2).XYZ();
    list.mSortMode = TraversalStateList::ESortMode::ByDepth;
    list.Sort();
}

RenderStates ForBlending(RenderStates states, ECull cullMode) {
    TargetBlendDesc& blend = states.blend.targets.front();
    // A source alpha of 0.25 gives a quarter of the item and three quarters of what is behind it,
    // which must therefore be drawn already.
    blend.blendEnable = true;
    blend.sourceBlend = EBlend::SourceAlpha;
    blend.destinationBlend = EBlend::InvSourceAlpha;
    blend.alphaDestinationBlend = EBlend::InvSourceAlpha;

    // Depth is still tested, so opaque surfaces hide items behind them, but an item leaves no
    // depth that could hide a later one.
    states.depthStencil.depthWriteEnable = false;
    states.depthStencil.depthFunction = ECompare::Less;
    states.rasterizer.cullMode = cullMode;
    return states;
}

} // namespace

bool TransparentStage::Initialize(bool attach) {
    if (!CheckDevice()) return false;

    InitializeParameterSets();
    InitializeDrawContext();
    if (attach) Attach();
    return true;
}

void TransparentStage::InitializeParameterSets() {
    Arguments().Declare(TransparencyMethod(), int{FrontFaces});
    Arguments().Declare(TransparencyList(), EParameterType::CountedObject);
    DeclareViewArguments();
    DeclareTargets();
    SetStageName(L"TransparentStage");
}

TraversalStateList* TransparentStage::List() const {
    return Argument(TransparencyList()).AsObject<TraversalStateList>();
}

bool TransparentStage::InterpretParameters() {
    return ApplyViewArguments() && List();
}

bool TransparentStage::RunInternal(double time, void* data, bool draw) {
    TraversalStateList* list = List();
    if (!list) return false;

    const auto* camera = Argument(StandardNames::Camera()).AsObject<IRenderCamera>();
    // An empty list, or no camera to sort by, counts as success with nothing drawn.
    if (!camera || list->Count() == 0) return true;
    SortFarToNear(*list, *camera);

    AVirtualDevice& device = *VirtualDevice();
    const auto drawCulling = [&](ECull faces) {
        // Scoped to the single pass, so the second one starts from the caller's states and not
        // from those of the first.
        const ScopedStates restore(device);
        device.CurrentStates(ForBlending(device.CurrentStates(), faces));
        // A face drawn from both sides is blended once, by the pass that draws front faces.
        Context()->BackFacesOnly(faces == ECull::Front);
        Draw(time, data, draw);
        Context()->BackFacesOnly(false);
    };
    // Culling front faces leaves the back ones. They go first because the front faces of a closed
    // shape are blended over them.
    if (Argument(TransparencyMethod()).AsInt() == BackThenFrontFaces) drawCulling(ECull::Front);
    drawCulling(ECull::Back);
    return true;
}

bool TransparentStage::Draw(double, void*, bool draw) {
    const bool isBound = SetTargets();
    const bool hasScene = InterpretParameters();
    if (!draw || !isBound) return true;

    const ScopedDraw bracket(*VirtualDevice());
    if (hasScene) List()->Draw(*Context());
    return true;
}

} // namespace QEL::Graphics
