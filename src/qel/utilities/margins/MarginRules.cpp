#include <qel/utilities/margins/MarginFragment.h>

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

template <int Reach>
vec2f Largest(Inputs inputs) {
    return inputs.Max() + Both(Reach);
}

template <int Pixels>
vec2f AtLeast(Inputs inputs) {
    return Max(Both(Pixels), inputs.Max());
}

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

vec2f WithHalfWidth(Inputs inputs) {
    return inputs.Max() + Both((inputs.Scalar(0).AsFloat() + 1) / 2);
}

vec2f AtLeastWidth(Inputs inputs) {
    return Max(inputs.Max(), Both(inputs.Scalar(0).AsFloat()));
}

vec2f OfDilation(Inputs inputs) {
    return Max(inputs.MaxSourceMargin(), Both(inputs.Scalar(0).AsFloat()));
}

vec2f OfAmbientOcclusion(Inputs inputs) {
    return Max(inputs.Max(), Both(inputs.Scalar(0).AsFloat() + 1));
}

/// The blur is made on a picture that is 16 times smaller, or with the fourth level 32 times.
vec2f OfBloom(Inputs inputs) {
    const float reduction = inputs.Scalar(1).AsBool() ? 32 : 16;
    return Max(inputs.Max(), Both(inputs.Scalar(0).AsFloat() * reduction));
}

vec2f OfSoftShadows(Inputs inputs) {
    const bool softens = inputs.Scalar(0).AsBool();
    return inputs.Max() + Both(softens ? inputs.Scalar(1).AsFloat() : 0);
}

} // namespace

std::span<const MarginRule> MarginRules() {
    using enum EParameterType;

    // Stored graphs use these names, odd ones included.
    // clang-format off
    static const MarginRule sRules[] = {
        {.pass = "VE_Blur", .images = {"Source"}, .margin = WithHalfWidth,
         .scalars = {{"Size", Float}},
         .scalarsComeFirst = true, .imagesStartUnset = true, .className = "VEBlurMarginFragment"},
        {.pass = "VE_SSAOFragment", .images = {"sceneBuffer"}, .margin = OfAmbientOcclusion,
         .scalars = {{"BlurAmount", Int, 3}}, .scalarsComeFirst = true},
        {.pass = "VE_Bloom", .images = {"input"}, .margin = OfBloom,
         .scalars = {{"gaussBlurRadiusBloom", Int, 3}, {"level4Bloom", Bool, 0}}, .scalarsComeFirst = true},
        {.pass = "VE_GaussianBlurPass", .images = {"input"}, .margin = AtLeastWidth,
         .scalars = {{"gaussBlurRadius", Int}},
         .scalarsComeFirst = true, .imagesStartUnset = true},
        {"VE_SoftShadows_Render", {"previousScript", "ShadowMap"}, SumPlusOne},
        {"VE_SoftShadows_Map", {"previousScript"}, OfSoftShadows, {{"SoftenFlag", Bool}, {"Softness", Int}}},
        {"VE_ItemBufferRender", {"ItemBuffer"}, SumPlusOne},
        {"NPR_SilhouettePostPass", {"objid", "depth"}, SumPlusOne},
        {"NPR_SilhouetteOnlyPostPass", {"objid"}, SumPlusOne},
        {"NPR_NormalDepthChangesPass", {"depth"}, SumPlusOne},
        {"NPR_NormalDepthMaxFilterPass", {"depthGradients"}, SumPlusOne},
        {"NPR_ScharrEdgePostPass", {"normals", "depth"}, Bypass<1>},
        {"NPR_EdgeComposite", {"edge", "silhouette", "zhalo", "scene"}, Largest<0>},
        {"NPR_PosterizePostPass", {"input"}, Largest<0>},
        {"NPR_BlurPostPass", {"input"}, WithWidth, {{"blurWidth", Float}}},
        {"NPR_FastBlurPostProcessPass", {"offScreenBufferA", "offScreenBufferB", "previousLayer", "input"}, Largest<7>},
        {"NPR_PencilWigglePostPass", {"fill", "edge"}, AtLeast<20>},
        {"NPR_MonochromePostPass", {"scene"}, Largest<0>},
        {"NPR_ModifyHSVPass", {"scene"}, Largest<0>},
        {"NPR_ZHaloPostPass", {"objid", "depth", "silID"}, WithHalfWidth, {{"haloWidth", Float}}},
        {"NPR_MLAAPass", {"source"}, AtLeast<20>},
        {.pass = "NPR_MLAABWPass", .images = {"source"}, .margin = AtLeast<20>,
         .copyOf = "NPR_MLAAPass"},
        {.pass = "NPR_FinalFragment", .images = {"scene"}, .margin = Largest<0>,
         .copyOf = "NPR_MonochromePostPass"},
        {"NPR_NormalDepthIDPass", {"idtarget", "normtarget", "perspdepthtarget"}, Largest<0>},
        {"NPR_FaceMaskPass", {}, Bypass<0>},
        {"NPR_LineMaskPass", {}, Bypass<0>},
        {"NPR_GeometryMaskHaloPass", {"mask", "lines"}, WithWholeWidth, {{"haloWidth", Int, 2}}},
        {"NPR_ObjectHaloPass", {"objid", "depth"}, WithWholeWidth, {{"haloWidth", Float}}},
        {"NPR_SelectionCompositePass", {"mask", "halo", "lines", "glow"}, Largest<0>},
        {"NPR_DownSampleToBlackWhitePass", {"input"}, Bypass<1>},
        {"NPR_DepthIdPass", {"idtarget", "perspdepthtarget"}, Bypass<0>},
        {"NPR_RGBtoHSVPass", {"scene"}, Bypass<0>},
        {"NPR_HSVtoRGBPass", {"scene"}, Bypass<0>},
        {"NPR_PosterizeHSVPostPass", {"scene"}, Bypass<0>},
        {"NPR_ContrastEnhance", {"scene"}, Bypass<0>},
        {"NPR_InkCelShadePass", {"scene"}, Bypass<0>},
        {"NPR_GraphitePass", {"scene"}, Bypass<0>},
        {"NPR_ColorPencilPass", {"scene"}, Bypass<0>},
        {"NPR_ColorPencilGrayPass", {"scene"}, Bypass<0>},
        {"NPR_ColorPencilBlendPass", {"scene", "hue", "shade"}, Bypass<0>},
        {"NPR_DilationIdPass", {"lines", "dilatedLines", "idMap", "depthMap"}, Bypass<0>},
        {"NPR_Dilation", {"scene"}, OfDilation, {{"dilateRadius", Float, 1}}},
        {"NPR_BicolorDilationPass", {"scene"}, OfDilation, {{"linesWidth", Int, 1}}},
        {"VE_ItemBufferGeomRender", {"ItemBuffer", "vbufstart,vbufend"}, Bypass<0>},
        {"NPR_StrokePass", {"input"}, Bypass<0>},
        {"VE_Blend", {"SourceA", "SourceB"}, Bypass<0>},
        {"VE_DownsamplePass", {"Source"}, Bypass<1>},
        {"VE_BrightPass", {"input"}, Bypass<0>},
        {"VE_Gradient", {}, Bypass<0>},
        {"VE_LogToneMapping", {"input"}, Bypass<0>},
        {"VE_PhotographicToneMapping", {"input"}, Bypass<0>},
        {"VE_SharpShadowMap", {"previousScript"}, Bypass<0>},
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
        {"VE_DOFDownsampleScene", {"source", "circleOfConfusionTexture"}, Bypass<0>},
        {"VE_DOFMediumBlur", {"source"}, Bypass<1>},
        {"VE_DOFMaxBlur", {"input"}, Bypass<2>},
        {"VE_DOFDepthBlur", {"input"}, Bypass<3>},
        {"VE_DOFBlendSimple", {"source", "blurTexture", "circleOfConfusionTexture"}, Bypass<1>},
        {"VE_DOFBlendComplex", {"source", "depthCOC", "maxBlur", "depthCOCBlur"}, Bypass<2>},
        {"VE_DOFDownsampleDepthCOC", {"source"}, Bypass<0>},
    };
    // clang-format on
    return sRules;
}

} // namespace QEL::Utilities
