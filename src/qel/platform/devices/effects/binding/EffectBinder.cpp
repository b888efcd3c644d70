/*
 * Picks the shader variant that suits a draw's state and hands its values to the device. Select
 * reads the context into a key, updating the lighting on the way for lit effects, and finds the
 * variant among those met before or else through the module. Bind then sets the program, uniforms
 * and textures of one pass from the context, the instance's values and that lighting. So Select
 * must come before Bind for the same draw, and the instance must live until then. Uniforms that
 * follow the view or the lighting are skipped while the last bound pass's values still hold.
 */
#include <qel/platform/devices/effects/binding/EffectBinder.h>

#include <qel/platform/devices/buffers/VertexFormat.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/meshes/IRenderGeom.h>
#include <qel/platform/devices/textures/ASamplerState.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/platform/objects/math/ALocale.h>

#include <algorithm>

namespace QEL::Devices {
namespace {

/// How far one step of priority moves clip depth toward the eye.
constexpr float kDepthPriorityStep = 1.0f / 1048576;
constexpr vec4f kNoOverrideColor{-1, -1, -1, -1};
/// Of the vectors that describe a light.
constexpr size_t kLightColorVector = 2;

constexpr SamplerDesc Clamped(ETextureFilter filter) {
    return {filter, ETextureAddress::Clamp, ETextureAddress::Clamp, ETextureAddress::Clamp};
}

/// Hands each draw of a frame a depth a little nearer than the last.
class DrawOrder {
public:
    explicit DrawOrder(AVirtualDevice* device) : mDevice(*device) {}

    // Counts draws from 1 to kSteps - 1 and then starts over, so the depth stays strictly between
    // 0 and 1. The first draw of a frame gets 1 - 1/4194304, the second 1 - 2/4194304; multiples
    // of 2^-22 below 1 are exact in a float.
    float NextDepth() {
        const uint32_t frame = mDevice.FrameCounter();
        // The exchange hands the old frame number to one caller alone, so the count is reset once
        // per frame even when threads meet here.
        if (mFrame.exchange(frame) != frame) mDraws = 0;
        return 1 - static_cast<float>(mDraws++ % (kSteps - 1) + 1) / kSteps;
    }

private:
    /// Steps that a 24-bit depth buffer tells apart with room to spare.
    static constexpr uint32_t kSteps = 1 << 22;

    const AVirtualDevice& mDevice;
    std::atomic<uint32_t> mFrame = 0;
    std::atomic<uint32_t> mDraws = 0;
};

int EnabledClipPlanes(const ADrawContext& context) {
    return context.ClippingPlanes() ? context.ClippingPlanes()->EnabledCount() : 0;
}

/// The enabled planes first, in the coordinates of the current locale.
std::array<vec4f, kMaxClipDistances> ClipPlanes(const ADrawContext& context) {
    std::array<vec4f, kMaxClipDistances> packed{};
    const XPlaneSet<float>* planes = context.ClippingPlanes();
    if (!planes) return packed;

    // A point p of the locale lies at p + origin, so moving a plane there changes its distance
    // alone: normal (0, 0, 1) with d = -5 and an origin at z = 2 gives d = -3. The sum is done in
    // doubles, as an origin may be larger than a float resolves well.
    const vec3d origin = ALocaleStrategy::Offset(context.Locale(), nullptr);
    for (int i = 0, count = 0; i < planes->Count(); ++i) {
        const Plane<float>& plane = (*planes)[i];
        // Enabled planes are packed without gaps: with planes 0 and 2 enabled, plane 2 lands in
        // slot 1. No more than kMaxClipDistances may be enabled, the length of the array.
        if (planes->IsEnabled(i))
            packed[count++] = {plane.normal, static_cast<float>(plane.d + Dot(vec3d(plane.normal), origin))};
    }
    return packed;
}

/// A point for a perspective view; else the direction toward the eye, with w = 0.
vec4f EyeOf(const ADrawContext& context) {
    return context.IsPerspective() ? vec4f(context.EyePosition(), 1) : vec4f(-context.ViewDirection(), 0);
}

bool HasOverrideColor(const ADrawContext& context) {
    // An override effect draws ids, depths and the like, which a node's colour must not replace.
    return context.OverrideColor() && !context.OverrideEffect();
}

/// The inverse transpose, up to a positive factor. Cofactors need no division, so a flattened mesh is fine; scaling
/// first keeps them in range for models of any size.
mat4f NormalMatrixOf(const mat4f& world) {
    const vec3f largest = Max(Abs(world.Axis(0)), Max(Abs(world.Axis(1)), Abs(world.Axis(2))));
    // The smallest normal float as a floor keeps the division finite for a matrix whose axes are
    // all zero.
    const float scale = 1 / std::max({largest.x, largest.y, largest.z, std::numeric_limits<float>::min()});
    const vec3f x = world.Axis(0) * scale;
    const vec3f y = world.Axis(1) * scale;
    const vec3f z = world.Axis(2) * scale;
    // A mirroring matrix has a negative determinant, which turns the cofactors round. Scaling by
    // (-1, 1, 1) gives the axes (1, 0, 0), (0, -1, 0) and (0, 0, -1); the sign makes them (-1, 0,
    // 0), (0, 1, 0) and (0, 0, 1), the true inverse transpose.
    const float sign = Dot(x, Cross(y, z)) < 0 ? -1.0f : 1.0f;
    return mat4f::FromAxes(Cross(y, z) * sign, Cross(z, x) * sign, Cross(x, y) * sign);
}

/// Whether the matrix leaves directions as they are, so that the normal matrix is exactly the identity.
bool IsTranslation(const mat4f& world) {
    return world.Axis(0) == vec3f(1, 0, 0) && world.Axis(1) == vec3f(0, 1, 0) && world.Axis(2) == vec3f(0, 0, 1);
}

mat4f TransformOf(const TextureInstance* texture) {
    return texture ? texture->EffectiveTransform() : mat4f();
}

const IBaseRaster* RasterOf(const TextureInstance* texture) {
    return texture ? texture->TheTexture() : nullptr;
}

// The first that exists wins: the sampler parameter paired with the texture, the texture
// instance's own state, the sampler declared as default. Without these an ATarget is clamped and
// filtered bilinearly, and other textures get the default description.
SamplerDesc ChooseSampler(const TextureBinding& binding, const ParameterValues& values) {
    if (const ASamplerState* sampler = values.AsSampler(binding.mSamplerParameter)) return sampler->Desc();

    const TextureInstance* texture = values.AsTexture(binding.mIndex);
    if (texture && texture->SamplerState()) return texture->SamplerState()->Desc();
    if (binding.mSampler) return *binding.mSampler;
    return InterfaceCast<ATarget>(RasterOf(texture)) ? Clamped(ETextureFilter::Bilinear) : SamplerDesc();
}

} // namespace

VariantKey EffectBinder::KeyFor(const EffectModule& module, ADrawContext& context, const EffectInstance& instance) {
    const RenderStates& states = context.VirtualDevice()->CurrentStates();

    VariantKey key;
    // A parameter takes part in the key if it has a Macro and differs from its default; the mask
    // drops the rest, which would otherwise multiply variants that compile alike.
    key.mSwitches = instance.Values().NonDefaultSlots() & module.SwitchMask();
    key.mClipPlanes = static_cast<uint8_t>(EnabledClipPlanes(context));
    key.mFrontsOnly = module.IsLit() && states.rasterizer.cullMode == ECull::Back && !context.DrawsBothSides();
    key.mOverrideColor = HasOverrideColor(context);
    key.mAlphaTest = states.alphaTest.enabled;
    key.mFlatColors = !states.rasterizer.colorInterpolationEnable;
    key.mDepthPeeling =
        context.DepthPeelingTexture() && context.ActiveGraphicScheme()->OITMode() == EOITMode::DepthPeeling;
    // Multiplying by an identity or subtracting a priority of zero would change no value: such variants leave it out.
    key.mTranslatedOnly = IsTranslation(context.WorldMatrix());
    key.mNoDepthPriority = context.Priority() == 0;

    // Beyond filling the key, this brings mLighting up to date for Bind, which reads its lights,
    // shadows and revision. Unlit effects skip the work.
    if (module.IsLit()) key.mLighting = mLighting.Update(context);
    if (const IRenderGeom* geometry = context.Geometry()) {
        if (const AVertexFormat* records = geometry->InstanceFormat())
            key.SetInstancing(*records, instance.InstancedFlag());
        static const uint32_t normals = AVertexFormat::ShaderInputOf(EVertexFieldUsage::Normal);
        const AVertexFormat* vertices = module.IsLit() ? geometry->VertexFormat() : nullptr;
        key.mMeshNormals = vertices && (vertices->ShaderInputs() & normals) != 0;
    }
    return key;
}

const EffectVariant& EffectBinder::VariantFor(const EffectModule& module, AVirtualDevice& device,
                                              const VariantKey& key) {
    // The keys alone are compared, so a binder must stay with one module and one device. The
    // module takes its lock the first time a key is met here; after that the stored pointer
    // answers.
    const auto known = std::ranges::find(mKnownVariants, key, &EffectVariant::mKey);
    return known != mKnownVariants.end() ? **known : *mKnownVariants.emplace_back(&module.Variant(device, key));
}

bool EffectBinder::Select(const EffectModule& module, ADrawContext& context, const EffectInstance& instance) {
    const VariantKey key = KeyFor(module, context, instance);
    if (!mVariant || mVariant->mKey != key) mVariant = &VariantFor(module, *context.VirtualDevice(), key);

    mValues = &instance.Values();
    // A variant that failed to compile is kept without passes, so it gives false again here and is
    // not compiled anew.
    return !mVariant->mPasses.empty();
}

void EffectBinder::Bind(ADrawContext& context, unsigned pass) const {
    // Select sets the variant and the values together, so testing the values covers a call before
    // the first Select as well as one after Deselect.
    if (!mValues || pass >= mVariant->mPasses.size()) return;

    const CompiledPass& compiled = mVariant->mPasses[pass];
    AVirtualDevice& device = *context.VirtualDevice();
    // SetUniform takes an index and no program, so the pass's program has to be current first.
    device.SetProgram(compiled.mProgram, mVariant->mKey.mClipPlanes);

    const BoundPass now{&compiled, &device, 0, context.ViewStamp(), mLighting.Revision()};
    // All three must match: another pass has its own uniforms, another device its own state, and a
    // moved epoch means that the values may have been overwritten.
    const bool kept = mBound.pass == now.pass && mBound.device == now.device && mBound.epoch == device.UniformEpoch();
    const bool viewKept = kept && mBound.view == now.view;
    const bool lightingKept = kept && mBound.lighting == now.lighting;
    for (const UniformBinding& binding : compiled.mUniforms) {
        const EUniformFollows follows = binding.mFollows;
        if ((follows == EUniformFollows::View && viewKept) || (follows == EUniformFollows::Lighting && lightingKept))
            continue;
        // The sources of every draw, handed over here: the general switch costs each call a frame of its own.
        switch (binding.mSource) {
        case EValueSource::Parameter:
            device.SetUniform(binding.mUniform, mValues->Data(binding.mParameter), binding.mBytes);
            break;
        case EValueSource::World: {
            const mat4f& world = context.WorldMatrix();
            device.SetUniform(binding.mUniform, &world, std::min<size_t>(sizeof world, binding.mBytes));
            break;
        }
        case EValueSource::WorldViewProjection: {
            const mat4f transform = context.WorldViewProjMatrix();
            device.SetUniform(binding.mUniform, &transform, std::min<size_t>(sizeof transform, binding.mBytes));
            break;
        }
        case EValueSource::AmbientReflection: SetAmbientReflection(device, binding); break;
        case EValueSource::DiffuseReflection: SetDiffuseReflection(device, binding); break;
        default: SetUniform(context, binding);
        }
    }
    mBound = now;
    // Read again after the loop, so that any change made by this pass's own calls is not mistaken
    // for a foreign one at the next Bind.
    mBound.epoch = device.UniformEpoch();

    for (const TextureBinding& binding : compiled.mTextures)
        SetTexture(context, binding);
}

void EffectBinder::SetUniform(const ADrawContext& context, const UniformBinding& binding) const {
    AVirtualDevice& device = *context.VirtualDevice();
    const auto setBytes = [&](const void* value, size_t bytes) {
        device.SetUniform(binding.mUniform, value, std::min<size_t>(bytes, binding.mBytes));
    };
    const auto set = [&](const auto& value) { setBytes(&value, sizeof value); };
    const auto setMatrix = [&](const mat4f& matrix) { set(matrix); };
    const AlphaTestDesc& alphaTest = device.AlphaTest();

    using enum EValueSource;
    switch (binding.mSource) {
    case Parameter: return setBytes(mValues->Data(binding.mParameter), binding.mBytes);
    case World: return setMatrix(context.WorldMatrix());
    // The full inverse, translation and scale included, where NormalMatrix is right up to a
    // positive factor.
    case WorldInverseTranspose: return setMatrix(Transposed(Inverse<float>(context.WorldMatrix())));
    case EValueSource::NormalMatrix: return setMatrix(NormalMatrixOf(context.WorldMatrix()));
    case WorldView: return setMatrix(ADevMatrix::Multiply(context.WorldMatrix(), *context.ViewMatrix()));
    case WorldViewProjection: return setMatrix(context.WorldViewProjMatrix());
    case View: return setMatrix(*context.ViewMatrix());
    case ViewInverse: return setMatrix(*context.InverseViewMatrix());
    case Projection: return setMatrix(*context.ProjMatrix());
    case ViewProjection: return setMatrix(*context.ViewProjMatrix());
    case ViewProjectionInverse: return setMatrix(*context.InverseViewProjMatrix());
    case Eye: return set(EyeOf(context));
    case ViewDirection: return set(context.ViewDirection());
    case ViewportPixelSize: return set(vec2f(context.ViewportSize()));
    case TileTransform: return set(context.TileTransform());
    case Time: return set(static_cast<float>(context.Time()));
    // Priority 3 gives 3/1048576, about 0.0000029 of clip depth.
    case DepthPriority: return set(static_cast<float>(context.Priority()) * kDepthPriorityStep);
    // Each evaluation takes a fresh depth, so two passes that use it in one draw differ. Its
    // uniform follows the draw and is therefore not skipped.
    case DrawOrderZ: return set(device.Cache<DrawOrder>().NextDepth());
    case OverrideColor: return set(HasOverrideColor(context) ? *context.OverrideColor() : kNoOverrideColor);
    case ClippingPlanes: return set(ClipPlanes(context));
    case ClippingPlaneCount: return set(EnabledClipPlanes(context));
    // A disabled test is sent as Always, which lets the shader compare without asking whether the
    // test is on.
    case AlphaTestFunction: return set(static_cast<int>(alphaTest.enabled ? alphaTest.function : ECompare::Always));
    case AlphaTestReference: return set(alphaTest.reference);
    case TextureTransform: return setMatrix(TransformOf(mValues->AsTexture(binding.mParameter)));
    case AmbientLight: return set(mLighting.Ambient());
    case AmbientReflection: return SetAmbientReflection(device, binding);
    case DiffuseReflection: return SetDiffuseReflection(device, binding);
    case Lights: return setBytes(mLighting.Lights().data(), mLighting.Lights().size_bytes());
    case Shadows: return set(mLighting.ShadowMatrices());
    case Environment: return set(mLighting.Environment().mVectors);
    case ShadowMap:
    case EnvironmentMap:
    case DepthPeelingTexture: return;
    }
}

void EffectBinder::SetAmbientReflection(AVirtualDevice& device, const UniformBinding& binding) const {
    // Without a colour to reflect, the light itself.
    vec3f reflected = mLighting.Ambient();
    if (binding.mParameter >= 0) {
        vec3f reflectance;
        // Copies three floats from the slot: the parameter must hold at least that many, and a
        // fourth, such as alpha, is left out.
        std::memcpy(&reflectance, mValues->Data(binding.mParameter), sizeof reflectance);
        reflected = mLighting.Ambient() * reflectance;
    }
    device.SetUniform(binding.mUniform, &reflected, std::min<size_t>(sizeof reflected, binding.mBytes));
}

void EffectBinder::SetDiffuseReflection(AVirtualDevice& device, const UniformBinding& binding) const {
    // Without a colour to reflect, the lights' own colours.
    vec3f reflectance(1, 1, 1);
    if (binding.mParameter >= 0) std::memcpy(&reflectance, mValues->Data(binding.mParameter), sizeof reflectance);

    // Filled only as far as there are lights: this is on the path of every draw.
    std::array<float, 3 * SceneLighting::kMaxLights> reflected; // NOLINT(cppcoreguidelines-pro-type-member-init)
    const std::span<const vec4f> lights = mLighting.Lights();
    const size_t count = std::min<size_t>(lights.size() / SceneLighting::kVectorsPerLight, SceneLighting::kMaxLights);
    for (size_t light = 0; light < count; ++light) {
        const vec4f& color = lights[light * SceneLighting::kVectorsPerLight + kLightColorVector];
        reflected[3 * light] = color.x * reflectance.x;
        reflected[3 * light + 1] = color.y * reflectance.y;
        reflected[3 * light + 2] = color.z * reflectance.z;
    }
    // Three floats per light without padding: two lights send 24 bytes. The part of the array past
    // the last light is unset and stays here.
    device.SetUniform(binding.mUniform, reflected.data(), std::min<size_t>(count * sizeof(vec3f), binding.mBytes));
}

void EffectBinder::SetTexture(const ADrawContext& context, const TextureBinding& binding) const {
    const auto set = [&](const TextureInstance* texture, const SamplerDesc& sampler) {
        const IBaseRaster* raster = RasterOf(texture);
        // Without a texture the unit is set to null, so it does not keep what an earlier draw put
        // there.
        context.VirtualDevice()->SetTexture(binding.mUnit, raster ? raster->Storage() : nullptr, sampler);
    };

    switch (binding.mSource) {
    case EValueSource::Parameter: return set(mValues->AsTexture(binding.mIndex), ChooseSampler(binding, *mValues));
    case EValueSource::ShadowMap: return set(mLighting.ShadowMap(binding.mIndex), Clamped(ETextureFilter::Point));
    case EValueSource::EnvironmentMap: {
        // The comparison serves as the index: 1 for the glossy map, 0 for the other.
        const auto& map = mLighting.Environment().mMaps[binding.mIndex == EnvironmentLighting::GlossyMap];
        return set(map.mTexture.Get(), map.mSampler);
    }
    default: return set(context.DepthPeelingTexture(), Clamped(ETextureFilter::Point));
    }
}

} // namespace QEL::Devices
