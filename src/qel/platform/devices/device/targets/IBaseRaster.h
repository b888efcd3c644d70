#pragma once

#include <qel/platform/devices/device/resources/TextureStorage.h>
#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/math/Vector.h>

namespace QEL::Devices {

/// The bits from 0x100 up are stored in files. They are kept for the host, and change nothing in drawing.
enum class ERasterFlags : std::uint32_t {
    None = 0,
    Ready = 0x1,  ///< A target that is handed out, not given back to its cache.
    Paging = 0x2, ///< Paging was asked for when the target was acquired.
    NoMipMaps = 0x100,
    Writable = 0x400,
    Readable = 0x800,
    Dynamic = 0x1000,
    Shared = 0x2000,
};
QEL_FLAGS(ERasterFlags);

/// Anything made of pixels that an effect can sample: a texture or a target.
class IBaseRaster : public Identified<IBaseRaster, ARefCounted, "IBaseRaster"> {
public:
    /// The pixels to sample now; null while there are none. The queries below describe it.
    virtual const TextureStorage* Storage() const = 0;

    /// Width, height and depth; zeros while there are no pixels.
    virtual vec3<int> Dimension() const;
    int Width() const { return Dimension().x; }
    int Height() const { return Dimension().y; }
    virtual EFormat Format() const;
    virtual EBitmapType BitmapType() const;

    /// The number of samples in a pixel that was asked for; 1 for none.
    virtual int MultiSampleType() const { return 1; }
    virtual int MultiSampleQuality() const { return 0; }

    ERasterFlags Flags() const { return mFlags; }
    void Flags(ERasterFlags flags) { mFlags = flags; }

    const UString* Name() const { return mName; }
    void Name(const UString* name) { mName = name; }

private:
    ERasterFlags mFlags = ERasterFlags::None;
    const UString* mName = nullptr;
};

} // namespace QEL::Devices
