/*
 * Builds a rendering graph step by step, from the background through the scene, its occlusion and
 * its lines to the passes over the whole image. `mHead` is the end of the chain so far: `DrawOver`
 * adds a fragment that draws into the same target, `Process` one that reads the head's image, and
 * `Wrap` folds the chain into a named graph that becomes the new head. `mColourState` carries word
 * of a grey image from earlier passes to later ones. A failed step sets `mHasFailed` for good; the
 * others still run, but `Result` is then null.
 */
#include <qel/utilities/graphs/GraphBuilder.h>

#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/utilities/graphs/ScriptFragmentHelper.h>

namespace QEL::Utilities {

using namespace Devices;

namespace {

using EBeautyPass = GraphBuildState::EBeautyPass;
using EColourState = GraphBuildState::EColourState;
using EStage = GraphBuildState::EStage;

/// The widths at which the passes draw their lines.
constexpr float kSilhouetteWidth = 1;
constexpr float kCreaseWidth = 2;

} // namespace

GraphBuilder& GraphBuilder::AddFrame() {
    AddBackground().AddBeauty();
    // Without a background or beauty pass there is no head yet, and wrapping null would count as a
    // failure. `AddLines` can still start the chain.
    if (mHead) Wrap("QEL_SFH_Beauty"_id);
    return AddOcclusion().AddStyles();
}

GraphBuilder& GraphBuilder::AddBackground() {
    // The kind is compared whole, not bit by bit: `Image` is 0xC, which has the bits of both
    // `SolidColor` (0x4) and `Gradient` (0x8).
    const std::uint32_t kind = mState.mBackground & GraphBuildState::KindMask;
    if (kind == GraphBuildState::Gradient) mHead = Gradient();
    if (kind == GraphBuildState::Image) mHead = Acquire("VE_BackgroundImageGraph"_id);
    if (kind == GraphBuildState::PhysicalSky) mHead = Acquire("VE_PhysicalSkyGraph"_id);

    EClearFlags flags = EClearFlags::None;
    SetFlags(flags, EClearFlags::Color, kind == GraphBuildState::SolidColor);
    SetFlags(flags, EClearFlags::Depth, (mState.mBackground & GraphBuildState::ClearDepth) != 0);
    SetFlags(flags, EClearFlags::Stencil, (mState.mBackground & GraphBuildState::ClearStencil) != 0);
    if (flags == EClearFlags::None) return *this;

    // The clear comes after a gradient, image or sky and shares its target, so it has the colour
    // flag only for `SolidColor`. A background of 0x9 draws the gradient and then clears the depth
    // alone.
    DrawOver(Acquire("VE_ClearFragment"_id));
    Input(mHead, "clearFlag"_id).AsInt(static_cast<int>(flags));
    if (kind == GraphBuildState::SolidColor) Input(mHead, "clearColor"_id).AsFloat4({1, 1, 1, 1});
    return *this;
}

GraphBuilder::Fragment GraphBuilder::Gradient() {
    const Fragment gradient = Acquire("VE_BackgroundGradientGraph"_id);
    Input(gradient, "gradientColorTop"_id).AsFloat4({1, 1, 1, 1});
    Input(gradient, "gradientColorMiddle"_id).AsFloat4({0.772f, 0.863f, 0.941f, 1});
    Input(gradient, "gradientColorBottom"_id).AsFloat4({0.5f, 0.5f, 0.5f, 1});
    Input(gradient, "gradientMiddleTopPosition"_id).AsFloat(1);
    Input(gradient, "gradientMiddlePosition"_id).AsFloat(0.3f);
    Input(gradient, "gradientMiddleBottomPosition"_id).AsFloat(0);
    return gradient;
}

GraphBuilder& GraphBuilder::AddBeauty() {
    if (mState.mBeautyPass == EBeautyPass::Draw3D) DrawOver(Acquire("VE_Draw3DFragment"_id));
    if (mState.mBeautyPass == EBeautyPass::Simple) DrawOver(Acquire("VE_SimpleRender"_id));
    if (mState.mBeautyPass == EBeautyPass::DepthOnly) DrawOver(Acquire("VE_BiasAndZBufferOnlyRender"_id));
    return *this;
}

GraphBuilder& GraphBuilder::AddOcclusion() {
    if (mState.mBeautyPass == EBeautyPass::None || !mState.mSSAO) return *this;

    DrawOver(Acquire("VE_ScreenSpaceAmbientOcclusion"_id));
    Wrap("QEL_SFH_BeautyAndSSAO"_id, "SceneDraw"_id);
    return *this;
}

GraphBuilder& GraphBuilder::AddStyles() {
    // The order decides what each pass touches: the beauty passes run before the lines exist and
    // leave them sharp, while the image passes also change the lines and strokes.
    AddBeautyPasses().AddLines().AddStrokes().AddImagePasses();
    Wrap("QEL_SFH_BeautyAndNPR"_id, "SceneDraw"_id);
    return *this;
}

GraphBuilder& GraphBuilder::AddBeautyPasses() {
    if (mState.mBeautyBlurWidth > 0) {
        Process(Acquire("NPR_BlurPostPass"_id), kFirst, "input"_id);
        Input(mHead, "blurWidth"_id).AsFloat(mState.mBeautyBlurWidth);
    }

    if (mState.mPosterize && mState.mMonochrome) {
        Process(Acquire("NPR_InkCelShadePass"_id), kFirst);
        // Tells `AddImagePasses` that the ink is grey already, so that it does not ask for grey
        // again.
        mState.mColourState = EColourState::Grey;
    } else if (mState.mPosterize) {
        for (const Name pass : {"NPR_RGBtoHSVPass"_id, "NPR_PosterizeHSVPostPass"_id, "NPR_HSVtoRGBPass"_id})
            Process(Acquire(pass), "output"_id);
    }

    if (mState.mContrastStage == EStage::Beauty) Process(Acquire("NPR_ContrastEnhance"_id), "output"_id);
    // The name keeps this pass apart from the monochrome pass that `AddImagePasses` may add to the
    // same chain.
    if (mState.mFillContrastStage == EStage::Beauty) AddMonochrome(false, true, "QEL_SFH_NPR_FillContrast"_id);
    return *this;
}

GraphBuilder& GraphBuilder::AddLines() {
    if (mState.mSilhouetteWidth == 0 && mState.mEdgeWidth == 0) {
        if (!mState.mPastel) return *this;

        // Pastel treats the fill even where no lines are wanted; `ignoreLines` is set because
        // nothing is connected to the pass's `edge`.
        Process(Acquire("NPR_PencilWigglePostPass"_id, "QEL_SFH_NPR_PastelComposite"_id), "output"_id, "fill"_id);
        Input(mHead, "ignoreLines"_id).AsBool(true);
        return *this;
    }

    // One geometry pass serves both kinds of line: silhouettes read its object ids, creases its
    // depths and normals.
    const Fragment geometry = Acquire("NPR_NormalDepthIDPass"_id);
    const Fragment lines = Acquire("NPR_EdgeComposite"_id);
    if (mState.mSilhouetteWidth > 0) AddSilhouettes(geometry, lines);
    if (mState.mEdgeWidth > 0) AddCreases(geometry, lines);
    if (mState.mPastel) UniqueInput(lines, "edgeCompMapColor"_id);

    const Fragment merger = MergerFor(lines);
    // With no head the lines stand alone. The pastel merger takes the scene as `fill`, the plain
    // composite as `scene`.
    if (mHead) Feed(mHead, kFirst, merger, mState.mPastel ? "fill"_id : "scene"_id);
    mHead = merger;
    Wrap("QEL_SFH_Edges"_id);

    // Must follow `Wrap`, since the graph names a unique input after its fragment: `dilateRadius`
    // gets the dilation's name in front. The tests must match those in `AddSilhouettes` and
    // `AddCreases`, because asking for the radius of a dilation that was not added fails the whole
    // build. An edge width of 0 also differs from 2, hence the extra test below.
    if (mState.mSilhouetteWidth > kSilhouetteWidth)
        Input(mHead, "QEL_SFH_NPR_Dilation_Silhouette_dilateRadius"_id).Name("SilhouetteDilateRadius"_id);
    if (mState.mEdgeWidth > 0 && mState.mEdgeWidth != kCreaseWidth)
        Input(mHead, "QEL_SFH_NPR_Dilation_Edge_dilateRadius"_id).Name("EdgeDilateRadius"_id);
    return *this;
}

void GraphBuilder::AddSilhouettes(const Fragment& geometry, const Fragment& lines) {
    const Fragment outlines = Acquire("NPR_SilhouetteOnlyPostPass"_id);
    Connect(geometry, "outid"_id, outlines, "objid"_id);

    const float growth = mState.mSilhouetteWidth - kSilhouetteWidth;
    // Silhouettes get wider but never narrower: a width of 0.5 gives a growth of -0.5 and draws
    // like 1.
    if (growth <= 0) return Feed(outlines, "outsiledge"_id, lines, "silhouette"_id);

    const Fragment wider = Dilated(outlines, "outsiledge"_id, "QEL_SFH_NPR_Dilation_Silhouette"_id, growth);
    Feed(wider, "output"_id, lines, "silhouette"_id);
}

void GraphBuilder::AddCreases(const Fragment& geometry, const Fragment& lines) {
    const Fragment changes = Acquire("NPR_NormalDepthChangesPass"_id);
    Connect(geometry, "outperspdepth"_id, changes, "depth"_id);
    Connect(geometry, "outnorm"_id, changes, "normals"_id);

    Fragment creases = Acquire("NPR_NormalDepthMaxFilterPass"_id);
    Connect(changes, "depthoutput"_id, creases, "depthGradients"_id);
    Connect(changes, "normaloutput"_id, creases, "normalGradients"_id);

    const float growth = mState.mEdgeWidth - kCreaseWidth;
    // Creases go both ways: a width of 1 gives a growth of -1, and the white then grows into the
    // lines. At exactly 2 no dilation is added.
    if (growth != 0) creases = Dilated(creases, "output"_id, "QEL_SFH_NPR_Dilation_Edge"_id, growth);
    Feed(creases, "output"_id, lines, "edge"_id);
}

/// Dark lines on white, wider by `growth` pixels. They get narrower as the white grows.
GraphBuilder::Fragment GraphBuilder::Dilated(const Fragment& lines, Name output, Name name, float growth) {
    const Fragment dilation = Acquire("NPR_Dilation"_id, name);
    Feed(lines, output, dilation, "scene"_id);
    // A line grows on both sides, so the radius is half the growth: an edge width of 5 gives a
    // growth of 3 and a radius of 1.5.
    UniqueInput(dilation, "dilateRadius"_id).AsFloat(std::abs(growth) / 2);
    UniqueInput(dilation, "dilateDark"_id).AsBool(growth > 0);
    return dilation;
}

/// The fragment that lays the lines over the shaded scene.
GraphBuilder::Fragment GraphBuilder::MergerFor(const Fragment& lines) {
    const bool smooths = mState.mSmoothEdges && !mState.mFXAA;
    // With nothing to do between lines and scene, the line composite takes the scene itself.
    if (!smooths && !mState.mPastel) return lines;

    Fragment finished = lines;
    if (smooths) {
        // The lines are smoothed before they meet the scene, which therefore stays as it is; that
        // takes a second composite to join the two.
        finished = Acquire("NPR_FXAA_Graph"_id);
        Feed(lines, "output"_id, finished, "scene"_id);
    }

    const Fragment merger = Acquire(mState.mPastel ? "NPR_PencilWigglePostPass"_id : "NPR_EdgeComposite"_id,
                                    smooths ? "QEL_SFH_NPR_FillComposite"_id : "QEL_SFH_NPR_PastelComposite"_id);
    Feed(finished, "output"_id, merger, "edge"_id);
    return merger;
}

GraphBuilder& GraphBuilder::AddStrokes() {
    if (mState.mStrokes == 0) return *this;

    // The head keeps its target, which the strokes then paint over.
    const Fragment strokes = Acquire("NPR_StrokePass"_id);
    Connect(mHead, "output"_id, strokes, "input"_id);
    mHead = strokes;
    Wrap("QEL_SFH_Stroke"_id);
    return *this;
}

GraphBuilder& GraphBuilder::AddImagePasses() {
    const bool blurs = mState.mImageBlurWidth > 0;
    if (blurs) {
        // The name and the unique width keep this blur apart from the one in `AddBeautyPasses`,
        // which has an input of the same name.
        Process(Acquire("NPR_BlurPostPass"_id, "QEL_SFH_NPR_Image_Blur"_id), kFirst, "input"_id);
        UniqueInput(mHead, "blurWidth"_id).AsFloat(mState.mImageBlurWidth);
    }
    if (mState.mContrastStage == EStage::Image) Process(Acquire("NPR_ContrastEnhance"_id), "output"_id);

    if (mState.mPencil && mState.mMonochrome) {
        Process(Acquire("NPR_GraphitePass"_id), "output"_id);
        mState.mColourState = EColourState::Grey;
    } else if (mState.mPencil) {
        AddColorPencil();
    }

    // False after the ink or graphite pass. The monochrome pass then comes only for contrast or
    // for the host, and with `mMonochromePass` alone both its switches start off.
    const bool makesGrey = mState.mMonochrome && mState.mColourState != EColourState::Grey;
    const bool addsContrast = mState.mFillContrastStage == EStage::Image;
    if (makesGrey || addsContrast || mState.mMonochromePass) AddMonochrome(makesGrey, addsContrast);

    if (mState.mModifyHSV) Process(Acquire("NPR_ModifyHSVPass"_id), kFirst);
    // Last, so that it smooths what all the earlier passes have drawn.
    if (mState.mFXAA) Process(Acquire("NPR_FXAA_Graph"_id), "output"_id);

    Wrap("QEL_SFH_ImageProcessing"_id);
    if (blurs) Input(mHead, "QEL_SFH_NPR_Image_Blur_blurWidth"_id).Name("ImageBlurWidth"_id);
    return *this;
}

void GraphBuilder::AddColorPencil() {
    Process(Acquire("NPR_RGBtoHSVPass"_id), kFirst);

    const Fragment hue = Acquire("NPR_ColorPencilPass"_id);
    const Fragment shade = Acquire("NPR_ColorPencilGrayPass"_id);
    // The HSV image forks into two passes, which the blend joins again. Both must be connected
    // before `Process` replaces the head; that call also gives the HSV pass the target of its own
    // that `Connect` does not.
    Connect(mHead, kFirst, hue, "scene"_id);
    Connect(mHead, kFirst, shade, "scene"_id);

    Process(Acquire("NPR_ColorPencilBlendPass"_id), kFirst);
    Feed(hue, kFirst, mHead, "hue"_id);
    Feed(shade, kFirst, mHead, "shade"_id);
}

void GraphBuilder::AddMonochrome(bool makesGrey, bool addsContrast, Name name) {
    Process(Acquire("NPR_MonochromePostPass"_id, name), kFirst);
    Input(mHead, "useGrayscale"_id).AsBool(makesGrey);
    Input(mHead, "useContrast"_id).AsBool(addsContrast);
    // Contrast alone leaves the colours, and so the state, as they were.
    if (makesGrey) mState.mColourState = EColourState::Grey;
}

void GraphBuilder::DrawOver(Fragment fragment) {
    // `final` is the input for the target to draw into. Taking it from the old head also makes
    // that one draw first.
    if (mHead) Connect(mHead, kFirst, fragment, "final"_id);
    mHead = std::move(fragment);
}

void GraphBuilder::Process(Fragment fragment, Name output, Name input) {
    Feed(mHead, output, fragment, input);
    mHead = std::move(fragment);
}

void GraphBuilder::Wrap(Name name, Name keyword) {
    mHead = ScriptFragmentHelper::FragmentToFragmentGraph(mHead.Get(), name);
    // A null head does no harm to later steps: `Connect` stops at it and `Input` answers
    // `mNowhere`.
    Require(mHead != nullptr);
    if (mHead && keyword) mHead->AddKeyword(keyword);
}

GraphBuilder::Fragment GraphBuilder::Acquire(Name prototype, Name name) {
    const Fragment fragment = ScriptFragmentHelper::AcquireFragment(prototype);
    Require(fragment != nullptr);
    if (fragment && name) fragment->Name(name);
    return fragment;
}

InParameter& GraphBuilder::Input(const Fragment& fragment, Name name) {
    InParameter* input = ScriptFragmentHelper::SetInParameter(fragment.Get(), name);
    Require(input != nullptr);
    return input ? *input : *mNowhere;
}

InParameter& GraphBuilder::UniqueInput(const Fragment& fragment, Name name) {
    InParameter& input = Input(fragment, name);
    input.IsUnique(true);
    return input;
}

void GraphBuilder::Connect(const Fragment& from, Name output, const Fragment& to, Name input) {
    // Only `from` needs the test, since it is dereferenced here; `SetInParameter` accepts a null
    // `to`.
    if (!from) return Require(false);

    OutParameter* source = output == kFirst ? from->Output(0) : from->Output(output);
    Require(FragmentGraph::Connect(source, ScriptFragmentHelper::SetInParameter(to.Get(), input)));
}

void GraphBuilder::Feed(const Fragment& from, Name output, const Fragment& to, Name input) {
    Connect(from, output, to, input);
    // After any failure the target is left alone. That also covers a null `from`, which `Connect`
    // has just recorded.
    Require(!mHasFailed && ScriptFragmentHelper::SetFinalToNULL(from.Get()));
}

} // namespace QEL::Utilities
