#include <qel/effects/itembuffer/ItemBufferStage.h>

#include <qel/effects/itembuffer/ItemBufferAgents.h>
#include <qel/effects/itembuffer/LineBufferAgent.h>
#include <qel/pipeline/APipeline.h>
#include <qel/platform/devices/cameras/IRenderCamera.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/targets/BorrowedTarget.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/devices/textures/TextureCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/scripting/ScriptInterpreter.h>
#include <qel/scripting/library/FragmentBuilder.h>
#include <qel/serialization/fragments/FragmentManager.h>

#include <bit>
#include <cmath>

namespace QEL::Graphics {

namespace {

namespace Names = Parameters::Stages::ItemBufferStage;

constexpr int kLeastFeatureLevel = 30;
constexpr int kLongestRow = 1024;
/// Two pixels, where device coordinates span 2.
constexpr float kOvershoot = 4;

AutoPtr<AFragment> NewFragment(const UString* name) {
    if (ObjModel::Factory().Contains(name)) return CloneFragment(name);

    const auto library = InterfaceCast<FragmentManager>(Sys::DefaultFragmentManager());
    return library ? library->LoadFragment(name) : nullptr;
}

/// An input that the fragment lacks is skipped.
void SetInput(const AFragment& fragment, const UString* name, AnyPointer object) {
    if (AParameter* input = fragment.Input(name)) input->AsObject(object);
}

void SwapRedAndBlue(std::vector<std::uint32_t>& words) {
    for (std::uint32_t& word : words)
        word = (word & 0xFF00FF00) | std::rotl(word & 0x00FF00FF, 16);
}

} // namespace

/// One run of the stage. Its targets go back when it ends.
class ItemBufferStage::Search {
public:
    Search(const ItemBufferStage& stage, IRenderCamera& camera, IWorld& world, ATarget& target)
        : mStage(stage),
          mDevice(*stage.VirtualDevice()),
          mContext(stage.mInterpreter.DrawContext()),
          mRenderer(*stage.mRenderFragment),
          mWalker(*stage.mGeometryFragment),
          mCamera(camera),
          mWorld(world),
          mTarget(target),
          mInputType(stage.Argument(Names::LineInputType()).AsString()) {}

    /// The cache hands a target out again only when nobody refers to it.
    ~Search() {
        SetInput(mRenderer, "ItemBuffer"_id, nullptr);
        for (const UString* name : {"start"_id, "ItemBuffer"_id, "vbufstart"_id, "vbufend"_id})
            SetInput(mWalker, name, nullptr);
    }

    bool Run() {
        const std::optional<int> segmentCount = RenderItemBuffer();
        if (!segmentCount || !GenerateSegmentTexture(*segmentCount)) return false;

        for (int pass = 0; pass < ItemBufferAgent::kPassCount && !mIsDone; ++pass)
            if (!RenderPass(pass) || !ProcessPass(pass)) return false;

        APipeline(CreateAgents({"RealizeBoxAgent"_id, "FrustumAgent"_id, "VE_ItemBufferSwapAgent"_id}))
            .Run(mContext, TraversalState::NewTraversalState(), &mWorld);
        return true;
    }

private:
    bool Render(AFragment& fragment) { return mStage.mInterpreter.RenderFrame(&fragment, &mCamera, &mWorld, &mTarget); }
    ATarget* RunEnds(int pass) const { return mRunEnds[pass % 2].Get(); }

    void Walk(const AutoPtr<AAgent>& agent) {
        mCamera.Activate(mContext);
        WalkLines(mContext, mWorld, mInputType, {agent});
    }

    /// Answers the number of segments.
    std::optional<int> RenderItemBuffer() {
        const EFormat format = mDevice.Caps().GetCompatibleFormat(EFormat::B8G8R8A8, ERasterUsage::ColorTarget);
        if (!mItemBuffer.Require(mDevice, {mTarget.Width(), mTarget.Height(), format})) return std::nullopt;

        SetInput(mRenderer, "ItemBuffer"_id, mItemBuffer.Get());
        SetInput(mRenderer, "depthstencil"_id, mStage.Argument(StandardNames::DepthStencil()).AsObject<ATarget>());
        if (AParameter* inputType = mRenderer.Input(Names::LineInputType())) inputType->AsString(mInputType);

        const AParameter* segmentCount = mRenderer.Output("segmentCount"_id);
        if (!Render(mRenderer) || !segmentCount) return std::nullopt;
        return std::max(segmentCount->AsInt(), 0);
    }

    bool GenerateSegmentTexture(int segmentCount) {
        const auto gatherer = InterfaceCast<LineBufferAgent>(CreateAgent("VE_LineBufferAgent"_id));
        if (!gatherer) return false;

        const vec2i size = SegmentTextureSize(segmentCount, mDevice.Caps().maxTextureSize);
        SegmentTable table(static_cast<std::size_t>(size.x) * size.y);
        gatherer->Table(&table);
        Walk(gatherer);
        mParts.resize(segmentCount);

        const EFormat idFormat = mDevice.Caps().GetCompatibleFormat(EFormat::R8G8B8A8, ERasterUsage::Texture);
        if (idFormat == EFormat::B8G8R8A8)
            SwapRedAndBlue(table.ids);
        else if (idFormat != EFormat::R8G8B8A8)
            return false;

        const TargetDesc runs{size.x, size.y, EFormat::R32G32B32A32Float};
        return Upload("start"_id, size, EFormat::R32G32Float, table.starts.data()) &&
               Upload("end"_id, size, EFormat::R32G32Float, table.ends.data()) &&
               Upload("col"_id, size, idFormat, table.ids.data()) && mRunStarts.Require(mDevice, runs) &&
               mRunEnds[0].Require(mDevice, runs) && mRunEnds[1].Require(mDevice, runs);
    }

    bool Upload(const UString* input, const vec2i& size, EFormat format, const void* texels) {
        AutoPtr<ASimpleTexture> texture;
        mDevice.Textures().Acquire({.width = size.x, .height = size.y, .format = format}, texels, EResizeMethod::Pad,
                                   texture);
        if (!texture || texture->Width() != size.x || texture->Height() != size.y) return false;

        SetInput(mWalker, input, Make<TextureInstance>(texture));
        return true;
    }

    /// Each pass goes on from where the last one stopped.
    bool RenderPass(int pass) {
        if (AParameter* number = mWalker.Input("passNum"_id)) number->AsInt(pass);
        if (pass > 0) SetInput(mWalker, "start"_id, Make<TextureInstance>(RunEnds(pass - 1)));
        SetInput(mWalker, "ItemBuffer"_id, mItemBuffer.Get());
        SetInput(mWalker, "vbufstart"_id, mRunStarts.Get());
        SetInput(mWalker, "vbufend"_id, RunEnds(pass));
        return Render(mWalker);
    }

    bool ProcessPass(int pass) {
        const std::optional<PixelImage> starts = mRunStarts->MappableSurface();
        const std::optional<PixelImage> ends = RunEnds(pass)->MappableSurface();
        const auto collector = InterfaceCast<ItemBufferAgent>(CreateAgent("VE_ItemBufferAgent"_id));
        if (!starts || !ends || !collector) return false;

        const float step = kOvershoot / static_cast<float>(std::max(mItemBuffer->Width(), mItemBuffer->Height()));
        collector->Pass({&*starts, &*ends, &mParts, pass, step});
        Walk(collector);
        mIsDone = collector->IsDone();
        return true;
    }

    const ItemBufferStage& mStage;
    AVirtualDevice& mDevice;
    ADrawContext& mContext;
    AFragment& mRenderer;
    AFragment& mWalker;
    IRenderCamera& mCamera;
    IWorld& mWorld;
    ATarget& mTarget;
    const KString mInputType;

    BorrowedTarget mItemBuffer;
    BorrowedTarget mRunStarts;
    std::array<BorrowedTarget, 2> mRunEnds;
    VisibleParts mParts;
    bool mIsDone = false;
};

ItemBufferStage::ItemBufferStage(AVirtualDevice* device, ScriptInterpreter& interpreter)
    : Identified(device), mInterpreter(interpreter) {
    ConstructFragments();
}

ItemBufferStage::~ItemBufferStage() = default;

void ItemBufferStage::ConstructFragments() {
    if (!mRenderFragment) mRenderFragment = NewFragment("VE_ItemBufferRender"_id);
    if (!mGeometryFragment) mGeometryFragment = NewFragment("VE_ItemBufferGeomRender"_id);
}

bool ItemBufferStage::Initialize(bool) {
    if (!CheckDevice()) return false;

    SetStageName(L"ItemBufferStage");
    Arguments().Declare(StandardNames::Camera(), EParameterType::Camera);
    Arguments().Declare(Names::LineInputType(), EParameterType::String);
    Arguments().Declare(StandardNames::World(), EParameterType::World);
    Arguments().Declare(StandardNames::Target(), EParameterType::Target);
    Arguments().Declare(StandardNames::DepthStencil(), EParameterType::Target);
    Properties().Declare(Names::IBWorld(), EParameterType::World);
    Properties().Declare(Names::IBCamera(), EParameterType::Camera);
    Properties().Declare(Names::IBDBGColor(), EParameterType::Texture2);
    return true;
}

bool ItemBufferStage::RunInternal(double, void*, bool) {
    if (!VirtualDevice() || VirtualDevice()->Caps().featureLevel < kLeastFeatureLevel) return false;

    auto* camera = Argument(StandardNames::Camera()).AsObject<IRenderCamera>();
    auto* world = Argument(StandardNames::World()).AsObject<IWorld>();
    auto* target = Argument(StandardNames::Target()).AsObject<ATarget>();
    if (!camera || !world || !target || !mRenderFragment || !mGeometryFragment) return false;

    return Search(*this, *camera, *world, *target).Run();
}

bool ItemBufferStage::GetIsAborted() const {
    return mInterpreter.DrawContext().IsAborted();
}

void ItemBufferStage::SetIsAborted(bool aborted) {
    mInterpreter.DrawContext().IsAborted(aborted);
}

vec2i SegmentTextureSize(int segmentCount, int maxTextureSize) {
    const auto powerOfTwoFor = [](int length) {
        return static_cast<int>(std::bit_ceil(static_cast<unsigned>(length)));
    };

    const int texels = segmentCount + 1;
    if (texels <= std::min(maxTextureSize, kLongestRow)) return {powerOfTwoFor(texels), 1};

    const int side = powerOfTwoFor(static_cast<int>(std::ceil(std::sqrt(texels))));
    return {side, side};
}

void SetFinalToNULL(AFragment* fragment) {
    InParameter* input = fragment ? fragment->Input("final"_id) : nullptr;
    if (!input) return;

    input->IsUnique(true);
    input->ClearValue();
}

} // namespace QEL::Graphics
