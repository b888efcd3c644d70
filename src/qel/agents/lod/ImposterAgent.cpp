#include <qel/agents/lod/ImposterAgent.h>

#include <qel/agents/lod/ILODStrategy.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/BasicMaterialEffectInstance.h>
#include <qel/platform/devices/meshes/DrawManager.h>
#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/platform/devices/meshes/InstancedMesh.h>
#include <qel/platform/objects/math/ALocale.h>
#include <qel/toolkit/cells/ISpatialCell.h>
#include <qel/toolkit/nodes/GeometryNode.h>

namespace QEL::Graphics {

namespace {

AutoPtr<EffectInstance> GreyMaterial(AVirtualDevice& device) {
    const auto material = NewEffectInstance<BasicMaterialEffectInstance>(&device, StockEffectNames::BasicMaterial());
    if (material) {
        material->AmbientColor({0.3f, 0.3f, 0.3f});
        material->DiffuseColor({0.7f, 0.7f, 0.7f});
        material->SpecularColor({0, 0, 0});
    }
    return material;
}

/// For each box its extent and its minimum, in the coordinates of `locale`.
template <class Imposter>
AutoPtr<AVertexBuffer> BoxRecords(std::span<const Imposter> imposters, const ALocale* locale) {
    VertexFormat format;
    format.AppendField(TexCoordUsage(1), EVertexFieldType::Float4);
    format.AppendField(TexCoordUsage(2), EVertexFieldType::Float4);

    VertexBufferBuilder builder(format, static_cast<int>(imposters.size()));
    for (const Imposter& imposter : imposters) {
        const vec3f minimum(ALocaleStrategy::ConvertPoint(imposter.box.mMin, nullptr, locale));
        const vec4f record[] = {{vec3f(imposter.box.Size()), 1}, {minimum, 0}};
        builder.AddVertices(1, record);
    }
    return builder.ToVertexBuffer();
}

struct BoxAndIDRecord {
    vec4f rows[4];
    vec3f id;
};
static_assert(sizeof(BoxAndIDRecord) == 19 * sizeof(float));

/// For each box the rows that fit the unit mesh to it in the coordinates of `locale`, then its id split into two
/// whole numbers below 2^16, which a float holds exactly.
template <class Imposter>
AutoPtr<AVertexBuffer> BoxAndIDRecords(std::span<const Imposter> imposters, const ALocale* locale) {
    VertexFormat format;
    for (int set = 1; set <= 4; ++set)
        format.AppendField(TexCoordUsage(set), EVertexFieldType::Float4);
    format.AppendField(TexCoordUsage(5), EVertexFieldType::Float3);

    VertexBufferBuilder builder(format, static_cast<int>(imposters.size()));
    for (const Imposter& imposter : imposters) {
        const vec3f minimum(ALocaleStrategy::ConvertPoint(imposter.box.mMin, nullptr, locale));
        const vec3f size(imposter.box.Size());
        const BoxAndIDRecord record{
            .rows = {{size.x, 0, 0, 0}, {0, size.y, 0, 0}, {0, 0, size.z, 0}, {minimum, 1}},
            .id = {static_cast<float>(imposter.id & 0xFFFFU), static_cast<float>(imposter.id >> 16U), 0},
        };
        builder.AddVertices(1, &record);
    }
    return builder.ToVertexBuffer();
}

/// The id of the one item of a geometry node; none for a node of any other kind.
std::optional<std::uint32_t> ObjectIDOf(const TraversalState& state) {
    const auto* node = dynamic_cast<const GeometryNode*>(state.RenderNode());
    if (!node) return std::nullopt;
    return static_cast<std::uint32_t>(node->RenderItem()->ObjectID());
}

/// Whether the state is that of a tree's cell that knows that walking into it would draw nothing. Only while no host
/// hook may change a member's flags as the walk realizes its attributes.
bool ShowsNothing(const TraversalState& state) {
    if (state.RenderNode() || ARenderNode::mRealizeAttributesCB || !state.mpNode) return false;
    const ISpatialCell* cell = state.mpNode->SpatialCell();
    return cell && cell->ShowsNothing();
}

} // namespace

ImposterAgent::ImposterAgent() {
    Parameters().Declare(EffectID(), EParameterType::EffectInstance);
    Parameters().Declare(MeshID(), EParameterType::SimpleMesh);
    Parameters().Declare(PassEffectID(), false);
}

ImposterAgent::~ImposterAgent() = default;

bool ImposterAgent::BeginPass(ADrawContext& context, IWorld*, bool) {
    UpdateEffect(context);
    UpdateMesh();
    mUsesPassEffect = Parameters()[PassEffectID()]->AsBool() && context.OverrideEffect();
    return IsReady();
}

void ImposterAgent::UpdateEffect(const ADrawContext& context) {
    AParameter& parameter = *Parameters()[EffectID()];
    if (!parameter.IsChanged() && !parameter.HasValue() && context.VirtualDevice())
        parameter.AsObject(GreyMaterial(*context.VirtualDevice()));
    if (!parameter.IsChanged() && mEffect) return;

    parameter.ClearChanged();
    auto* material = parameter.AsObject<BasicMaterialEffectInstance>();
    if (material) {
        material->InstancedFlag(true);
        material->UseSimpleInstancedDraw(true);
    }
    mEffect = material;
}

void ImposterAgent::UpdateMesh() {
    AParameter& parameter = *Parameters()[MeshID()];
    if (!parameter.IsChanged() && !parameter.HasValue()) parameter.AsObject(DrawManager::GetBoxData(true));
    if (!parameter.IsChanged() && mInstances) return;

    parameter.ClearChanged();
    mInstances.Reset();
    if (const SimpleMesh* mesh = parameter.AsObject<SimpleMesh>(); mesh && mesh->VertexBuffer())
        mInstances = Make<InstancedMesh>(mesh->PrimitiveType(), mesh->VertexBuffer(), mesh->IndexBuffer(), nullptr);
}

EAgentControl ImposterAgent::Visit(ADrawContext&, TraversalState& state, IteratorPtr&) {
    bool isImposter = state.mActiveLOD == kImposterLOD && IsReady();
    if (isImposter && ShowsNothing(state)) return EAgentControl::Prune;
    if (isImposter && mUsesPassEffect) {
        const std::optional<std::uint32_t> id = ObjectIDOf(state);
        isImposter = id.has_value();
        if (isImposter) mImposters.Add({state.mWorldBox, *id});
    } else if (isImposter) {
        mImposters.Add({state.mWorldBox});
    }
    return isImposter || state.HasAny(TraversalFlags::HeldBack) ? EAgentControl::Prune : EAgentControl::Continue;
}

TraversalStatePtr ImposterAgent::GetDeferred(ADrawContext& context) {
    const std::vector<Imposter> imposters = mImposters.Take();
    if (imposters.empty()) return nullptr;

    // Nothing that the last item left in the context may reach the boxes.
    ADrawContext own(context);
    TraversalState::NewTraversalState()->Activate(own);
    own.CurrentItem(nullptr);
    own.WorldMatrix(mat4f());
    own.Locale(own.ViewLocale());

    if (EffectInstance* pass = mUsesPassEffect ? own.OverrideEffect() : nullptr) {
        DrawWithPassEffect(own, *pass, imposters);
        return nullptr;
    }
    mInstances->InstanceBuffer(BoxRecords(std::span(imposters), own.Locale()));
    own.Geometry(mInstances.Get());
    // The context's own effect goes before its override effect: in the scene the boxes are always shaded as imposters.
    own.EffectInst(mEffect.Get());
    DrawManager::StdDraw(own);
    return nullptr;
}

void ImposterAgent::DrawWithPassEffect(ADrawContext& own, EffectInstance& effect, std::span<const Imposter> imposters) {
    mInstances->InstanceBuffer(BoxAndIDRecords(imposters, own.Locale()));
    own.Geometry(mInstances.Get());
    // A draw takes the effect's flags and values as they are when it is recorded, so the flag goes back at once.
    const bool wasInstanced = effect.InstancedFlag();
    effect.InstancedFlag(true);
    own.EffectInst(&effect);
    DrawManager::StdDraw(own);
    effect.InstancedFlag(wasInstanced);
}

} // namespace QEL::Graphics
