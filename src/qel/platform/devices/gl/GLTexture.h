#pragma once

#include <qel/platform/devices/device/ADeviceCaps.h>
#include <qel/platform/devices/device/resources/TextureStorage.h>
#include <qel/platform/devices/gl/GLObject.h>
#include <qel/platform/devices/states/SamplerDesc.h>

namespace QEL::Devices {

/// The twin of a TextureData. Its row 0 is the picture's top row.
class GLTexture {
public:
    /// A texture that the device cannot hold is reported, and has the name 0.
    GLTexture(const TextureData& data, const ADeviceCaps& caps);

    /// Whether textures of this colour format can be drawn into, and read back as they are sampled.
    static bool IsColorRenderable(EFormat format);

    GLuint Name() const { return mName; }
    PixelImage Read(int face, int level) const;

private:
    void Allocate();
    void Upload(const TextureData& data);

    const TextureDesc mDesc;
    TextureName mName;
};

/// One sampler object for each description.
class GLSamplers {
public:
    GLuint Find(const SamplerDesc& desc);

private:
    std::vector<std::pair<SamplerDesc, SamplerName>> mSamplers;
};

} // namespace QEL::Devices
