/*
 * Keeps a device's targets, rectangles and fixed states, and turns calls on it into commands of
 * its own recorder, which batches them for a render thread shared by a base device and its clones.
 * Flush hands the batch over; ReadBack and Finish flush first and then call the render thread.
 * Bound targets, rectangles and current states are written under mStateMutex, because another
 * thread may be copying them into its device. The frame counter, the restore callbacks and the
 * list of clone recorders live in the base device.
 */
#include <qel/platform/devices/device/AVirtualDevice.h>

#include <qel/platform/devices/device/ADeviceQuery.h>
#include <qel/platform/devices/device/AFormatConvertor.h>
#include <qel/platform/devices/device/recording/Recorder.h>
#include <qel/platform/devices/device/targets/ASwapChain.h>
#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/meshes/DrawManager.h>
#include <qel/platform/devices/states/RenderStateCache.h>
#include <qel/platform/devices/system/Statistics.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/strings/KString.h>
#include <qel/platform/objects/system/ObjModel.h>

#include <new>

namespace QEL::Devices {
namespace {

/// Beyond any target, yet safe to add and subtract.
constexpr int kFarthestPixel = 1 << 24;

/// The nearest pixel edge; 0 for NaN.
int ToPixel(float coordinate) {
    // NaN has no place in an order, so the clamp could not bound it, and its conversion to int is
    // undefined.
    if (std::isnan(coordinate)) return 0;
    // Adding 0.5 before the floor sends halves upward on both sides of zero: 2.5 gives 3 and -2.5
    // gives -2. The clamp keeps the conversion in range, infinities included.
    return int(std::floor(std::clamp<float>(coordinate, -kFarthestPixel, kFarthestPixel) + 0.5f));
}

// Boxes that share an edge round it to the same pixel, so side by side they neither overlap nor
// leave a gap.
PixelRect ToPixels(const _Box2& box) {
    return {ToPixel(box.mMin.x), ToPixel(box.mMin.y), ToPixel(box.mMax.x), ToPixel(box.mMax.y)};
}

bool IsDepth(const ATarget& target) {
    return AFormatConvertor::FormatsTable(target.Format()).isDepth;
}

bool Refuse(std::wstring_view message) {
    Sys::Error(message);
    return false;
}

/// Whether both are targets that `device` has the pixels of, and both hold depth or both colours.
bool CanCopy(const AVirtualDevice& device, const ATarget* source, const ATarget* destination, bool depth) {
    for (const ATarget* target : {source, destination}) {
        // Targets are compared with the base device, so a base and its clones can copy each
        // other's.
        if (!target || target->VirtualDevice() != &device.BaseDevice())
            return Refuse(L"A copy needs two targets of its device.");
        if (IsDepth(*target) != depth)
            return Refuse(depth ? L"A depth copy needs depth targets." : L"A colour copy needs colour targets.");
    }
    return true;
}

/// `target`, or null if it cannot be bound in that role.
AutoPtr<ATarget> Bindable(const AVirtualDevice& device, ATarget* target, ERasterUsage usage) {
    // Null is a legitimate binding, an empty slot, and is not reported.
    if (!target) return nullptr;

    if (target->VirtualDevice() != &device.BaseDevice()) {
        Sys::Error(L"A target of another device cannot be bound.");
        return nullptr;
    }
    if (!device.Caps().IsFormatSupported(target->Format(), usage)) {
        Sys::Error(L"A target cannot be bound there in its format:",
                   TextOf(AFormatConvertor::FormatsTable(target->Format()).name));
        return nullptr;
    }
    return target;
}

std::uint64_t PrimitiveCount(ETopology topology, std::uint32_t vertices) {
    // The vertices of the first primitive, and of each further one.
    const auto count = [&](std::uint32_t first, std::uint32_t further) {
        // Vertices left over after the last whole primitive are ignored: 8 vertices make 1 + 5 / 3
        // = 2 triangles of a list, or 1 + 5 / 1 = 6 of a strip. Too few are sorted out first,
        // because the unsigned subtraction would wrap around.
        return vertices < first ? 0 : 1 + (vertices - first) / further;
    };
    switch (topology) {
    case ETopology::Points: return vertices;
    case ETopology::Lines: return count(2, 2);
    case ETopology::LineStrip: return count(2, 1);
    case ETopology::Triangles: return count(3, 3);
    case ETopology::TriangleStrip:
    case ETopology::TriangleFan: return count(3, 1);
    case ETopology::LinesAdjacency: return count(4, 4);
    case ETopology::LineStripAdjacency: return count(4, 1);
    case ETopology::TrianglesAdjacency: return count(6, 6);
    // Each further triangle brings one vertex of its own and one adjacent one: 10 vertices make 1
    // + 4 / 2 = 3.
    case ETopology::TriangleStripAdjacency: return count(6, 2);
    }
    return 0;
}

} // namespace

// Makes a base device, which is its own mBase; that is how code shared with clones reaches the
// common data without a case for each.
AVirtualDevice::AVirtualDevice(const UString* kindName, const DeviceConfiguration& configuration,
                               std::shared_ptr<RenderThread> renderThread)
    : mBase(this),
      mId(ObjModel::NextUID()),
      mRenderThread(std::move(renderThread)),
      mRecorder(std::make_shared<Recorder>(mRenderThread)),
      mKindName(kindName),
      mConfiguration(configuration) {
    Sys::AddVirtualDevice(*this);
}

// Makes a clone, which shares the render thread of its base but records into a recorder of its
// own, so that several threads can record at once.
AVirtualDevice::AVirtualDevice(AVirtualDevice* base)
    : mBase(base),
      mBaseReference(base),
      mId(ObjModel::NextUID()),
      mRenderThread(base->mRenderThread),
      mRecorder(std::make_shared<Recorder>(mRenderThread)) {
    const std::lock_guard lock(base->mCloneMutex);
    // The list refers to recorders weakly; dropping the expired ones here keeps it from growing
    // with every clone ever made.
    std::erase_if(base->mCloneRecorders, [](const auto& recorder) { return recorder.expired(); });
    base->mCloneRecorders.emplace_back(mRecorder);
}

AVirtualDevice::~AVirtualDevice() {
    // Only the constructor of a base device registers with Sys.
    if (!IsClone()) Sys::RemoveVirtualDevice(*this);
    Sys::mDrawManager->ForgetDevice(*this);
    mSelf.reset();
    mCaches.Clear();
}

const ADeviceCaps& AVirtualDevice::Caps() const {
    return mRenderThread->Caps();
}

TargetCache& AVirtualDevice::Targets() const {
    return Cache<TargetCache>();
}

RenderStateCache& AVirtualDevice::States() const {
    return Cache<RenderStateCache>();
}

QueryCache& AVirtualDevice::Queries() const {
    return Cache<QueryCache>();
}

AutoPtr<AVirtualDevice> AVirtualDevice::AcquireClone() {
    // Hands over what this device has recorded, so that it comes before anything the clone will
    // record.
    Flush();
    // The clone is made from mBase even when this device is a clone itself, so clones never nest;
    // its state still comes from this device.
    AutoPtr<AVirtualDevice> clone = NewClone(mBase);
    clone->CopyStateFrom(*this);
    return clone;
}

void AVirtualDevice::ReleaseClone(AVirtualDevice& clone) {
    clone.Flush();
}

void AVirtualDevice::CopyStateFrom(const AVirtualDevice& source) {
    if (&source == this) return;

    // The source may be in use on another thread, so its state is copied in one piece under its
    // lock. That lock is released before the setters take this device's own, since two devices
    // copying from each other could otherwise deadlock.
    std::unique_lock lock(source.mStateMutex);
    const TargetBinding targets = source.mTargets;
    const _Box2 viewport = source.mViewport;
    const _Box2 scissor = source.mScissor;
    const RenderStates states = source.mStates;
    lock.unlock();

    // Targets go first, because setting them resets the viewport and the scissor to the whole
    // target.
    SetTargets(targets);
    Viewport(viewport);
    ScissorRect(scissor);
    CurrentStates(states);
}

void AVirtualDevice::BeginFrame() {
    // Frames nest, and only the outermost one advances the counter and the stamp.
    if (mFrameDepth++ > 0) return;

    // The counter skips 0 when it wraps around.
    if (++mBase->mFrameCounter == 0) ++mBase->mFrameCounter;
    Sys::AdvanceFrameStamp();
}

void AVirtualDevice::EndFrame() {
    // An end without a begin is ignored, so the depth never becomes negative.
    if (mFrameDepth <= 0) return;
    if (--mFrameDepth == 0) mRecorder->StartDrawing();
}

void AVirtualDevice::BeginDraw() {
    ++mDrawDepth;
}

void AVirtualDevice::EndDraw() {
    if (mDrawDepth <= 0) return;
    // Nested draws stay in one batch, which the outermost end hands over.
    if (--mDrawDepth == 0) Flush();
}

void AVirtualDevice::Flush() {
    mRecorder->Flush();
}

void AVirtualDevice::Finish() {
    // The backend can finish only what has reached the render thread.
    Flush();
    mRenderThread->CallWithinMemory(L"AVirtualDevice::Finish", [](IRenderBackend& backend) { backend.Finish(); });
}

void AVirtualDevice::SetTargets(std::span<ATarget* const> colors, ATarget* depthStencil) {
    if (colors.size() > std::size_t(Caps().maxSimultaneousTargets)) {
        Sys::Error(L"Too many colour targets are bound at once.");
        // The colours beyond the limit are dropped, and the others are still bound.
        colors = colors.first(std::size_t(Caps().maxSimultaneousTargets));
    }

    TargetBinding binding{int(colors.size()), {}, Bindable(*this, depthStencil, ERasterUsage::DepthTarget)};
    // A refused target leaves its slot null but is still counted, so the colours after it keep
    // their slots.
    for (std::size_t slot = 0; slot < colors.size(); ++slot)
        binding.colors[slot] = Bindable(*this, colors[slot], ERasterUsage::ColorTarget);
    {
        const std::lock_guard lock(mStateMutex);
        // The old binding ends up in the local variable, so its references are let go only after
        // the lock is released.
        std::swap(mTargets, binding);
        // WholeTarget reads mTargets, so this must follow the swap.
        mViewport = mScissor = WholeTarget();
    }
    mRecorder->SetTargets(mTargets);
    mRecorder->SetRectangles(mViewport, ToPixels(mScissor));
}

void AVirtualDevice::SetTargets(const TargetBinding& targets) {
    std::array<ATarget*, kMaxTargets> colors;
    std::ranges::transform(targets.colors, colors.begin(), &AutoPtr<ATarget>::Get);
    // The clamp keeps the span within the array, whatever count the binding holds.
    SetTargets(std::span(colors).first(std::size_t(std::clamp(targets.count, 0, kMaxTargets))),
               targets.depthStencil.Get());
}

ATarget* AVirtualDevice::Target(int index) const {
    // A slot below the count may still be null.
    return index >= 0 && index < mTargets.count ? mTargets.colors[index].Get() : nullptr;
}

_Box2 AVirtualDevice::WholeTarget() const {
    // Leading colour slots may be empty, so the first bound one gives the size, then the depth
    // target; with nothing bound the box is empty.
    const auto color = std::ranges::find_if(mTargets.colors, [](const auto& target) { return bool(target); });
    const AutoPtr<ATarget>& first = color != mTargets.colors.end() ? *color : mTargets.depthStencil;
    return first ? _Box2(0, 0, float(first->Width()), float(first->Height())) : _Box2(0, 0, 0, 0);
}

void AVirtualDevice::Viewport(const _Box2& rectangle) {
    Change(mViewport, rectangle);
}

void AVirtualDevice::ScissorRect(const _Box2& rectangle) {
    Change(mScissor, rectangle);
}

void AVirtualDevice::Change(_Box2& rectangle, const _Box2& value) {
    const std::lock_guard lock(mStateMutex);
    rectangle = value;
    // Both rectangles are passed on, whichever changed: the viewport with its fractions, the
    // scissor in whole pixels.
    mRecorder->SetRectangles(mViewport, ToPixels(mScissor));
}

void AVirtualDevice::Clear(EClearFlags flags, const vec4f& color, int stencil, float depth) {
    PixelRect region = ToPixels(mViewport);
    // The scissor narrows the clear only while the rasterizer state enables it.
    if (mStates.rasterizer.scissorEnable) region = region.Intersection(ToPixels(mScissor));
    ClearRegion({region.left, region.top}, {region.right, region.bottom}, flags, color, stencil, depth);
}

void AVirtualDevice::ClearRegion(const vec2<int>& topLeft, const vec2<int>& bottomRight, EClearFlags flags,
                                 const vec4f& color, int stencil, float depth) {
    // Cuts off negative pixels: (-5, -5) to (10, 10) clears (0, 0) to (10, 10). The upper bound is
    // not the size of the bound target.
    const PixelRect region = PixelRect{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y}.Intersection(
        {0, 0, kFarthestPixel, kFarthestPixel});
    if (!region.IsEmpty()) mRecorder->Clear({region, flags, color, stencil, depth});
}

bool AVirtualDevice::CopyTarget(ATarget* source, ATarget* destination) {
    if (!CanCopy(*this, source, destination, false)) return false;

    const auto from = HeldAttachment::Of(source);
    const auto to = HeldAttachment::Of(destination);
    // Each rectangle is the whole of its own target, so they may differ in size. Copying a target
    // onto itself succeeds without a command.
    if (source != destination) mRecorder->Copy(from, from.Whole(), to, to.Whole());
    return true;
}

bool AVirtualDevice::CopyTargetRegion(ATarget* source, const _Box2& region, ATarget* destination,
                                      const vec2<int>& position) {
    if (!CanCopy(*this, source, destination, false)) return false;

    const auto from = HeldAttachment::Of(source);
    const auto to = HeldAttachment::Of(destination);
    const PixelRect asked = ToPixels(region);
    // The shift leads from source to destination pixels. Both terms lie within 2^24, so the
    // subtraction cannot overflow.
    const int shiftX = std::clamp(position.x, -kFarthestPixel, kFarthestPixel) - asked.left;
    const int shiftY = std::clamp(position.y, -kFarthestPixel, kFarthestPixel) - asked.top;
    // Clips to the source, moves, then clips to the destination. With a 100 x 100 source and a 64
    // x 64 destination, (90, 10) to (110, 30) placed at (0, 0) is cut to (90, 10) to (100, 30) and
    // lands on (0, 0) to (10, 20).
    const PixelRect landing = asked.Intersection(from.Whole()).Moved(shiftX, shiftY).Intersection(to.Whole());
    // Moving the landing back gives a source rectangle of the same size, so nothing is scaled. A
    // region that misses either target counts as success.
    if (!landing.IsEmpty()) mRecorder->Copy(from, landing.Moved(-shiftX, -shiftY), to, landing);
    return true;
}

bool AVirtualDevice::CopyDepthStencil(ATarget* source, ATarget* destination) {
    if (!CanCopy(*this, source, destination, true)) return false;
    // The copy below uses the source's rectangle for both targets, which holds only when their
    // sizes are equal.
    if (source->Dimension() != destination->Dimension() || source->Format() != destination->Format())
        return Refuse(L"A depth copy needs targets of one size and format.");

    const auto from = HeldAttachment::Of(source);
    if (source != destination) mRecorder->Copy(from, from.Whole(), HeldAttachment::Of(destination), from.Whole());
    return true;
}

bool AVirtualDevice::CopyDepthStencilRegion(ATarget* source, const _Box2& region, ATarget* destination) {
    if (!CanCopy(*this, source, destination, true)) return false;
    if (source->Dimension() != destination->Dimension() || source->Format() != destination->Format())
        return Refuse(L"A depth copy needs targets of one size and format.");

    const auto from = HeldAttachment::Of(source);
    // Both targets have one size by now, so clipping to the source clips to the destination as
    // well.
    const PixelRect pixels = ToPixels(region).Intersection(from.Whole());
    if (source != destination && !pixels.IsEmpty())
        mRecorder->Copy(from, pixels, HeldAttachment::Of(destination), pixels);
    return true;
}

std::optional<PixelImage> AVirtualDevice::ReadBack(const TextureStorage& texture, int face, int level) {
    if (face < 0 || face >= texture.Desc().FaceCount() || level < 0 || level >= texture.Desc().levels) {
        Sys::Error(L"The texture has no such image to read back.");
        return std::nullopt;
    }

    const auto data = texture.Snapshot();
    // Other recorders of the same base may still hold commands that involve this texture. They are
    // flushed before this device's own, so that the read is queued behind all of them.
    FlushOthersRetaining(*data);
    Flush();
    std::optional<PixelImage> image;
    bool isOutOfMemory = false;
    // Out of memory, the picture or its place in the queue are missing: either is told once, and no report of it
    // throws.
    const bool isCalled = mRenderThread->CallWithinMemory(L"AVirtualDevice::ReadBack", [&](IRenderBackend& backend) {
        // The exception ends inside the render thread's call and travels back as a flag, to be
        // reported by the calling thread.
        try {
            image = backend.ReadBack(*data, face, level);
        } catch (const std::bad_alloc&) {
            isOutOfMemory = true;
        }
    });
    if (isCalled && isOutOfMemory) FoldedErrors::Report(L"Error in AVirtualDevice::ReadBack: out of memory.");
    return image;
}

void AVirtualDevice::FlushOthersRetaining(const TextureData& texture) {
    // The base's recorder is not in the list of clones, so a clone has to flush it separately.
    if (IsClone()) mBase->mRecorder->FlushIfRetaining(texture);

    // Held throughout, so that the read allocates nothing; a clone that is being made meanwhile has recorded nothing.
    const std::lock_guard lock(mBase->mCloneMutex);
    for (const std::weak_ptr<Recorder>& clone : mBase->mCloneRecorders) {
        // The strong reference keeps the recorder alive during its flush, even if its clone dies
        // meanwhile.
        const std::shared_ptr<Recorder> recorder = clone.lock();
        // This device's own recorder is left out, since ReadBack flushes it unconditionally.
        if (recorder && recorder != mRecorder) recorder->FlushIfRetaining(texture);
    }
}

AutoPtr<ASwapChain> AVirtualDevice::CreateSwapChain(unsigned long window, int width, int height, int samples) {
    const TargetDesc desc{width, height, EFormat::B8G8R8A8, samples};
    // Checked before the window is attached, so a refused description leaves the window alone.
    if (!Targets().Validate(desc)) return nullptr;

    bool isAttached = false;
    const bool isCalled =
        mRenderThread->CallWithinMemory(L"AVirtualDevice::CreateSwapChain",
                                        [&](IRenderBackend& backend) { isAttached = backend.AttachWindow(window); });
    // The call may fail to run, or run and fail to attach; either way there is no swap chain.
    return isCalled && isAttached ? new ASwapChain(*this, desc, window) : nullptr;
}

void AVirtualDevice::CurrentStates(const RenderStates& states) {
    const std::lock_guard lock(mStateMutex);
    mStates = states;
}

void AVirtualDevice::SetRasterizerState(const ARasterizerState* state) {
    const std::lock_guard lock(mStateMutex);
    // Null restores the defaults of the description, as it does for the other two kinds of state.
    mStates.rasterizer = state ? state->Desc() : RasterizerDesc();
}

void AVirtualDevice::SetDepthStencilState(const ADepthStencilState* state) {
    const std::lock_guard lock(mStateMutex);
    mStates.depthStencil = state ? state->Desc() : DepthStencilDesc();
}

void AVirtualDevice::SetBlendState(const ABlendState* state) {
    const std::lock_guard lock(mStateMutex);
    mStates.blend = state ? state->Desc() : BlendDesc();
}

template <class Desc>
void AVirtualDevice::Restore(Desc& current, std::vector<Desc>& saved) {
    // A restore without a matching save leaves the current state as it is.
    if (saved.empty()) return;

    const std::lock_guard lock(mStateMutex);
    current = saved.back();
    saved.pop_back();
}

// Saves nest, and each restore takes back the latest. CopyStateFrom does not copy what was saved,
// so a new clone starts with nothing to restore.
void AVirtualDevice::SaveRasterizerState() {
    mSavedRasterizers.push_back(mStates.rasterizer);
}

void AVirtualDevice::RestoreRasterizerState() {
    Restore(mStates.rasterizer, mSavedRasterizers);
}

void AVirtualDevice::SaveDepthStencilState() {
    mSavedDepthStencils.push_back(mStates.depthStencil);
}

void AVirtualDevice::RestoreDepthStencilState() {
    Restore(mStates.depthStencil, mSavedDepthStencils);
}

void AVirtualDevice::SaveBlendState() {
    mSavedBlends.push_back(mStates.blend);
}

void AVirtualDevice::RestoreBlendState() {
    Restore(mStates.blend, mSavedBlends);
}

ProgramInfo AVirtualDevice::Compile(const std::shared_ptr<const ShaderProgram>& program) {
    ProgramInfo info;
    // The lambda writes to a local variable, so this has to wait for the render thread. A null
    // program gives a default info.
    if (program) mRenderThread->Call([&](IRenderBackend& backend) { info = backend.Compile(*program); });
    return info;
}

// Does not wait for the compilation, so the lambda owns a reference and the caller may drop its
// own at once. The resulting info is discarded; whoever needs it calls Compile.
void AVirtualDevice::CompileAhead(std::shared_ptr<const ShaderProgram> program) {
    if (program)
        mRenderThread->Post([program = std::move(program)](IRenderBackend& backend) { backend.Compile(*program); });
}

bool AVirtualDevice::SetProgram(const std::shared_ptr<const ShaderProgram>& program, int clipDistances) {
    // A count out of range is clamped rather than refused.
    return mRecorder->SetProgram(program, std::clamp(clipDistances, 0, kMaxClipDistances));
}

void AVirtualDevice::SetUniform(std::size_t index, const void* value, std::size_t bytes) {
    mRecorder->SetUniform(index, value, bytes);
}

const std::shared_ptr<const ShaderProgram>& AVirtualDevice::CurrentProgram() const {
    return mRecorder->Program();
}

std::span<const std::byte> AVirtualDevice::CurrentUniforms() const {
    return mRecorder->UniformValues();
}

std::uint64_t AVirtualDevice::UniformEpoch() const {
    return mRecorder->UniformEpoch();
}

void AVirtualDevice::SetTexture(int unit, const TextureStorage* texture, const SamplerDesc& sampler) {
    if (unit >= 0 && unit < kMaxTextureUnits)
        mRecorder->SetTexture(unit, texture, sampler);
    else
        Sys::Error(L"There is no such texture unit.");
}

bool AVirtualDevice::Draw(const DrawCall& call) {
    // The product is formed in 64 bits: 2^24 triangles in 1000 instances would not fit into 32.
    const std::uint64_t primitives = PrimitiveCount(call.topology, call.count) * call.instanceCount;
    // Too few vertices or no instances are no failure; such a draw records no command and leaves
    // the statistics alone.
    if (primitives == 0) return true;
    try {
        if (call.bothSides && mStates.rasterizer.cullMode == ECull::Back) {
            // Changes a copy, so that the current states stay as the caller set them for the next
            // draw. Culling of front faces is not lifted by `bothSides`.
            RenderStates bothSides = mStates;
            bothSides.rasterizer.cullMode = ECull::None;
            if (!mRecorder->Draw(call, bothSides)) return false;
        } else if (!mRecorder->Draw(call, mStates)) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        // Nothing of the draw is kept, and what it would have written is written by the next.
        FoldedErrors::Report(L"Error in AVirtualDevice::Draw: out of memory.");
        return false;
    }

    // Reached only when the recorder took the draw, so refused draws are not counted.
    Sys::Stats().Add(1, primitives);
    return true;
}

void AVirtualDevice::BeginDebugEvent(std::wstring_view name) {
    mRecorder->Annotate(Commands::EAnnotation::BeginEvent, ToUTF8(name));
}

void AVirtualDevice::EndDebugEvent() {
    mRecorder->Annotate(Commands::EAnnotation::EndEvent, {});
}

void AVirtualDevice::SetDebugMarker(std::wstring_view name) {
    mRecorder->Annotate(Commands::EAnnotation::Marker, ToUTF8(name));
}

void AVirtualDevice::AddDeviceRestoredCallback(RestoredCallback callback, void* context) {
    const std::lock_guard lock(mBase->mCallbackMutex);
    // Kept by the base, so a callback added through one clone can be removed through another.
    mBase->mRestoredCallbacks.emplace_back(callback, context);
}

void AVirtualDevice::RemoveDeviceRestoredCallback(RestoredCallback callback, void* context) {
    const std::lock_guard lock(mBase->mCallbackMutex);
    // Erases every equal pair, so one removal undoes repeated additions.
    std::erase(mBase->mRestoredCallbacks, std::pair(callback, context));
}

void AVirtualDevice::NotifyDeviceRestored() {
    std::unique_lock lock(mBase->mCallbackMutex);
    // Walks a copy, because callbacks run unlocked and may change the list, which would invalidate
    // its iterators. A callback added meanwhile is not called in this round.
    for (const auto& entry : std::vector(mBase->mRestoredCallbacks)) {
        // An earlier callback may have removed this one.
        if (std::ranges::count(mBase->mRestoredCallbacks, entry) == 0) continue;

        // Unlocked during the call, so that the callback may add or remove callbacks without a
        // deadlock.
        lock.unlock();
        // The callback receives the base device, even when a clone was notified.
        entry.first(entry.second, mBase);
        lock.lock();
    }
}

} // namespace QEL::Devices
