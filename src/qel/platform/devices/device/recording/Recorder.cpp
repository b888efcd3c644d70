#include <qel/platform/devices/device/recording/Recorder.h>

#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/memory/SmallBytes.h>

#include <atomic>
#include <cstring>
#include <new>

namespace QEL::Devices {
namespace {

/// The first batch of a frame is handed over after this many draws, so that the render thread starts soon, and each
/// next one after twice as many as the one before, so that the render thread, which takes longer over a draw than
/// recording it does, has work while the batch after it fills, until batches go full.
constexpr int kFirstBatchDraws = 32;
constexpr int kLastEarlyDraws = 1024;

/// Apart from the check, so that a draw whose buffers stayed saves no registers for it.
template <class Resource>
[[gnu::noinline]] void TakeVersion(std::shared_ptr<const Resource>& held, const Versioned<Resource>* storage) {
    held = storage ? storage->Snapshot() : nullptr;
}

/// Makes `held` the current version of `storage`; false if it was that already.
template <class Resource>
bool Refresh(std::shared_ptr<const Resource>& held, const Versioned<Resource>* storage) {
    if ((held ? held->Id() : 0) == (storage ? storage->VersionId() : 0)) return false;

    TakeVersion(held, storage);
    return true;
}

bool HasBit(std::uint32_t mask, std::size_t bit) {
    return (mask >> bit & 1) != 0;
}

void ClearBit(std::uint32_t& mask, std::size_t bit) {
    mask &= ~(1u << bit);
}

/// The bits of the first `count`.
std::uint32_t FirstBits(std::size_t count) {
    return count >= 32 ? ~0u : (1u << count) - 1;
}

std::uint64_t IdOf(const std::shared_ptr<const BufferData>& buffer) {
    return buffer ? buffer->Id() : 0;
}

std::uint64_t SizeOf(const std::shared_ptr<const BufferData>& buffer) {
    return buffer ? buffer->Bytes().size() : 0;
}

/// Why the driver cannot read the records of `layout`; null if it can.
const wchar_t* LayoutFault(const StreamLayout& layout, const ADeviceCaps& caps) {
    if (layout.stride > std::uint32_t(caps.maxVertexStride)) return L"the records of a vertex stream are too long.";
    for (const StreamAttribute& attribute : layout.attributes) {
        if (std::size_t(attribute.location) >= std::size_t(kMaxVertexAttributes))
            return L"a vertex channel has no such location.";
        if (attribute.offset > caps.maxAttributeOffset) return L"a vertex channel lies too far into its record.";
    }
    return nullptr;
}

/// The records of `layout` of which every channel lies in `bytes`.
std::uint64_t WholeRecords(const StreamLayout& layout, std::uint64_t bytes) {
    std::uint64_t extent = layout.stride;
    for (const StreamAttribute& attribute : layout.attributes) {
        const std::uint64_t end = attribute.offset + std::uint64_t(attribute.components) * SizeOf(attribute.type);
        extent = std::max(extent, end);
    }
    return bytes < extent ? 0 : (bytes - extent) / layout.stride + 1;
}

Attachment Retain(CommandBatch& batch, const HeldAttachment& held) {
    return {batch.Retain(held.texture), held.face};
}

/// Each recorder counts its uniform epochs in a range of its own, far wider than it can use up.
std::uint64_t NewEpochRange() {
    static std::atomic<std::uint64_t> sRecorders = 0;
    return ++sRecorders << 40;
}

/// A single-sampled texture to copy through.
HeldAttachment ScratchFor(const PixelRect& region, EFormat format) {
    return {TextureStorage({.format = format, .width = region.Width(), .height = region.Height()}).Snapshot()};
}

} // namespace

Recorder::Recorder(std::shared_ptr<RenderThread> thread) : mThread(std::move(thread)), mUniformEpoch(NewEpochRange()) {}

HeldAttachment HeldAttachment::Of(const ATarget* target) {
    if (!target) return {};
    return {target->Storage()->Snapshot(), target->Face()};
}

void Recorder::SetTargets(const TargetBinding& targets) {
    mDepthStencil = HeldAttachment::Of(targets.depthStencil.Get());
    for (std::size_t slot = 0; slot < mColors.size(); ++slot) {
        const HeldAttachment& color = mColors[slot] = HeldAttachment::Of(targets.colors[slot].Get());
        if (!color || !mDepthStencil) continue;

        const bool covers = mDepthStencil.Whole().Intersection(color.Whole()) == color.Whole();
        if (!covers || mDepthStencil.Desc().samples != color.Desc().samples) mDepthStencil = {};
    }

    // Binding a texture again resolves what was drawn into it meanwhile.
    mUnwritten.targets = true;
    mUnwritten.textures = ~0u;
}

void Recorder::SetRectangles(const _Box2& viewport, const PixelRect& scissor) {
    mRectangles = {viewport, scissor};
    mUnwritten.rectangles = true;
}

bool Recorder::SetProgram(const std::shared_ptr<const ShaderProgram>& program, int clipDistances) {
    if (std::exchange(mClipDistances, clipDistances) != clipDistances) mUnwritten.program = true;
    if (program == mProgram) return false;

    // First what may find no memory, so that the values always fit the program in use.
    mUniformValues.assign(program ? program->UniformBlockSize() : 0, std::byte{});
    mProgram = program;
    mUniformCount = program ? program->Desc().uniforms.size() : 0;
    mTextureUnits = std::min(program ? program->Desc().samplers.size() : 0, mTextures.size());
    mChecked.reset();
    ++mUniformEpoch;
    mUnwritten.program = true;
    mUnwritten.allUniforms = true;
    return true;
}

void Recorder::SetUniform(std::size_t index, const void* value, std::size_t bytes) {
    if (index >= mUniformCount) {
        Sys::Error(L"The current program has no such uniform.");
        return;
    }

    const ShaderProgram& program = *mProgram;
    std::byte* const current = mUniformValues.data() + program.UniformOffset(index);
    bytes = std::min<std::size_t>(bytes, program.UniformSize(index));
    if (bytes == 0 || Objects::SameBytes(current, value, bytes)) return;

    // Noted before it is set, so that a value that finds no memory to be noted is not set either.
    if (mChangedUniforms.size() >= mUniformCount) mUnwritten.allUniforms = true;
    if (!mUnwritten.allUniforms) mChangedUniforms.push_back(std::uint32_t(index));
    Objects::CopyBytes(current, value, bytes);
    ++mUniformEpoch;
}

void Recorder::SetTexture(int unit, const TextureStorage* texture, const SamplerDesc& sampler) {
    Texture& bound = mTextures[unit];
    if (!Refresh<TextureData>(bound.data, texture) && bound.sampler == sampler) return;

    bound.sampler = sampler;
    mUnwritten.textures |= 1u << unit;
}

bool Recorder::Draw(const DrawCall& call, const RenderStates& states) {
    NoteGeometry(call);
    if (!IsCheckedAlready(call)) {
        if (const wchar_t* const fault = FaultOf(call)) {
            Sys::Error(L"Cannot draw:", fault);
            return false;
        }
        mChecked = RangeOf(call);
    }

    const std::lock_guard lock(mMutex);
    CommandBatch& batch = OpenBatch();
    WriteTargets();
    WriteStates(states, call.mirrored);
    WriteProgram();
    WriteAllUniforms();
    // Most draws bind no texture and the same buffers as the draw before: those need not look at each unit.
    if ((mUnwritten.textures & FirstBits(mTextureUnits)) != 0) WriteTextures();
    if ((mUnwritten.streams & FirstBits(call.streams.size())) != 0 || (call.indices && mUnwritten.indices))
        WriteGeometry(call);
    WriteDraw(call);
    if (++mDrawsInBatch == mEarlyDraws) {
        mEarlyDraws = mEarlyDraws < kLastEarlyDraws ? 2 * mEarlyDraws : 0;
        Submit();
    } else if (batch.IsFull()) {
        Submit();
    }
    return true;
}

void Recorder::NoteGeometry(const DrawCall& call) {
    for (std::size_t slot = 0; slot < std::min(call.streams.size(), mStreams.size()); ++slot) {
        Stream& bound = mStreams[slot];
        if (!Refresh<BufferData>(bound.data, call.streams[slot].storage) && bound.layout == call.streams[slot].layout)
            continue;

        bound.layout = call.streams[slot].layout;
        mUnwritten.streams |= 1u << slot;
        mChecked.reset();
    }
    if (call.indices && Refresh<BufferData>(mIndices, call.indices)) {
        mUnwritten.indices = true;
        mChecked.reset();
    }
}

Recorder::CheckedRange Recorder::RangeOf(const DrawCall& call) {
    return {call.streams.size(), call.indices != nullptr, call.indexWidth, call.first, call.count, call.instanceCount};
}

bool Recorder::IsCheckedAlready(const DrawCall& call) const {
    return mChecked && *mChecked == RangeOf(call);
}

const wchar_t* Recorder::FaultOf(const DrawCall& call) const {
    if (!mProgram) return L"no program is set.";
    if (call.streams.size() > mStreams.size()) return L"there are too many vertex streams.";

    std::uint64_t vertices = std::numeric_limits<std::int32_t>::max();
    for (const Stream& stream : std::span(mStreams).first(call.streams.size())) {
        if (!stream.data || !stream.layout || stream.layout->stride == 0) return L"a vertex stream is empty.";
        if (const wchar_t* fault = LayoutFault(*stream.layout, mThread->Caps())) return fault;

        const std::uint64_t records = WholeRecords(*stream.layout, SizeOf(stream.data));
        if (stream.layout->instanceStep == 0)
            vertices = std::min(vertices, records);
        else if (records * stream.layout->instanceStep < call.instanceCount)
            return L"an instance lies beyond its buffer.";
    }

    const std::uint64_t end = std::uint64_t(call.first) + call.count;
    if (!call.indices) return end > vertices ? L"a vertex lies beyond its buffer." : nullptr;

    const std::uint64_t indices = SizeOf(mIndices) / std::size_t(call.indexWidth);
    if (end > indices) return L"an index lies beyond the index buffer.";

    const bool fits = mIndices->VerticesNeeded(call.indexWidth, 0, indices) <= vertices ||
                      mIndices->VerticesNeeded(call.indexWidth, call.first, call.count) <= vertices;
    return fits ? nullptr : L"an index points beyond the vertex buffer.";
}

void Recorder::Clear(const Commands::Clear& clear) {
    const std::lock_guard lock(mMutex);
    CommandBatch& batch = OpenBatch();
    WriteTargets();
    batch.Add(clear);
    if (batch.IsFull()) Submit();
}

void Recorder::Copy(const HeldAttachment& source, const PixelRect& sourceRegion, const HeldAttachment& destination,
                    const PixelRect& destinationRegion) {
    const int from = source.Desc().samples;
    const int to = destination.Desc().samples;
    const bool stretches =
        sourceRegion.Width() != destinationRegion.Width() || sourceRegion.Height() != destinationRegion.Height();
    const bool detachesFirst =
        source.texture == destination.texture || (from > 1 && (stretches || (to > 1 && to != from)));

    if (detachesFirst || (stretches && to > 1)) {
        const HeldAttachment scratch =
            ScratchFor(detachesFirst ? sourceRegion : destinationRegion, source.Desc().format);
        Copy(source, sourceRegion, scratch, scratch.Whole());
        Copy(scratch, scratch.Whole(), destination, destinationRegion);
        return;
    }

    const std::lock_guard lock(mMutex);
    CommandBatch& batch = OpenBatch();
    batch.Add(Commands::Copy{Retain(batch, source), sourceRegion, Retain(batch, destination), destinationRegion});
    mUnwritten.textures = ~0u;
    if (batch.IsFull()) Submit();
}

bool Recorder::BeginCounting(std::shared_ptr<SampleCounter> counter) {
    const std::lock_guard lock(mMutex);
    if (mCounter) return false;

    // Open only once its span has begun, so that a begin that finds no memory leaves no counter behind.
    CommandBatch& batch = OpenBatch();
    batch.Add(Commands::BeginCounting{batch.Retain(counter)});
    mCounter = std::move(counter);
    return true;
}

void Recorder::EndCounting() noexcept {
    const std::lock_guard lock(mMutex);
    if (!mCounter) return;
    try {
        OpenBatch().Add(Commands::EndCounting{.isLastSpan = true});
        mCounter = nullptr;
        return;
    } catch (const std::bad_alloc&) { // NOLINT(bugprone-empty-catch): the span ends in the room that every batch keeps.
    }
    // Without an open batch the last span was closed as its batch went, and the counter never completes: the query's
    // result then tells that it has none.
    const bool hasBatch = mBatch != nullptr;
    if (hasBatch) mBatch->Close(Commands::EndCounting{.isLastSpan = true});
    mCounter = nullptr;
    if (hasBatch) Submit();
}

void Recorder::Annotate(Commands::EAnnotation kind, std::string_view text) {
    Write(Commands::Annotate{kind}, std::as_bytes(std::span(text)));
}

void Recorder::StartDrawing() {
    // Frames end as scopes do, also out of memory; the driver then starts when the next batch or a wait comes.
    try {
        Write(Commands::StartDrawing{});
    } catch (const std::bad_alloc&) { // NOLINT(bugprone-empty-catch): the command only hurries the driver.
    }
    Flush();
    const std::lock_guard lock(mMutex);
    mEarlyDraws = kFirstBatchDraws;
}

void Recorder::Flush() {
    const std::lock_guard lock(mMutex);
    if (mBatch) Submit();
}

void Recorder::FlushIfRetaining(const TextureData& texture) {
    const std::lock_guard lock(mMutex);
    if (mBatch && mBatch->Retains(&texture)) Submit();
}

template <class Command>
void Recorder::Write(const Command& command, std::span<const std::byte> payload) {
    const std::lock_guard lock(mMutex);
    OpenBatch().Add(command, payload);
    if (mBatch->IsFull()) Submit();
}

CommandBatch& Recorder::OpenBatch() {
    if (!mBatch) {
        // A batch is open only with its span begun, so that closing it always ends a span it holds.
        std::unique_ptr<CommandBatch> batch = mThread->TakeBatch();
        if (mCounter) batch->Add(Commands::BeginCounting{batch->Retain(mCounter)});
        mBatch = std::move(batch);
        mUnwritten = {};
        mDrawsInBatch = 0;
    }
    return *mBatch;
}

void Recorder::Submit() {
    // Closing a span and submitting need no memory, so a flush throws nothing.
    if (mCounter) mBatch->Close(Commands::EndCounting{.isLastSpan = false});
    mThread->Submit(std::move(mBatch));
}

// Each Write clears what it wrote only once it is in the batch: a draw that finds no memory leaves it to the next.

void Recorder::WriteTargets() {
    if (!mUnwritten.targets) return;

    Commands::BindTargets bind{.depthStencil = Retain(*mBatch, mDepthStencil)};
    for (std::size_t slot = 0; slot < mColors.size(); ++slot)
        bind.colors[slot] = Retain(*mBatch, mColors[slot]);
    mBatch->Add(bind);
    mUnwritten.targets = false;
}

void Recorder::WriteStates(const RenderStates& states, bool mirrored) {
    if (mUnwritten.rectangles) {
        mBatch->Add(mRectangles);
        mUnwritten.rectangles = false;
    }

    // Bytes, not members, for speed: a difference in padding costs one needless command.
    const bool isCounterClockwise = Sys::FrontIsCounterClockwise() != mirrored;
    if (!mUnwritten.states && mStates.frontIsCounterClockwise == isCounterClockwise &&
        // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
        std::memcmp(&mStates.states, &states, sizeof states) == 0)
        return;

    Commands::SetStates written = mStates;
    std::memcpy(&written.states, &states, sizeof states);
    written.frontIsCounterClockwise = isCounterClockwise;
    mBatch->Add(written);
    mStates = written;
    mUnwritten.states = false;
}

void Recorder::WriteProgram() {
    if (!mUnwritten.program) return;

    mBatch->Add(Commands::UseProgram{mBatch->Retain(mProgram), mClipDistances});
    mUnwritten.program = false;
}

void Recorder::WriteAllUniforms() {
    if (!mUnwritten.allUniforms) return;

    mBatch->Add(Commands::SetUniforms{0, std::uint32_t(mProgram->Desc().uniforms.size())}, mUniformValues);
    mUnwritten.allUniforms = false;
    mChangedUniforms.clear();
}

void Recorder::WriteDraw(const DrawCall& call) {
    const Commands::Draw draw{call.topology,      call.indices != nullptr,
                              call.indexWidth,    std::uint8_t(call.streams.size()),
                              call.first,         call.count,
                              call.instanceCount, std::uint32_t(mChangedUniforms.size())};
    if (mChangedUniforms.empty()) return mBatch->Add(draw);

    // Each was set to another value than the one it had; the draw carries them, so that the render thread reads one
    // record for it.
    const ShaderProgram& program = *mProgram;
    std::size_t size = 0;
    for (const std::uint32_t index : mChangedUniforms)
        size += sizeof index + program.UniformSize(index);
    mBatch->Add(draw, size, [&](std::byte* at) {
        for (const std::uint32_t index : mChangedUniforms) {
            std::memcpy(at, &index, sizeof index);
            at += sizeof index;
            const std::size_t bytes = program.UniformSize(index);
            Objects::CopyBytes(at, mUniformValues.data() + program.UniformOffset(index), bytes);
            at += bytes;
        }
    });
    mChangedUniforms.clear();
}

void Recorder::WriteTextures() {
    for (std::size_t unit = 0; unit < mTextureUnits; ++unit) {
        if (!HasBit(mUnwritten.textures, unit)) continue;

        mBatch->Add(Commands::BindTexture{int(unit), mBatch->Retain(mTextures[unit].data), mTextures[unit].sampler});
        ClearBit(mUnwritten.textures, unit);
    }
}

void Recorder::WriteGeometry(const DrawCall& call) {
    for (std::size_t slot = 0; slot < call.streams.size(); ++slot) {
        if (!HasBit(mUnwritten.streams, slot)) continue;

        const Stream& stream = mStreams[slot];
        mBatch->Add(Commands::BindStream{int(slot), mBatch->Retain(stream.data), IdOf(stream.data), stream.layout});
        ClearBit(mUnwritten.streams, slot);
    }
    if (call.indices && mUnwritten.indices) {
        mBatch->Add(Commands::BindIndices{mBatch->Retain(mIndices), IdOf(mIndices)});
        mUnwritten.indices = false;
    }
}

} // namespace QEL::Devices
