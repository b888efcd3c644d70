#pragma once

#include <qel/platform/devices/effects/EffectInstance.h>

namespace QEL::Devices {

/// Draws depth as a colour, for a shadow map that was cleared to 1: (d, d * d, d, 1), biased away from the camera.
class DepthMapEffectInstance : public Prototype<DepthMapEffectInstance, EffectInstance, "DepthMapEffectInstance"> {
public:
    using Prototype::Prototype;

    /// Whether surfaces are pushed back by the depth that they span across a texel.
    bool SlopeBiasFlag() const { return Values().AsBool(kSlopeBias); }
    void SlopeBiasFlag(bool use) { Values().AsBool(kSlopeBias, use); }

    float ConstantBias() const { return Values().AsFloat(kConstantBias); }
    void ConstantBias(float bias) { Values().AsFloat(kConstantBias, bias); }

    /// Whether d is the distance from the eye, mapped from `Range` to 0..1, in place of the clip depth.
    bool OmnidirectionalFlag() const { return Values().AsBool(kOmnidirectional); }
    void OmnidirectionalFlag(bool use) { Values().AsBool(kOmnidirectional, use); }

    /// (near, far)
    vec2f Range() const { return Values().AsFloat2(kRange); }
    void Range(const vec2f& range) { Values().AsFloat2(kRange, range); }

private:
    /// In the order of DepthMap.fx.
    enum Parameter { kSlopeBias, kConstantBias, kOmnidirectional, kRange };
};

} // namespace QEL::Devices
