#pragma once

#include <qel/platform/devices/states/SamplerDesc.h>
#include <qel/platform/objects/Core.h>

namespace QEL::Devices {

/// How a texture is sampled. It belongs to no device. Fill one in, then share it through the `SamplerStateCache`;
/// a shared state is not changed any more.
class ASamplerState : public Prototype<ASamplerState, ARefCounted, "ASamplerState"> {
public:
    ASamplerState() = default;
    explicit ASamplerState(const SamplerDesc& desc, const UString* name = nullptr) : mDesc(desc), mName(name) {}
    /// The same address mode on every axis.
    ASamplerState(ETextureFilter filter, ETextureAddress address, const UString* name = nullptr)
        : ASamplerState({filter, address, address, address}, name) {}

    const SamplerDesc& Desc() const { return mDesc; }
    SamplerDesc& Desc() { return mDesc; }

    const UString* Name() const { return mName; }
    void Name(const UString* name) { mName = name; }

    // Kept for hosts and files; sampling does not depend on them.
    bool GammaCorrect() const { return mGammaCorrect; }
    void GammaCorrect(bool on) { mGammaCorrect = on; }
    int ElementIndex() const { return mElementIndex; }
    void ElementIndex(int index) { mElementIndex = index; }
    int TextureCoordCount() const { return mTextureCoordCount; }
    void TextureCoordCount(int count) { mTextureCoordCount = count; }

    bool ValueEquals(const ASamplerState& other) const {
        return mDesc == other.mDesc && mName == other.mName && mGammaCorrect == other.mGammaCorrect &&
               mElementIndex == other.mElementIndex && mTextureCoordCount == other.mTextureCoordCount;
    }

private:
    SamplerDesc mDesc;
    const UString* mName = nullptr;
    bool mGammaCorrect = false;
    int mElementIndex = 0;
    int mTextureCoordCount = 0;
};

/// Texels as they are, and the edge beyond the edge.
class PointClamp : public ASamplerState {
public:
    PointClamp() : ASamplerState(ETextureFilter::Point, ETextureAddress::Clamp, "PointClamp"_id) {}
};

} // namespace QEL::Devices
