#include <qel/platform/devices/lighting/ShadowMapShadower.h>

#include <qel/platform/devices/textures/TextureInstance.h>

namespace QEL::Devices {

AShadower::AShadower() = default;

AShadower::~AShadower() = default;

ShadowMapShadower::ShadowMapShadower(AFragment*) {}

ShadowMapShadower::~ShadowMapShadower() = default;

void ShadowMapShadower::ShadowMap(TextureInstance* map) {
    Edit(mShadowMap, map);
}

} // namespace QEL::Devices
