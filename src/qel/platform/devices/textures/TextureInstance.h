#pragma once

#include <qel/platform/devices/device/targets/IBaseRaster.h>
#include <qel/platform/devices/textures/ASamplerState.h>
#include <qel/platform/objects/math/Matrix.h>

#include <atomic>

namespace QEL::Devices {

class ATextureFunction;

/// The shader stage that a texture is meant for. Stored in files; drawing offers every texture to every stage.
enum class EShaderType : std::int32_t { Unknown = 0, Vertex = 1, Geometry = 2, Pixel = 3 };

/// One use of a texture or target by an effect: what is sampled, how, and under which transform of the coordinates.
/// An instance that has no texture may be given one while other threads draw with it; any other change needs the
/// instance to itself. A clone shares texture, sampler and function.
class TextureInstance : public Prototype<TextureInstance, ARefCounted, "TextureInstance"> {
public:
    explicit TextureInstance(AutoPtr<IBaseRaster> texture = nullptr, AutoPtr<ASamplerState> sampler = nullptr);
    TextureInstance(const TextureInstance& other);
    TextureInstance& operator=(const TextureInstance&) = delete;
    ~TextureInstance() override;

    IBaseRaster* TheTexture() const { return mTexture.load(std::memory_order_acquire); }
    /// A texture that the instance is given: its source raster, which a bake of its function never replaces.
    void TheTexture(AutoPtr<IBaseRaster> texture);
    /// A texture baked from the instance's function, which the next bake may replace.
    void BakedTexture(AutoPtr<IBaseRaster> texture);
    /// Whether the texture, if any, was baked from the function rather than given.
    bool IsBaked() const { return mIsBaked.load(std::memory_order_acquire); }

    /// Null leaves the choice to the effect.
    ASamplerState* SamplerState() const { return mSampler.Get(); }
    void SamplerState(AutoPtr<ASamplerState> sampler) { mSampler = std::move(sampler); }

    /// What `BuildProceduralTexture` makes the texture from; may be null.
    ATextureFunction* TextureFunction() const { return mFunction.Get(); }
    void TextureFunction(AutoPtr<ATextureFunction> function);

    /// Applied to (u, v, w, 1) while the flag is set.
    const mat4f& Transform() const { return mTransform; }
    void Transform(const mat4f& transform) { mTransform = transform; }
    bool TransformFlag() const { return mTransformFlag; }
    void TransformFlag(bool on) { mTransformFlag = on; }
    /// The identity while the flag is clear.
    mat4f EffectiveTransform() const { return mTransformFlag ? mTransform : mat4f(); }

    int ArrayIndex() const { return mArrayIndex; }
    void ArrayIndex(int index) { mArrayIndex = index; }
    EShaderType ShaderType() const { return mShaderType; }
    void ShaderType(EShaderType type) { mShaderType = type; }

    /// True when drawing with either gives the same picture.
    bool ValueEquals(const TextureInstance& other) const;

private:
    std::atomic<IBaseRaster*> mTexture; ///< Holds a reference.
    std::atomic<bool> mIsBaked = false;
    AutoPtr<ASamplerState> mSampler;
    AutoPtr<ATextureFunction> mFunction;
    mat4f mTransform;
    bool mTransformFlag = false;
    int mArrayIndex = 0;
    EShaderType mShaderType = EShaderType::Pixel;
};

} // namespace QEL::Devices
