#include <qel/platform/devices/lighting/ShadowMapShadower.h>

#include <qel/platform/devices/fragments/AFragment.h>
#include <qel/platform/devices/textures/TextureInstance.h>

namespace QEL::Devices {

AShadower::AShadower() = default;

AShadower::~AShadower() = default;

void AShadower::CreateShadowShader(AFragment* fragment) {
    Edit(mCreateShadowShader, fragment);
}

ShadowMapShadower::ShadowMapShadower(AFragment* fragment) {
    Fragment(fragment);
}

ShadowMapShadower::~ShadowMapShadower() = default;

void ShadowMapShadower::ShadowMap(TextureInstance* map) {
    Edit(mShadowMap, map);
}

} // namespace QEL::Devices
