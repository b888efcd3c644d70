/*
 * Works out which parts of a world's lines are visible from a camera, and hands them to the nodes
 * as line items. A run draws the item buffer, uploads the segments as textures, then alternates a
 * drawing pass with a readback until each segment is finished or the passes run out, and at last
 * lets the swap agent make the items. A segment is known only by its place in the walk, which ties
 * together the textures, the run images and the part lists, so the world and the line type must
 * not change during a run. Work holds what the steps share, and its targets are borrowed for one
 * run.
 */
#include <qel/effects/itembuffer/ItemBufferStage.h>

#include <qel/effects/itembuffer/ItemBufferAgents.h>
#include <qel/effects/itembuffer/ItemLines.h>
#include <qel/effects/itembuffer/LineBufferAgent.h>
#include <qel/platform/devices/cameras/IRenderCamera.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/targets/BorrowedTarget.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/devices/textures/TextureCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/platform/objects/support/ScopeGuard.h>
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
// Up to this many texels the segment table is a single row; beyond it, a square.
constexpr int kLongestRow = 1024;
/// Two pixels, where device coordinates span 2.
constexpr float kOvershoot = 4;

AutoPtr<AFragment> NewFragment(const UString* name) {
    // A registered prototype is preferred to the library's. The result is null if neither has the
    // name, and RunInternal then fails.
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

/// What lasts from one step of a run to the next. The targets are empty between runs; the texture instances stay.
struct ItemBufferStage::Work {
    // These objects are themselves the inputs of the geometry fragment. Giving `starts` another
    // texture is enough to change what the next pass reads, without setting the input again.
    const AutoPtr<TextureInstance> starts = Make<TextureInstance>();
    const AutoPtr<TextureInstance> ends = Make<TextureInstance>();
    const AutoPtr<TextureInstance> colors = Make<TextureInstance>();
    /// The texture that `starts` holds for the first pass.
    AutoPtr<ASimpleTexture> firstStarts;

    BorrowedTarget itemBuffer;
    BorrowedTarget runStarts;
    /// Pass p writes into the one of index p % 2.
    std::array<BorrowedTarget, 2> runEnds;

    // Kept here because ProcessPass creates an agent for each pass, while a visible run may
    // stretch over several passes.
    VisibleParts parts;
    bool isDone = false;
};

ItemBufferStage::ItemBufferStage(AVirtualDevice* device, ScriptInterpreter& interpreter)
    : Identified(device), mInterpreter(interpreter), mWork(std::make_unique<Work>()) {
    ConstructFragments();
}

ItemBufferStage::~ItemBufferStage() {
    ReleaseTargets();
}

void ItemBufferStage::ConstructFragments() {
    // Only a fragment that is still lacking is looked up, so a repeated call keeps those already
    // made.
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

    // No run keeps a target, however it ends.
    const ScopeGuard release([this] { ReleaseTargets(); });
    // The buffer has to exist before SetIBParameters passes it to the fragment.
    if (!AcquireItemBuffer(*target)) return false;

    SetIBParameters(Argument(StandardNames::DepthStencil()).AsObject<ATarget>());
    // The parameter is looked up before the frame, but its value counts only after the frame has
    // run.
    const AParameter* segmentCount = mRenderFragment->Output("segmentCount"_id);
    if (!mInterpreter.RenderFrame(mRenderFragment.Get(), camera, world, target) || !segmentCount) return false;
    // Needs the count from the frame just drawn. A negative count is taken as 0.
    if (!GenerateSegmentTexture(world, std::max(segmentCount->AsInt(), 0))) return false;

    SetIBGeomParameters();
    mWork->isDone = false;
    // Each pass is read back before the next is drawn, since the next one reuses the run targets.
    // If a pass fails, the function returns before the swap agent runs, and the nodes keep the
    // items of an earlier run.
    for (int pass = 0; pass < ItemBufferAgent::kPassCount && !mWork->isDone; ++pass)
        if (!RenderPass(pass, camera, world, target) || !ProcessPass(world, pass)) return false;
    ReleaseTargets();

    // The containers are complete only after the last pass, so the items are made here. They use
    // the view of the interpreter's context, which Walk set from the same camera.
    RunOverAddedNodes(mInterpreter.DrawContext(),
                      CreateAgents({"RealizeBoxAgent"_id, "FrustumAgent"_id, "VE_ItemBufferSwapAgent"_id}),
                      TraversalState::NewTraversalState(), *world);
    return true;
}

bool ItemBufferStage::AcquireItemBuffer(const ATarget& target) {
    AVirtualDevice& device = *VirtualDevice();
    const EFormat format = device.Caps().GetCompatibleFormat(EFormat::B8G8R8A8, ERasterUsage::ColorTarget);
    // The buffer has the size of the final target, so one of its pixels stands for one pixel of
    // the picture.
    return mWork->itemBuffer.Require(device, {target.Width(), target.Height(), format});
}

void ItemBufferStage::SetIBParameters(ATarget* depthStencil) {
    if (!mRenderFragment) return;
    SetInput(*mRenderFragment, "ItemBuffer"_id, mWork->itemBuffer.Get());
    // A null depth is passed on too, which clears one left from an earlier run.
    SetInput(*mRenderFragment, "depthstencil"_id, depthStencil);
    if (AParameter* inputType = mRenderFragment->Input(Names::LineInputType()))
        inputType->AsString(Argument(Names::LineInputType()).AsString());
}

void ItemBufferStage::SetIBGeomParameters() {
    if (!mGeometryFragment) return;
    // The first pass starts from the segments' own start points. This and the targets below come
    // from GenerateSegmentTexture, so it must have succeeded. "passNum" and "vbufend" change with
    // each pass and are left to RenderPass.
    mWork->starts->TheTexture(mWork->firstStarts);
    SetInput(*mGeometryFragment, "start"_id, mWork->starts.Get());
    SetInput(*mGeometryFragment, "end"_id, mWork->ends.Get());
    SetInput(*mGeometryFragment, "col"_id, mWork->colors.Get());
    SetInput(*mGeometryFragment, "vbufstart"_id, mWork->runStarts.Get());
    SetInput(*mGeometryFragment, "ItemBuffer"_id, mWork->itemBuffer.Get());
}

bool ItemBufferStage::RenderPass(int pass, IRenderCamera* camera, IWorld* world, ATarget* target) {
    if (AParameter* number = mGeometryFragment->Input("passNum"_id)) number->AsInt(pass);
    // The two end images take turns, because a pass can't read the one it writes. Pass 1 reads
    // index 0 and writes index 1, pass 2 reads 1 and writes 0. Pass 0 keeps the texture from
    // SetIBGeomParameters.
    if (pass > 0) mWork->starts->TheTexture(mWork->runEnds[(pass - 1) % 2].Get());
    SetInput(*mGeometryFragment, "vbufend"_id, mWork->runEnds[pass % 2].Get());
    return mInterpreter.RenderFrame(mGeometryFragment.Get(), camera, world, target);
}

void ItemBufferStage::Walk(IWorld* world, const AutoPtr<AAgent>& agent) {
    if (auto* camera = Argument(StandardNames::Camera()).AsObject<IRenderCamera>())
        camera->Activate(mInterpreter.DrawContext());
    // The gathering walk and the collecting walks all go through here with the same world and line
    // type, so that segment g is the same segment in each.
    WalkLines(mInterpreter.DrawContext(), *world, Argument(Names::LineInputType()).AsString(), {agent});
}

bool ItemBufferStage::GenerateSegmentTexture(IWorld* world, int segmentCount) {
    AVirtualDevice* device = VirtualDevice();
    const auto gatherer = InterfaceCast<LineBufferAgent>(CreateAgent("VE_LineBufferAgent"_id));
    if (!device || !world || !gatherer) return false;

    const vec2i size = SegmentTextureSize(segmentCount, device->Caps().maxTextureSize);
    // The table is sized before the walk that fills it. It is local, and the gatherer has only its
    // address, so the gatherer must not be walked again after this function.
    SegmentTable table(static_cast<std::size_t>(size.x) * size.y);
    gatherer->Table(&table);
    Walk(world, gatherer);
    // One empty list for each segment, which also discards parts left by a run that failed. The
    // number of lists, not of texels, tells the collector where the segments end.
    mWork->parts.assign(std::size_t(segmentCount), {});

    const EFormat idFormat = device->Caps().GetCompatibleFormat(EFormat::R8G8B8A8, ERasterUsage::Texture);
    // The ids are packed with red in the lowest byte. Where the device offers only the order with
    // blue first, the words are rearranged to match; for other formats there is no conversion, and
    // the run fails.
    if (idFormat == EFormat::B8G8R8A8)
        SwapRedAndBlue(table.ids);
    else if (idFormat != EFormat::R8G8B8A8)
        return false;

    const auto upload = [&](TextureInstance& instance, EFormat format, const void* texels) {
        AutoPtr<ASimpleTexture> texture;
        device->Textures().Acquire({.width = size.x, .height = size.y, .format = format}, texels, EResizeMethod::Pad,
                                   texture);
        // A texture of another size is refused, because a segment's texel is found from its number
        // and the width.
        if (!texture || texture->Width() != size.x || texture->Height() != size.y) return false;
        instance.TheTexture(texture);
        // From the second pass on, `starts` points to a run target, so the original is remembered
        // for ReleaseTargets to put back.
        if (&instance == mWork->starts.Get()) mWork->firstStarts = texture;
        return true;
    };
    // The run targets have the size of the segment textures, so that texel g is segment g in all
    // of them. The four floats leave room for a point and, in the third, the flags.
    const TargetDesc runs{size.x, size.y, EFormat::R32G32B32A32Float};
    return upload(*mWork->starts, EFormat::R32G32Float, table.starts.data()) &&
           upload(*mWork->ends, EFormat::R32G32Float, table.ends.data()) &&
           upload(*mWork->colors, idFormat, table.ids.data()) && mWork->runEnds[0].Require(*device, runs) &&
           mWork->runEnds[1].Require(*device, runs) && mWork->runStarts.Require(*device, runs);
}

bool ItemBufferStage::ProcessPass(IWorld* world, int pass) {
    ATarget* runEnds = pass >= 0 ? mWork->runEnds[pass % 2].Get() : nullptr;
    if (!world || !mWork->runStarts || !runEnds || !mWork->itemBuffer) return false;

    // Both images must outlive the walk below, as the collector borrows pointers to them.
    const std::optional<PixelImage> starts = mWork->runStarts->MappableSurface();
    const std::optional<PixelImage> ends = runEnds->MappableSurface();
    const auto collector = InterfaceCast<ItemBufferAgent>(CreateAgent("VE_ItemBufferAgent"_id));
    if (!starts || !ends || !collector) return false;

    const ATarget& itemBuffer = *mWork->itemBuffer.Get();
    // Device coordinates span 2, so a pixel of a side of 1000 measures 0.002, and the step is
    // 0.004. The longer side is used, which gives the smaller step.
    const float step = kOvershoot / static_cast<float>(std::max(itemBuffer.Width(), itemBuffer.Height()));
    collector->Pass({&*starts, &*ends, &mWork->parts, pass, step});
    Walk(world, collector);
    mWork->isDone = collector->IsDone();
    return true;
}

bool ItemBufferStage::IsDone() const {
    return mWork->isDone;
}

void ItemBufferStage::ReleaseTargets() {
    // The cache hands a target out again only when nobody refers to it.
    if (mRenderFragment) SetInput(*mRenderFragment, "ItemBuffer"_id, nullptr);
    if (mGeometryFragment)
        for (const UString* name : {"start"_id, "ItemBuffer"_id, "vbufstart"_id, "vbufend"_id})
            SetInput(*mGeometryFragment, name, nullptr);
    // After a pass beyond the first, `starts` still refers to a run target. Putting the first
    // texture back drops that reference, and must happen before the targets are given back.
    mWork->starts->TheTexture(mWork->firstStarts);

    mWork->itemBuffer.GiveBack();
    mWork->runStarts.GiveBack();
    for (BorrowedTarget& runEnds : mWork->runEnds)
        runEnds.GiveBack();
}

bool ItemBufferStage::GetIsAborted() const {
    // The flag is that of the interpreter's draw context, so it is shared with whatever else draws
    // through that context.
    return mInterpreter.DrawContext().IsAborted();
}

void ItemBufferStage::SetIsAborted(bool aborted) {
    mInterpreter.DrawContext().IsAborted(aborted);
}

unsigned ResizeValue(unsigned value) {
    // 5 becomes 8, 8 stays 8, and 0 stays 0. The value must not exceed 2^31, as std::bit_ceil is
    // undefined where the result doesn't fit.
    return value == 0 ? 0 : std::bit_ceil(value);
}

vec2i SegmentTextureSize(int segmentCount, int maxTextureSize) {
    const auto powerOfTwoFor = [](int length) { return static_cast<int>(ResizeValue(static_cast<unsigned>(length))); };

    // The extra texel keeps the texture from being empty when there are no segments: 0 gives 1 by
    // 1.
    const int texels = segmentCount + 1;
    if (texels <= std::min(maxTextureSize, kLongestRow)) return {powerOfTwoFor(texels), 1};

    // 1023 segments need 1024 texels and still fit one row. 1024 segments need 1025, whose root of
    // about 32.02 is rounded up to 33 and then to 64, for a square of 64 by 64.
    const int side = powerOfTwoFor(static_cast<int>(std::ceil(std::sqrt(texels))));
    return {side, side};
}

void SetFinalToNULL(AFragment* fragment) {
    InParameter* input = fragment ? fragment->Input("final"_id) : nullptr;
    // A null fragment, or one without a "final" input, is left as it is.
    if (!input) return;

    input->IsUnique(true);
    input->ClearValue();
}

} // namespace QEL::Graphics
