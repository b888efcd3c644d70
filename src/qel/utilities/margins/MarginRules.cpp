/*
 * Works out how much margin a pass needs from the margins of its sources and, for some passes,
 * from a width or a blur amount. One static table pairs each pass name with its image names, its
 * scalars and one of the small margin functions. Those functions read scalars by position, so
 * their order in a row matters. `MarginRuleOf` finds a row by class name through a map built from
 * the table on first use.
 */
#include <qel/utilities/margins/MarginFragment.h>

#include <cmath>
#include <string>
#include <unordered_map>

namespace QEL::Utilities {

namespace {

using Inputs = const MarginFragment&;

vec2f Both(float pixels) {
    return {pixels, pixels};
}

/// The pass reads this many pixels around its own. Unlike the other rules, these never go below zero.
template <int Reach>
vec2f Bypass(Inputs inputs) {
    return inputs.MaxSourceMargin() + Both(Reach);
}

// Adds a fixed reach to the largest margin of the inputs: when that is 12, `Largest<7>` gives 19
// and `Largest<0>` passes 12 on.
template <int Reach>
vec2f Largest(Inputs inputs) {
    return inputs.Max() + Both(Reach);
}

// The number is a floor, not an addition: with `AtLeast<20>` a margin of 12 becomes 20, while 30
// stays 30.
template <int Pixels>
vec2f AtLeast(Inputs inputs) {
    return Max(Both(Pixels), inputs.Max());
}

// Adds the inputs' margins up where `Largest` takes the biggest, then one pixel more: margins of 3
// and 4 give 8.
vec2f SumPlusOne(Inputs inputs) {
    return inputs.Sum() + Both(1);
}

// In these the first scalar is a width, a radius or an amount of blur.

vec2f WithWidth(Inputs inputs) {
    return inputs.Max() + Both(inputs.Scalar(0).AsFloat());
}

vec2f WithWholeWidth(Inputs inputs) {
    return inputs.Max() + Both(float(inputs.Scalar(0).AsInt()));
}

// Worked out in floating point and not rounded: a width of 5 adds 3, and one of 4 adds 2.5.
vec2f WithHalfWidth(Inputs inputs) {
    return inputs.Max() + Both((inputs.Scalar(0).AsFloat() + 1) / 2);
}

vec2f AtLeastWidth(Inputs inputs) {
    return Max(inputs.Max(), Both(inputs.Scalar(0).AsFloat()));
}

/// The pass reaches the whole pixels that its disc touches, and a tile keeps only the whole pixels of a margin. What it
/// reads must itself be right that far out, so its reach comes on top of its source's margin.
vec2f OfDilation(Inputs inputs) {
    const float radius = inputs.Scalar(0).AsFloat();
    // Zero, negative and NaN radii all fail the comparison and add nothing. A radius of 2.3 on a
    // source margin of 4 gives 7.
    return inputs.MaxSourceMargin() + Both(radius > 0 ? std::ceil(radius) : 0.0f);
}

vec2f OfBicolorDilation(Inputs inputs) {
    return Max(inputs.MaxSourceMargin(), Both(std::ceil(inputs.Scalar(0).AsFloat())));
}

vec2f OfAmbientOcclusion(Inputs inputs) {
    return Max(inputs.Max(), Both(inputs.Scalar(0).AsFloat() + 1));
}

/// The blur is made on a picture that is 16 times smaller, or with the fourth level 32 times.
vec2f OfBloom(Inputs inputs) {
    // One pixel of the small picture covers this many of the full one, so a radius of 3 needs 48,
    // or 96 with the flag set.
    const float reduction = inputs.Scalar(1).AsBool() ? 32 : 16;
    return Max(inputs.Max(), Both(inputs.Scalar(0).AsFloat() * reduction));
}

// Scalar 0 is the switch and scalar 1 the amount, as in the pass's table row. Switched off, the
// amount is ignored and the inputs' margin goes through unchanged.
vec2f OfSoftShadows(Inputs inputs) {
    const bool softens = inputs.Scalar(0).AsBool();
    return inputs.Max() + Both(softens ? inputs.Scalar(1).AsFloat() : 0);
}

// The length is deduced, so a name list can grow without a change to its row. The views borrow
// their characters, so each entry must be a null-terminated string that outlives the rules. C++
// has no empty arrays, so passes without images write `{}` instead.
template <std::size_t N>
std::vector<std::wstring_view> ImagesOf(const wchar_t* const (&table)[N]) {
    return {std::begin(table), std::end(table)};
}

} // namespace

// The table is built on the first call and lives until the program ends, so the span, and the
// pointers that `MarginRuleOf` keeps into it, stay valid. A row whose margin function reads
// `Scalar(0)` or `Scalar(1)` must list those scalars in that order.
std::span<const MarginRule> MarginRules() {
    using enum EParameterType;

    // Stored graphs use these names, odd ones included.
    // clang-format off
    static const MarginRule sRules[] = {
        {.pass = "VE_Blur", .images = {L"Source"}, .margin = WithHalfWidth,
         .scalars = {{"Size", Float}},
         .scalarsComeFirst = true, .imagesStartUnset = true, .className = "VEBlurMarginFragment"},
        {.pass = "VE_SSAOFragment", .images = {L"sceneBuffer"}, .margin = OfAmbientOcclusion,
         .scalars = {{"BlurAmount", Int, 3}}, .scalarsComeFirst = true},
        {.pass = "VE_Bloom", .images = {L"input"}, .margin = OfBloom,
         .scalars = {{"gaussBlurRadiusBloom", Int, 3}, {"level4Bloom", Bool, 0}}, .scalarsComeFirst = true},
        {.pass = "VE_GaussianBlurPass", .images = {L"input"}, .margin = AtLeastWidth,
         .scalars = {{"gaussBlurRadius", Int}},
         .scalarsComeFirst = true, .imagesStartUnset = true},
        {"VE_SoftShadows_Render", {L"previousScript", L"ShadowMap"}, SumPlusOne},
        {"VE_SoftShadows_Map", {L"previousScript"}, OfSoftShadows, {{"SoftenFlag", Bool}, {"Softness", Int}}},
        {"VE_ItemBufferRender", {L"ItemBuffer"}, SumPlusOne},
        {"NPR_SilhouettePostPass", {L"objid", L"depth"}, SumPlusOne},
        {"NPR_SilhouetteOnlyPostPass", {L"objid"}, SumPlusOne},
        {"NPR_NormalDepthChangesPass", {L"depth"}, SumPlusOne},
        {"NPR_NormalDepthMaxFilterPass", {L"depthGradients"}, SumPlusOne},
        {"NPR_ScharrEdgePostPass", ImagesOf(gNPR_ScharrEdgePostPass), Bypass<1>},
        {"NPR_EdgeComposite", {L"edge", L"silhouette", L"zhalo", L"scene"}, Largest<0>},
        {"NPR_PosterizePostPass", {L"input"}, Largest<0>},
        {"NPR_BlurPostPass", {L"input"}, WithWidth, {{"blurWidth", Float}}},
        {"NPR_FastBlurPostProcessPass", {L"offScreenBufferA", L"offScreenBufferB", L"previousLayer", L"input"}, Largest<7>},
        {"NPR_PencilWigglePostPass", {L"fill", L"edge"}, AtLeast<20>},
        {"NPR_MonochromePostPass", {L"scene"}, Largest<0>},
        {"NPR_ModifyHSVPass", {L"scene"}, Largest<0>},
        {"NPR_ZHaloPostPass", {L"objid", L"depth", L"silID"}, WithHalfWidth, {{"haloWidth", Float}}},
        {"NPR_MLAAPass", {L"source"}, AtLeast<20>},
        {.pass = "NPR_MLAABWPass", .images = {L"source"}, .margin = AtLeast<20>,
         .copyOf = "NPR_MLAAPass"},
        {.pass = "NPR_FinalFragment", .images = {L"scene"}, .margin = Largest<0>,
         .copyOf = "NPR_MonochromePostPass"},
        {"NPR_NormalDepthIDPass", {L"idtarget", L"normtarget", L"perspdepthtarget"}, Largest<0>},
        {"NPR_FaceMaskPass", {}, Bypass<0>},
        {"NPR_LineMaskPass", {}, Bypass<0>},
        {"NPR_GeometryMaskHaloPass", {L"mask", L"lines"}, WithWholeWidth, {{"haloWidth", Int, 2}}},
        {"NPR_ObjectHaloPass", {L"objid", L"depth"}, WithWholeWidth, {{"haloWidth", Float}}},
        {"NPR_SelectionCompositePass", {L"mask", L"halo", L"lines", L"glow"}, Largest<0>},
        {"NPR_DownSampleToBlackWhitePass", ImagesOf(gNPR_DownSampleToBlackWhitePass), Bypass<1>},
        {"NPR_DepthIdPass", ImagesOf(gNPR_DepthIdPass), Bypass<0>},
        {"NPR_RGBtoHSVPass", ImagesOf(gNPR_RGBtoHSVPass), Bypass<0>},
        {"NPR_HSVtoRGBPass", ImagesOf(gNPR_HSVtoRGBPass), Bypass<0>},
        {"NPR_PosterizeHSVPostPass", ImagesOf(gNPR_PosterizeHSVPostPass), Bypass<0>},
        {"NPR_ContrastEnhance", ImagesOf(gNPR_ContrastEnhancePass), Bypass<0>},
        {"NPR_InkCelShadePass", ImagesOf(gNPR_InkCelShadePass), Bypass<0>},
        {"NPR_GraphitePass", ImagesOf(gNPR_GraphitePass), Bypass<0>},
        {"NPR_ColorPencilPass", ImagesOf(gNPR_ColorPencilPass), Bypass<0>},
        {"NPR_ColorPencilGrayPass", ImagesOf(gNPR_ColorPencilGrayPass), Bypass<0>},
        {"NPR_ColorPencilBlendPass", ImagesOf(gNPR_ColorPencilBlendPass), Bypass<0>},
        {"NPR_DilationIdPass", ImagesOf(gNPR_DilationIdPass), Bypass<0>},
        {"NPR_Dilation", ImagesOf(gNPR_Dilation), OfDilation, {{"dilateRadius", Float, 1}}},
        {"NPR_BicolorDilationPass", ImagesOf(gNPR_BicolorDilationPass), OfBicolorDilation, {{"linesWidth", Int, 1}}},
        {"VE_ItemBufferGeomRender", ImagesOf(gVE_ItemBufferGeomRender), Bypass<0>},
        {"NPR_StrokePass", ImagesOf(gNPR_StrokePass), Bypass<0>},
        {"VE_Blend", ImagesOf(gVE_Blend), Bypass<0>},
        {"VE_DownsamplePass", ImagesOf(gVE_DownsamplePass), Bypass<1>},
        {"VE_BrightPass", ImagesOf(gVE_BrightPass), Bypass<0>},
        {"VE_Gradient", {}, Bypass<0>},
        {"VE_LogToneMapping", ImagesOf(gVE_LogToneMapping), Bypass<0>},
        {"VE_PhotographicToneMapping", ImagesOf(gVE_LogToneMapping), Bypass<0>},
        {"VE_SharpShadowMap", ImagesOf(gVE_SharpShadowMap), Bypass<0>},
        {"VE_NormalDepth32", {}, Bypass<0>},
        {"VE_SkyBox", {}, Bypass<0>},
        {"VE_ClearFragment", {}, Bypass<0>},
        {"VE_DepthStencil", {}, Bypass<0>},
        {"VE_PointLighting", {}, Bypass<0>},
        {"VE_Draw3DFragment", {}, Bypass<0>},
        {"VE_WeightedAverageFragment", {}, Bypass<0>},
        {"VE_DepthPeelingFragment", {}, Bypass<0>},
        {"VE_SimpleRender", {}, Bypass<0>},
        {"VE_PhysicalSkyEffect", {}, Bypass<0>},
        {"VE_PhysicalSky", {}, Bypass<0>},
        {"VE_DOFCOC", {}, Bypass<0>},
        {"VE_DOFDownsampleScene", ImagesOf(gVE_DOFDownsampleScene), Bypass<0>},
        {"VE_DOFMediumBlur", ImagesOf(gVE_DOFMediumBlur), Bypass<1>},
        {"VE_DOFMaxBlur", ImagesOf(gVE_DOFMaxBlur), Bypass<2>},
        {"VE_DOFDepthBlur", ImagesOf(gVE_DOFDepthBlur), Bypass<3>},
        {"VE_DOFBlendSimple", ImagesOf(gVE_DOFBlendSimple), Bypass<1>},
        {"VE_DOFBlendComplex", ImagesOf(gVE_DOFBlendComplex), Bypass<2>},
        {"VE_DOFDownsampleDepthCOC", ImagesOf(gVE_DOFDownsampleDepthCOC), Bypass<0>},
    };
    // clang-format on
    return sRules;
}

// The class name is the row's own `className` if it has one, as with "VEBlurMarginFragment", and
// otherwise the pass name with a suffix, as in "VE_BloomMarginFragment". The answer refers to
// static data, so it may be kept.
const MarginRule& MarginRuleOf(std::string_view className) {
    static constexpr std::string_view kClassSuffix = "MarginFragment";
    static const std::unordered_map<std::string_view, const MarginRule*> sByClass = [] {
        std::unordered_map<std::string_view, const MarginRule*> rules;
        // The map's keys only view their characters, so the joined names must live as long as the
        // map does.
        static std::vector<std::string> sDefaultNames;
        // Room for one name per rule is enough, as each adds at most one. Growing the vector would
        // move the strings, and a short one that holds its characters inside itself would leave
        // its key dangling.
        sDefaultNames.reserve(MarginRules().size());
        for (const MarginRule& rule : MarginRules()) {
            const std::string_view name = rule.className
                                              ? std::string_view(rule.className)
                                              : sDefaultNames.emplace_back(std::string(rule.pass).append(kClassSuffix));
            // If two rows came to the same class name, the later would replace the earlier.
            rules[name] = &rule;
        }
        return rules;
    }();
    // Answers for a class name without a row. Its null `pass` tells it from the table's rows,
    // which all have a name.
    static const MarginRule sEmpty{.pass = nullptr, .images = {}, .margin = Bypass<0>};

    const auto found = sByClass.find(className);
    return found == sByClass.end() ? sEmpty : *found->second;
}

} // namespace QEL::Utilities
