/*
 * Presents the passes of several layers as the passes of one effect. Update asks each layer for
 * its effect, updates that and flattens the passes into mPasses, which GetPassCount and
 * ActivatePass then read. Layers with 2 and 1 passes give the list (A, 0), (A, 1), (B, 0), so
 * passes 0 and 2 start a layer. The list holds plain pointers to layers and effects, good only
 * until the next Update or Terminate. At most one layer's effect is active at a time, kept in
 * mActiveLayer.
 */
#include <qel/platform/devices/effects/stock/LayeredEffect.h>

#include <qel/platform/devices/buffers/FormatCache.h>
#include <qel/platform/devices/parameters/AParameterSet.h>

namespace QEL::Devices {
namespace {

/// Leaves out layered layers, among which the instance itself might be.
template <class Visit>
void ForEachLayer(const EffectInstance* instance, Visit visit) {
    // The cast gives null for an instance of another class, and then nothing is visited.
    const auto* layered = InterfaceCast<LayeredEffectInstance>(instance);
    for (int i = 0; layered && i < layered->LayerCount(); ++i)
        if (!InterfaceCast<LayeredEffectInstance>(layered->Layer(i))) visit(*layered->Layer(i));
}

} // namespace

bool LayeredEffectInstance::IsTransparent(const ADrawContext& context, const vec4f* overrideColor) const {
    bool hides = false;
    ForEachLayer(this, [&](const EffectInstance& layer) { hides |= !layer.IsTransparent(context, overrideColor); });
    // Without a single layer to draw, hides stays false and the answer is true. One opaque layer
    // is enough to leave the decision to the base class.
    return !hides || EffectInstance::IsTransparent(context, overrideColor);
}

LayeredEffect::LayeredEffect(AVirtualDevice& device) : Identified(device) {
    Parameters()->Declare("Layers"_id, EParameterType::EffectInstanceArray);
}

AutoPtr<EffectInstance> LayeredEffect::NewInstance() {
    return Make<LayeredEffectInstance>(*this);
}

AVertexFormat* LayeredEffect::RequiredVertexFormat(const EffectInstance* instance) const {
    EVertexFormat channels = EVertexFormat::Position;
    ForEachLayer(instance, [&](const EffectInstance& layer) {
        if (const AVertexFormat* format = layer.RequiredVertexFormat()) channels |= format->Channels();
    });
    return AcquireFormat(channels);
}

AutoPtr<ARenderEffect> LayeredEffect::CloneEffect(AVirtualDevice& device) const {
    return Make<LayeredEffect>(device);
}

bool LayeredEffect::Update(ADrawContext& context, const EffectInstance& instance) {
    mPasses.clear();
    ForEachLayer(&instance, [&](const EffectInstance& layer) {
        // An effect knows its passes only once it has been updated.
        ARenderEffect* effect = layer.GetContextEffect(context);
        // A layer without an effect, or whose update fails, adds no passes and the others still
        // draw.
        const unsigned count = effect && effect->Update(context, layer) ? effect->GetPassCount(context) : 0;
        for (unsigned pass = 0; pass < count; ++pass)
            mPasses.push_back({&layer, effect, pass});
    });
    return true;
}

unsigned LayeredEffect::GetPassCount(ADrawContext&) const {
    return static_cast<unsigned>(mPasses.size());
}

void LayeredEffect::ActivatePass(ADrawContext& context, unsigned pass) {
    ARenderEffect::ActivatePass(context, pass);
    if (pass >= mPasses.size()) return;

    const LayerPass& current = mPasses[pass];
    // Pass 0 marks the start of a layer, so passes have to be activated in ascending order. The
    // previous layer is closed before the next effect is activated.
    if (current.mPass == 0) {
        FinishLayer(context);
        mActiveLayer = current.mEffect;
        mActiveLayer->Activate(context, true);
        // Update has already gone through all the layers, so an effect that two of them share was
        // last given the later one's values. This brings back those of the current layer.
        mActiveLayer->Update(context, *current.mLayer);
    }
    current.mEffect->ActivatePass(context, current.mPass);
}

void LayeredEffect::FinishLayer(ADrawContext& context) {
    if (!mActiveLayer) return;
    mActiveLayer->PassesFinished(context);
    std::exchange(mActiveLayer, nullptr)->Terminate();
}

void LayeredEffect::PassesFinished(ADrawContext& context) {
    FinishLayer(context);
    ARenderEffect::PassesFinished(context);
}

void LayeredEffect::Terminate() {
    // There is no context here to finish the passes with. After PassesFinished the pointer is
    // null, so the layer's effect is not terminated twice.
    if (mActiveLayer) std::exchange(mActiveLayer, nullptr)->Terminate();
    mPasses.clear();
    ARenderEffect::Terminate();
}

} // namespace QEL::Devices
