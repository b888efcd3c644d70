#pragma once

#include <qel/platform/devices/lighting/LightInstance.h>

namespace QEL::Testing {

/// A spot light whose every value differs from a new light's, for tests that store and compare lights.
inline Objects::AutoPtr<Devices::LightInstance> SpotOfEveryValue() {
    const auto light = Objects::Make<Devices::LightInstance>(Devices::ELightType::Spot);
    Devices::LightDescription& values = light->EditDescription();
    values.mColor.mValue = {0.1f, 0.2f, 0.3f};
    values.mAmbientColor = {0.4f, 0.5f, 0.6f};
    values.mSpecularColor.mValue = {0.7f, 0.8f, 0.9f};
    values.mPosition.mValue = {1, 2, -7};
    values.mDirection.mValue = {0, -0.6f, 0.8f};
    values.mSpotlightCosCone.mValue = {0.95f, 0.5f};
    values.mAttenuation.mValue = {1, 0.25f, 0.125f};
    values.mRange.mValue = 40;
    return light;
}

} // namespace QEL::Testing
