#include <qel/agents/lod/ImposterAgent.h>

#include <qel/agents/lod/ILODStrategy.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/BasicMaterialEffectInstance.h>
#include <qel/platform/devices/meshes/DrawManager.h>
#include <qel/platform/devices/meshes/InstancedMesh.h>
#include <qel/platform/objects/math/ALocale.h>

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
AutoPtr<AVertexBuffer> InstanceRecords(std::span<const SBox3> boxes, const ALocale* locale) {
    VertexFormat format;
    format.AppendField(TexCoordUsage(1), EVertexFieldType::Float4);
    format.AppendField(TexCoordUsage(2), EVertexFieldType::Float4);

    VertexBufferBuilder builder(format, static_cast<int>(boxes.size()));
    for (const SBox3& box : boxes) {
        const vec3f minimum(ALocaleStrategy::ConvertPoint(box.mMin, nullptr, locale));
        const vec4f record[] = {{vec3f(box.Size()), 1}, {minimum, 0}};
        builder.AddVertices(1, record);
    }
    return builder.ToVertexBuffer();
}

} // namespace

ImposterAgent::ImposterAgent() {
    Parameters().Declare(EffectID(), EParameterType::EffectInstance);
    Parameters().Declare(MeshID(), EParameterType::SimpleMesh);
}

ImposterAgent::~ImposterAgent() = default;

bool ImposterAgent::BeginPass(ADrawContext& context, IWorld*, bool) {
    UpdateEffect(context);
    UpdateMesh();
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
    const bool isImposter = state.mActiveLOD == kImposterLOD && IsReady();
    if (isImposter) mBoxes.Add(state.mWorldBox);
    return isImposter || state.HasAny(TraversalFlags::HeldBack) ? EAgentControl::Prune : EAgentControl::Continue;
}

TraversalStatePtr ImposterAgent::GetDeferred(ADrawContext& context) {
    const std::vector<SBox3> boxes = mBoxes.Take();
    if (boxes.empty()) return nullptr;

    // Nothing that the last item left in the context may reach the boxes.
    ADrawContext own(context);
    TraversalState::NewTraversalState()->Activate(own);
    own.CurrentItem(nullptr);
    own.WorldMatrix(mat4f());
    own.Locale(own.ViewLocale());

    mInstances->InstanceBuffer(InstanceRecords(boxes, own.Locale()));
    own.Geometry(mInstances.Get());
    // The context's own effect goes before its override effect: the boxes are always shaded as imposters.
    own.EffectInst(mEffect.Get());
    DrawManager::StdDraw(own);
    return nullptr;
}

} // namespace QEL::Graphics
