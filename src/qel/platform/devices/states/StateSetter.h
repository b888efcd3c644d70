#pragma once

#include <qel/platform/devices/device/WeakDevice.h>
#include <qel/platform/devices/states/DeviceStates.h>
#include <qel/platform/objects/math/Vector.h>

#include <bitset>

namespace QEL::Devices {

class ADrawContext;

/// Collects changes to single fields of the render states, applies them as one block, and takes them back. Fields that
/// were never set keep whatever value the device has at each commit. For one thread at a time.
///
///     if (!setter.CommitIfValid()) {
///         setter.CullMode(ECull::Front);
///         setter.CommitNewStates();
///     }
///     Draw();
///     setter.RestorePreviousState();
class StateSetter : public Identified<StateSetter, ARefCounted, "StateSetter"> {
public:
    StateSetter() = default;
    explicit StateSetter(AVirtualDevice& device);

    /// Chooses the device and forgets all changes. The device is not kept alive; without it nothing is applied.
    void Initialization(AVirtualDevice& device);

    /// Applies the block again if one was committed before; otherwise false.
    bool CommitIfValid();
    /// Makes all changes so far the block, and applies it.
    void CommitNewStates();
    /// Puts back the values that the last commit replaced.
    void RestorePreviousState();

    /// Every field of one kind; null sets nothing.
    void SetRasterizeState(const ARasterizerState* state);
    void SetDepthStencilState(const ADepthStencilState* state);
    void SetBlendState(const ABlendState* state);
    /// Every part that `state` has.
    void SetRenderState(const IDeviceState& state);

    void FillMode(EFillMode mode) { Set(Rasterizer().fillMode, mode); }
    void CullMode(ECull mode) { Set(Rasterizer().cullMode, mode); }
    void ColorInterpolationEnable(bool enable) { Set(Rasterizer().colorInterpolationEnable, enable); }
    void DepthBias(float bias) { Set(Rasterizer().depthBias, bias); }
    void DepthBiasBits(int steps) { Set(Rasterizer().depthBiasBits, steps); }
    void DepthBiasClamp(float limit) { Set(Rasterizer().depthBiasClamp, limit); }
    void SlopeScaledDepthBias(float scale) { Set(Rasterizer().slopeScaledDepthBias, scale); }
    void DepthClipEnable(bool enable) { Set(Rasterizer().depthClipEnable, enable); }
    void ScissorEnable(bool enable) { Set(Rasterizer().scissorEnable, enable); }
    void MultisampleEnable(bool enable) { Set(Rasterizer().multisampleEnable, enable); }
    void AntialiasedLineEnable(bool enable) { Set(Rasterizer().antialiasedLineEnable, enable); }
    void PointSize(float size) { Set(Rasterizer().pointSize, size); }

    void BlendFactor(const vec4f& factor) { Set(Blend().blendFactor, {factor.x, factor.y, factor.z, factor.w}); }
    void AlphaToCoverageEnable(bool enable) { Set(Blend().alphaToCoverageEnable, enable); }
    void IndependentBlendEnable(bool enable) { Set(Blend().independentBlendEnable, enable); }
    void MultiSampleMask(unsigned mask) { Set(Blend().multiSampleMask, mask); }

    /// Of one colour target; an index outside 0..7 is reported and sets nothing.
    void SetBlendEnable(int target, bool enable);
    void SetWriteMask(int target, EColorWriteEnable mask);
    void SourceBlend(int target, EBlend factor);
    void DestinationBlend(int target, EBlend factor);
    void BlendOperation(int target, EBlendOperation operation);
    void AlphaSourceBlend(int target, EBlend factor);
    void AlphaDestinationBlend(int target, EBlend factor);
    void AlphaBlendOperation(int target, EBlendOperation operation);

    void DepthEnable(bool enable) { Set(DepthStencil().depthEnable, enable); }
    void DepthWriteEnable(bool enable) { Set(DepthStencil().depthWriteEnable, enable); }
    void DepthFunction(ECompare function) { Set(DepthStencil().depthFunction, function); }
    void StencilEnable(bool enable) { Set(DepthStencil().stencilEnable, enable); }
    void StencilReadMask(unsigned char mask) { Set(DepthStencil().stencilReadMask, mask); }
    void StencilWriteMask(unsigned char mask) { Set(DepthStencil().stencilWriteMask, mask); }
    void ReferenceStencil(int reference) { Set(DepthStencil().referenceStencil, reference); }
    void StencilFrontFaceOp(const _SStencilOperation& operation) { Set(DepthStencil().frontFace, operation); }
    void StencilBackFaceOp(const _SStencilOperation& operation) { Set(DepthStencil().backFace, operation); }

protected:
    AlphaTestDesc& AlphaTest() { return mEdits.values.alphaTest; }

    /// `field` lies within the edited values.
    template <class T>
    void Set(T& field, const std::type_identity_t<T>& value) {
        field = value;
        Mark(&field, sizeof field);
    }

private:
    /// Values, and which of their bytes count.
    struct Patch {
        RenderStates Over(RenderStates states) const;

        RenderStates values;
        std::bitset<sizeof(RenderStates)> mask;
    };

    RasterizerDesc& Rasterizer() { return mEdits.values.rasterizer; }
    DepthStencilDesc& DepthStencil() { return mEdits.values.depthStencil; }
    BlendDesc& Blend() { return mEdits.values.blend; }
    template <class T>
    void SetOfTarget(int target, T TargetBlendDesc::* field, T value);
    void Mark(const void* field, std::size_t size);

    WeakDevice mDevice;
    Patch mEdits;
    Patch mBlock;
    Patch mReplaced;
    bool mIsValid = false;
};

/// A state setter for the device of a draw context that also sets the alpha test.
class ExtendedStateSetter : public Identified<ExtendedStateSetter, StateSetter, "ExtendedStateSetter"> {
public:
    explicit ExtendedStateSetter(ADrawContext& context);

    void AlphaTestEnabled(bool enabled) { Set(AlphaTest().enabled, enabled); }
    void AlphaTestFunction(ECompare function) { Set(AlphaTest().function, function); }
    void AlphaTestReference(float reference) { Set(AlphaTest().reference, reference); }
};

} // namespace QEL::Devices
