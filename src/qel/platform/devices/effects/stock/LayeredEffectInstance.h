#pragma once

#include <qel/platform/devices/effects/EffectInstance.h>

namespace QEL::Devices {

/// Draws the geometry with each of its layers in turn. Later layers show where the depth test accepts equal depths.
/// A layer that is layered itself is not drawn.
class LayeredEffectInstance : public Prototype<LayeredEffectInstance, EffectInstance, "LayeredEffectInstance"> {
public:
    using Prototype::Prototype;

    int LayerCount() const { return Values().EffectInstanceCount(kLayers); }
    EffectInstance* Layer(int position) const { return Values().AsEffectInstance(kLayers, position); }
    void AddLayer(EffectInstance* layer) { Values().AddEffectInstance(kLayers, layer); }

    /// Transparent when no layer hides what lies behind.
    using EffectInstance::IsTransparent;
    bool IsTransparent(const ADrawContext& context, const vec4f* overrideColor = nullptr) const override;

private:
    enum Parameter { kLayers };
};

} // namespace QEL::Devices
