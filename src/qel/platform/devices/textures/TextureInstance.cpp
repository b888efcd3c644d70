/*
 * Keeps one counted reference in an atomic raw pointer, so that a texture can be swapped in while
 * other threads read it; both texture setters detach the new reference into the atomic and adopt
 * the displaced one, which is released when they return.
 */
#include <qel/platform/devices/textures/TextureInstance.h>

#include <qel/platform/devices/textures/ATextureFunction.h>

namespace QEL::Devices {

TextureInstance::TextureInstance(AutoPtr<IBaseRaster> texture, AutoPtr<ASamplerState> sampler)
    : mTexture(texture.Detach()), mSampler(std::move(sampler)) {}

// The texture gets a reference of its own here, since both destructors will release one.
TextureInstance::TextureInstance(const TextureInstance& other)
    : Prototype(other),
      mTexture(AutoPtr(other.TheTexture()).Detach()),
      mIsBaked(other.IsBaked()),
      mSampler(other.mSampler),
      mFunction(other.mFunction),
      mTransform(other.mTransform),
      mTransformFlag(other.mTransformFlag),
      mArrayIndex(other.mArrayIndex),
      mShaderType(other.mShaderType) {}

TextureInstance::~TextureInstance() {
    // The atomic does not release what it points to; swapping in null does.
    TheTexture(nullptr);
}

void TextureInstance::TheTexture(AutoPtr<IBaseRaster> texture) {
    mIsBaked.store(false, std::memory_order_release);
    const auto previous = AutoPtr<IBaseRaster>::Adopt(mTexture.exchange(texture.Detach()));
}

void TextureInstance::BakedTexture(AutoPtr<IBaseRaster> texture) {
    // The mark first, so that whoever sees the texture sees it too.
    mIsBaked.store(true, std::memory_order_release);
    const auto previous = AutoPtr<IBaseRaster>::Adopt(mTexture.exchange(texture.Detach(), std::memory_order_acq_rel));
}

void TextureInstance::TextureFunction(AutoPtr<ATextureFunction> function) {
    mFunction = std::move(function);
}

bool TextureInstance::ValueEquals(const TextureInstance& other) const {
    // Two samplers match by description; a null one matches only another null.
    const bool sameSampling =
        mSampler && other.mSampler ? mSampler->Desc() == other.mSampler->Desc() : mSampler == other.mSampler;
    // Matrices stored under a clear flag do not count, as both sides then yield the identity.
    return sameSampling && TheTexture() == other.TheTexture() && mFunction == other.mFunction &&
           EffectiveTransform() == other.EffectiveTransform() && mArrayIndex == other.mArrayIndex;
}

} // namespace QEL::Devices
