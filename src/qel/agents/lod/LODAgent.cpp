#include <qel/agents/lod/LODAgent.h>

#include <qel/agents/lod/LODStrategies.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/objects/math/ALocale.h>
#include <qel/platform/objects/support/CodePlacement.h>
#include <qel/toolkit/nodes/ARenderNode.h>

#include <cmath>

namespace QEL::Graphics {

namespace {

constexpr float kDiscInUnitSquare = kPi<float> / 4;
/// Enough for the top level.
constexpr float kPixelsAtTheEye = 32768;

/// The distance from the eye along the view direction.
float DepthOf(const ADrawContext& context, const mat4f& projection, const vec3d& worldPoint) {
    const float nearDistance = -projection[3][2] / projection[2][2];

    const Plane<float>& nearPlane = context.ComputeViewPlanes()[ADrawContext::NearPlane];
    const vec3d point = ALocaleStrategy::ConvertPoint(worldPoint, nullptr, context.ViewLocale());
    const vec3f terms(vec3d(nearPlane.normal) * point);
    return nearDistance + (terms.x + terms.y + terms.z + nearPlane.d);
}

/// As `ADrawContext::IsPerspective`, from the projection already at hand.
bool IsPerspective(const mat4f& projection) {
    return projection.Column(3).XYZ() != vec3f();
}

void Measure(const ADrawContext& context, TraversalState& state, float radius) {
    const mat4f& projection = *context.ProjMatrix();
    const float depth = DepthOf(context, projection, state.mWorldBox.Center());
    const bool isPerspective = IsPerspective(projection);
    // A sphere that reaches the eye's plane spans the picture as one about the eye does, however wide the view that
    // would make the quotient below small: it is measured as seen from the inside.
    const bool reachesTheEye = isPerspective && !(radius < depth);
    const float divisor = isPerspective ? depth : 1;
    const float fraction = reachesTheEye ? 1 : 2 * context.LODScale() * radius / divisor;

    state.mViewDistance = depth - radius;
    state.mScreenFraction = fraction;
    state.mScreenArea = fraction * kDiscInUnitSquare * fraction;
    state.mPixelSize = reachesTheEye ? kPixelsAtTheEye : fraction * context.LODScreenSize();
}

} // namespace

LODAgent::LODAgent() {
    // Given as the interface that each pass reads it as, which then takes no search through the class's ids.
    Parameters()
        .Declare(StrategyID(), EParameterType::CountedObject)
        ->AsObject(AutoPtr<ILODStrategy>(Make<PixelBasedLODStrategy>()));
}

void LODAgent::FitToPicture(ADrawContext& context, const vec2i& viewport) {
    const int longerSide = viewport.x >= viewport.y ? 0 : 1;
    context.LODScale(std::abs((*context.ProjMatrix())[longerSide][longerSide]) / 2);
    context.LODScreenSize(static_cast<float>(viewport[longerSide]));
}

QEL_PICK_ROAD bool LODAgent::BeginPass(ADrawContext& context, IWorld*, bool) {
    FitToPicture(context, context.ViewportSize());
    if (mStrategyRead.AreCurrent(Parameters())) return true;

    // Without its parameter the agent leaves every node at the level it has.
    const AParameter* strategy = mStrategyParameter.In(Parameters());
    mStrategy = strategy ? strategy->AsObject<ILODStrategy>() : nullptr;
    if (strategy && strategy->HoldsObjectAs<ILODStrategy>())
        mStrategyRead.Remember(Parameters());
    else
        mStrategyRead.Forget();
    return true;
}

EAgentControl LODAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr&) {
    const ARenderNode* node = state.RenderNode();
    if (!LODOn() || (node && node->HasAny(NodeFlags::NotCulled))) return EAgentControl::Continue;

    CalculateLOD(context, state, *state.mpNode);
    return state.HasAny(TraversalFlags::Invisible) ? EAgentControl::Prune : EAgentControl::Continue;
}

void LODAgent::CalculateLOD(const ADrawContext& context, TraversalState& state, ISpatialNode& node) const {
    if (!LODOn()) return;

    // A box reaching to infinity (a node placed there) has no size on the screen to measure; a cell holding one
    // must not be judged by it, or its finite neighbours would go with it.
    const auto radius = static_cast<float>(state.mWorldBox.Radius());
    if (radius == 0 || !std::isfinite(radius)) return;

    Measure(context, state, radius);
    state.mStylizationThreshold = mStrategy->StylizationThreshold();
    mStrategy->ComputeLOD(state);

    if (state.mActiveLOD == kInvisibleLOD)
        state.mFlags |= TraversalFlags::Invisible;
    else if (state.mActiveLOD == kImposterLOD && node.IsCell() && !mStrategy->DrawImpostorsForCells())
        state.mActiveLOD = kCoarsestDrawnLOD;
}

} // namespace QEL::Graphics
