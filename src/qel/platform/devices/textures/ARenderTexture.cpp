/*
 * Ties a texture weakly to its device, and to an atlas whose reference back depends on that tie.
 */
#include <qel/platform/devices/textures/ARenderTexture.h>

#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/textures/AAtlas.h>

namespace QEL::Devices {

ARenderTexture::ARenderTexture(AVirtualDevice* device) {
    if (device) mDevice = device->WeakReference();
}

ARenderTexture::~ARenderTexture() {
    // The atlas may outlive this texture and holds it uncounted, so its pointer must go.
    if (mAtlas && mAtlas->BaseRaster() == this) mAtlas->BaseRaster(nullptr);
}

AVirtualDevice* ARenderTexture::VirtualDevice() const {
    const auto device = mDevice.lock();
    return device ? *device : nullptr;
}

void ARenderTexture::Atlas(const AutoPtr<AAtlas>& atlas) {
    // Exchanged first, because `SettleOwnership` looks at the texture's current atlas.
    const auto previous = std::exchange(mAtlas, atlas);
    for (AAtlas* changed : {previous.Get(), atlas.Get()})
        if (changed) changed->SettleOwnership();
}

} // namespace QEL::Devices
