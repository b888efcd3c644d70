/*
 * Answers from the format table and the device's set of colour target formats which formats serve
 * a use, and picks a substitute where one exists.
 */
#include <qel/platform/devices/device/ADeviceCaps.h>

#include <qel/platform/devices/device/AFormatConvertor.h>

namespace QEL::Devices {

bool ADeviceCaps::IsFormatSupported(EFormat format, ERasterUsage usage) const {
    const FormatInfo& info = AFormatConvertor::FormatsTable(format);
    if (info.bitsPerPixel == 0) return false;

    switch (usage) {
    case ERasterUsage::ColorTarget: return colorTargetFormats[std::size_t(format)];
    case ERasterUsage::DepthTarget: return info.isDepth;
    case ERasterUsage::Texture: return true;
    }
    return false;
}

EFormat ADeviceCaps::GetCompatibleFormat(EFormat format, ERasterUsage usage) const {
    if (IsFormatSupported(format, usage)) return format;

    const FormatInfo& info = AFormatConvertor::FormatsTable(format);
    // Only colour targets have substitutes, and a depth format asked for as one gets none.
    if (usage != ERasterUsage::ColorTarget || info.bitsPerPixel == 0 || info.isDepth) return EFormat::Unknown;

    constexpr int kBitsOfUsualFormat = 32;
    // An unsupported 64-bit format becomes the 128-bit float one; 32 bits or fewer become
    // B8G8R8A8.
    return info.bitsPerPixel > kBitsOfUsualFormat ? EFormat::R32G32B32A32Float : EFormat::B8G8R8A8;
}

} // namespace QEL::Devices
