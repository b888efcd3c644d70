/*
 * Prepares, runs and cleans up the generation of the maps, while the draws themselves are methods
 * defined elsewhere. Run saves the device's state, then Init reads the inputs into mLayout and
 * mShininess, gathers effects and targets in mWork and unfolds the cube, and Generate convolves
 * and fills the outputs. The settings must be read first, because target sizes, batch size and
 * cache keys derive from them. mWork is emptied when Run ends, whether it succeeded or not, while
 * the layout and the exponents stay for ComputeKey.
 */
#include <qel/effects/ibl/IBLImageGeneratorFragment.h>

#include <qel/effects/NamedFactoryObjects.h>
#include <qel/effects/ibl/ImagePassHelpers.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/ScopedDeviceState.h>
#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/textures/SamplerStateCache.h>
#include <qel/platform/devices/textures/TextureCache.h>
#include <qel/scripting/ScriptInterpreter.h>

#include <algorithm>
#include <bit>

namespace QEL::Graphics {
namespace {

// Each step of EDimensions doubles both sides, from 128 by 64 up to 1024 by 512.
constexpr vec2i kSmallestMap{128, 64};
/// Each pixel of a tile weighs this many texels of the environment, as in IBLConvolutionPhong.fx.
constexpr vec2i kTexelsPerPixel{4, 2};

// Wrapping lets a filtered lookup cross the seam where the last column of a latitude-longitude map
// meets the first.
ASamplerState* TrilinearWrap(AVirtualDevice& device) {
    return device.Samplers().Acquire(ETextureFilter::Trilinear, ETextureAddress::Wrap);
}

// Clears `values` before checking, so a rejected call leaves them empty. The negated condition
// also rejects NaN, and count > 1 keeps the callers' division by count - 1 away from zero.
template <class ValueAt>
bool FillLevels(float min, float max, int count, std::vector<float>& values, const ValueAt& valueAt) {
    values.clear();
    if (!(min >= 0 && max > min && count > 1)) return false;

    for (int level = 0; level < count; ++level)
        values.push_back(valueAt(static_cast<float>(level)));
    return true;
}

} // namespace

// For 128 by 64, a tile is 4 * 1024 / 128 = 32 by 2 * 1024 / 64 = 32, which gives 4 by 2 blocks.
// Halving 1024 down to 32 passes through bit_width(1024 / 32) = 6 targets. The initialisers build
// on each other, so the members must stay declared in this order.
IBLImageGeneratorFragment::Layout::Layout(EDimensions dimension)
    : mSize(kSmallestMap * (1 << static_cast<int>(dimension))),
      mTiles(kTexelsPerPixel * kConvolutionSide / mSize),
      mBlocks(mSize / mTiles),
      mChainLength(std::bit_width(static_cast<unsigned>(kConvolutionSide / mTiles.y))),
      mSharpestExponent(static_cast<float>(mSize.y * mSize.y) / 4) {}

// The names and types must match the lookups in Init, ReadSettings and the Save methods, which use
// the found parameter without a null check. The defaults give the exponents 1, 2, 4 and so on up
// to 128 on a 128 by 64 map.
IBLImageGeneratorFragment::IBLImageGeneratorFragment() {
    const auto described = [](AParameter* parameter, const wchar_t* text) {
        parameter->Description(Intern(text));
        return parameter;
    };

    using enum EParameterType;
    Name("IBLImageGeneratorFragment"_id);
    described(AddInput("Cube"_id, TextureCube), L"Input sharp texture parameter.");
    described(AddInput("MinShininess"_id, Float), L"Min shininess parameter.")->AsFloat(1);
    described(AddInput("MaxShininess"_id, Float), L"Max shininess parameter.")->AsFloat(128);
    described(AddInput("ShininessCount"_id, Int), L"Number of shininess parameter.")->AsInt(8);
    described(AddInput("UseMRT"_id, Bool), L"Whether to use MRT accelerate the rendering of IBL maps.")->AsBool(true);
    described(AddInput("Dimension"_id, Int), L"The dimension of the output Lat-Long IBL maps.")->AsInt(0);
    described(AddOutput("DiffuseMap"_id, Texture2), L"Output diffuse lat-long texture parameter.");
    described(AddOutput("GlossyVolumeMap"_id, Texture3), L"Output glossy lat-long volume texture parameter.");
}

bool IBLImageGeneratorFragment::Run(AnyPointer context) {
    const auto* interpreter = context.As<ScriptInterpreter>();
    if (!interpreter) return false;

    AVirtualDevice& device = interpreter->VirtualDevice();
    // Declared before the two scopes below so that it is destroyed after them: the working targets
    // go back to the cache only once the device has its earlier targets again. It also covers a
    // failing Init or Generate.
    const ScopeGuard release([this] { ReleaseTargets(); });
    const ScopedTargets restoreTargets(device);
    const ScopedStates restoreStates(device);

    // The passes are full-screen quads that must overwrite their target, whatever depth test was
    // set before.
    RenderStates plain;
    plain.depthStencil.depthEnable = false;
    plain.depthStencil.depthWriteEnable = false;
    device.CurrentStates(plain);

    return Init(interpreter->DrawContext()) && Generate(interpreter->DrawContext());
}

bool IBLImageGeneratorFragment::Init(ADrawContext& context) {
    auto* cube = FindInputFromName("Cube"_id)->AsObject<TextureInstance>();
    if (!ReadSettings() || !cube || !cube->TheTexture()) return false;

    AVirtualDevice& device = *context.VirtualDevice();
    // Changes the caller's own texture instance. It must precede the draw, since
    // SetEffectTextureSampler takes the sampler from the instance.
    cube->SamplerState(TrilinearWrap(device));
    if (!AcquireEffects(device) || !CreateTargets(device)) return false;

    mWork.mDirections = AcquireDirectionLookup(device);
    return mWork.mDirections && GenerateLatLongFromCube(context, *cube);
}

bool IBLImageGeneratorFragment::ReadSettings() {
    const float min = FindInputFromName("MinShininess"_id)->AsFloat();
    const float max = FindInputFromName("MaxShininess"_id)->AsFloat();
    const int count = FindInputFromName("ShininessCount"_id)->AsInt();
    const auto dimension = static_cast<EDimensions>(FindInputFromName("Dimension"_id)->AsInt());
    // Written as a negation so that NaN fails too. The range of `dimension` is checked before
    // Layout uses it as a shift count.
    if (!(min >= 1) || dimension < EDimensions::Size128x64 || dimension > EDimensions::Size1024x512) return false;

    mLayout = Layout(dimension);
    mUseMRT = FindInputFromName("UseMRT"_id)->AsBool();
    // If the exponents are rejected here, the layout has already changed and mShininess is empty.
    return CalcLogarithmicShininessValues(min, max, count, mShininess);
}

// Loads the three effects that do not depend on the batch. The convolution effect is left to
// ConvolveBatch, because its target count varies.
bool IBLImageGeneratorFragment::AcquireEffects(AVirtualDevice& device) {
    const auto load = [&device](std::wstring_view name, AutoPtr<EffectInstance>& instance) {
        if (const AutoPtr<ARenderEffect> effect = AcquireEffect(device, name, {})) instance = effect->NewInstance();
        return instance != nullptr;
    };
    return load(L"CubeToLatLong", mWork.mLatLongEffect) && load(L"SumPixelValues", mWork.mSumEffect) &&
           load(L"IBLCopyResult", mWork.mCopyEffect);
}

// A target that could not be acquired is still appended, as null, which is why ReleaseTargets
// tests each entry.
bool IBLImageGeneratorFragment::AppendTarget(AVirtualDevice& device, const vec2i& size, Targets& targets) {
    return targets.emplace_back(device.Targets().AcquireTarget(size.x, size.y, kMapFormat)) != nullptr;
}

bool IBLImageGeneratorFragment::CreateTargets(AVirtualDevice& device) {
    mWork.mLatLong = device.Targets().AcquireTarget(mLayout.mSize.x, mLayout.mSize.y, kMapFormat);
    if (!mWork.mLatLong) return false;

    constexpr vec2i kLargest(Layout::kConvolutionSide, Layout::kConvolutionSide);
    // Square targets of 1024, 512, 256 and so on. For 128 by 64 maps the sixth and last has a side
    // of 32.
    for (int step = 0; step < mLayout.mChainLength; ++step)
        if (!AppendTarget(device, kLargest / (1 << step), mWork.mChain)) return false;

    // Shares the largest chain target, so a batch of one level needs no further target and a batch
    // of four needs three more.
    mWork.mConvolutions = {mWork.mChain.front()};
    for (int extra = 1; extra < BatchSize(); ++extra)
        if (!AppendTarget(device, kLargest, mWork.mConvolutions)) return false;
    return true;
}

// Leaves mWork empty for the next run, which matters because the target lists are filled by
// appending and read by index from 0.
void IBLImageGeneratorFragment::ReleaseTargets() {
    // The cache hands a target out again only when nothing refers to it, so the effects go too.
    const Workspace work = std::exchange(mWork, {});
    if (work.mLatLong) work.mLatLong->ReleaseToCache();
    for (const Targets* targets : {&work.mChain, &work.mConvolutions, &work.mLevels})
        for (const AutoPtr<ATarget>& target : *targets)
            if (target) target->ReleaseToCache();
}

// The order of `kinds` must follow the values of EKeyType. For a 128 by 64 map with the exponents
// 1 and 128, the glossy key is "IBLGeneration_Glossy_128_64_2_1.000000_128.000000".
KString IBLImageGeneratorFragment::ComputeKey(EKeyType type) const {
    const wchar_t* const kinds[] = {L"_Diffuse", L"_Glossy", L"_UVtoDirLookup"};
    KString key = KString(L"IBLGeneration") + kinds[static_cast<int>(type)];
    const auto append = [&key](auto number) { key += L"_" + std::to_wstring(number); };

    append(mLayout.mSize.x);
    append(mLayout.mSize.y);
    if (type == EKeyType::Glossy) {
        append(LevelCount());
        std::ranges::for_each(mShininess, append);
    }
    return key;
}

// The directions depend on the map size alone, so a texture cached by an earlier run serves any
// exponents. Returns null when it is neither found nor created.
AutoPtr<TextureInstance> IBLImageGeneratorFragment::AcquireDirectionLookup(AVirtualDevice& device) const {
    AutoPtr<ARenderTexture> texture = device.Textures().Find(Intern(ComputeKey(EKeyType::DirectionLookup)));
    if (!texture) texture = GenerateDirectionLookupTexture(device);
    return texture ? Make<TextureInstance>(texture, TrilinearWrap(device)) : nullptr;
}

// Stores a unit direction in xyz and the texel's solid angle in w, row by row. Row 0 points
// straight up along +y. On a 128 by 64 map, row 32 lies on the horizon, where column 0 points
// along -z and column 32 along -x.
AutoPtr<ASimpleTexture> IBLImageGeneratorFragment::GenerateDirectionLookupTexture(AVirtualDevice& device) const {
    const vec2i size = mLayout.mSize;
    const float rowAngle = static_cast<float>(kPi<double> / size.y);
    const float columnAngle = static_cast<float>(2 * kPi<double> / size.x);

    std::vector<vec4f> texels;
    for (int y = 0; y < size.y; ++y) {
        const float polar = static_cast<float>(y) * rowAngle;
        // The exact area of the texel on the unit sphere. At 128 by 64 it grows from about 0.00006
        // in row 0 to 0.0024 at the horizon, and over the whole map it adds up to 4 pi.
        const float solidAngle = (std::cos(polar) - std::cos(polar + rowAngle)) * columnAngle;
        for (int x = 0; x < size.x; ++x) {
            const float azimuth = static_cast<float>(x) * columnAngle;
            texels.emplace_back(-std::sin(azimuth) * std::sin(polar), std::cos(polar),
                                -std::cos(azimuth) * std::sin(polar), solidAngle);
        }
    }

    AutoPtr<ASimpleTexture> texture;
    device.Textures().Acquire(ComputeKey(EKeyType::DirectionLookup),
                              {.width = size.x, .height = size.y, .format = EFormat::R32G32B32A32Float}, texels.data(),
                              EResizeMethod::Pad, texture);
    return texture;
}

bool IBLImageGeneratorFragment::CreateOutputs(AVirtualDevice& device) {
    const auto create = [&](EBitmapType type, int depth, AutoPtr<ASimpleTexture>& texture) {
        const TextureAttribute attribute{
            .width = mLayout.mSize.x, .height = mLayout.mSize.y, .depth = depth, .format = kMapFormat, .type = type};
        device.Textures().Acquire(attribute, nullptr, EResizeMethod::Scale, texture);
        // One that was shrunk to suit the device has no room for the levels.
        return texture && texture->Dimension() == vec3i(attribute.width, attribute.height, depth);
    };

    // The glossy map is published before the diffuse one is attempted, so a failure there leaves
    // the new glossy map in its output and the diffuse output as it was.
    if (!create(EBitmapType::Volume, LevelCount(), mWork.mGlossy)) return false;
    SaveGlossyVolumeMapToOutput(device);
    if (!create(EBitmapType::Texture2D, 1, mWork.mDiffuse)) return false;
    SaveDiffuseMapToOutput(device);
    return true;
}

void IBLImageGeneratorFragment::SaveDiffuseMapToOutput(AVirtualDevice& device) {
    FindOutputFromName("DiffuseMap"_id)->AsObject(Make<TextureInstance>(mWork.mDiffuse, TrilinearWrap(device)));
}

void IBLImageGeneratorFragment::SaveGlossyVolumeMapToOutput(AVirtualDevice& device) {
    using enum ETextureAddress;
    // The third coordinate runs through the exponents and is clamped, so that the sharpest slice
    // does not blend with the broadest one.
    ASamplerState* sampler =
        device.Samplers().Acquire(ASamplerState(SamplerDesc{ETextureFilter::Trilinear, Wrap, Wrap, Clamp}));
    FindOutputFromName("GlossyVolumeMap"_id)->AsObject(Make<TextureInstance>(mWork.mGlossy, sampler));
}

// Steps evenly in log2. From 1 to 128 with 8 values the step is 7 / 7 = 1, which gives 1, 2, 4 and
// so on up to 128.
bool IBLImageGeneratorFragment::CalcLogarithmicShininessValues(float min, float max, int count,
                                                               std::vector<float>& values) {
    return FillLevels(min, max, count, values, [=](float level) {
        const float step = (std::log2(max) - std::log2(min)) / static_cast<float>(count - 1);
        return std::exp2(level * step + std::log2(min));
    });
}

// From 2 to 10 with 5 values this gives 2, 4, 6, 8 and 10.
bool IBLImageGeneratorFragment::CalcLinearShininessValues(float min, float max, int count, std::vector<float>& values) {
    return FillLevels(min, max, count, values,
                      [=](float level) { return min + level * (max - min) / static_cast<float>(count - 1); });
}

void IBLGenerationInitializer::InitializeAllFragments() {
    AddNamedPrototypeIfAbsent<IBLImageGeneratorFragment>();
}

} // namespace QEL::Graphics
