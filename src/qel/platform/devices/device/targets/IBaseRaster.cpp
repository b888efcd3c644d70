/*
 * Reads a raster's size, format and bitmap type from the description of its current storage. Each
 * query calls Storage() anew, so the answers follow a change of storage, and a null one gives
 * zeros or Unknown.
 */
#include <qel/platform/devices/device/targets/IBaseRaster.h>

namespace QEL::Devices {

vec3<int> IBaseRaster::Dimension() const {
    const TextureStorage* const storage = Storage();
    if (!storage) return {};

    const TextureDesc& desc = storage->Desc();
    return {desc.width, desc.height, desc.depth};
}

EFormat IBaseRaster::Format() const {
    const TextureStorage* const storage = Storage();
    return storage ? storage->Desc().format : EFormat::Unknown;
}

EBitmapType IBaseRaster::BitmapType() const {
    const TextureStorage* const storage = Storage();
    return storage ? storage->Desc().type : EBitmapType::Unknown;
}

} // namespace QEL::Devices
