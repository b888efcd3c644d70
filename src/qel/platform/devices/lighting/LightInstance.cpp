/*
 * Gives a light its starting description and hands it out for changes.
 */
#include <qel/platform/devices/lighting/LightInstance.h>

namespace QEL::Devices {

LightInstance::LightInstance(ELightType type, bool physical) {
    const EParameterType mapType = type == ELightType::Point ? EParameterType::TextureCube : EParameterType::Texture2;
    mDescription.mType = type;
    mDescription.mShadowMapParameter = Make<AParameter>("shadowMap"_id, mapType);
    IsPhysicalLight(physical);
}

LightDescription& LightInstance::EditDescription() {
    // Counts the edit before the caller writes, so SceneLighting packs again at the next update; a
    // later write through the same reference goes unnoticed.
    LightingRevision::Advance();
    return mDescription;
}

} // namespace QEL::Devices
