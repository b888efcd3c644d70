#pragma once

#include <qel/platform/devices/device/recording/RenderThread.h>
#include <qel/platform/objects/threads/Mutex.h>

#include <optional>

namespace QEL::Devices {

/// One version of a texture and a face of it, kept alive.
struct HeldAttachment {
    /// What `target` draws into now; empty for null.
    static HeldAttachment Of(const ATarget* target);

    explicit operator bool() const { return texture != nullptr; }
    const TextureDesc& Desc() const { return texture->Desc(); }
    PixelRect Whole() const { return {0, 0, Desc().width, Desc().height}; }

    std::shared_ptr<const TextureData> texture;
    int face = 0;
};

/// Turns the calls of one device into batches for the render thread.
///
/// Setting something only notes it. A draw then writes what the open batch does not hold yet: everything in a new
/// batch, otherwise what changed. One thread at a time calls, except that any thread may Flush at any time; so the lock
/// guards the open batch, and not what is merely noted.
class Recorder {
public:
    explicit Recorder(std::shared_ptr<RenderThread> thread);
    ~Recorder() { Flush(); }

    RenderThread& Thread() const { return *mThread; }

    void SetTargets(const TargetBinding& targets);
    void SetRectangles(const _Box2& viewport, const PixelRect& scissor);
    bool SetProgram(const std::shared_ptr<const ShaderProgram>& program, int clipDistances);
    void SetUniform(std::size_t index, const void* value, std::size_t bytes);
    void SetTexture(int unit, const TextureStorage* texture, const SamplerDesc& sampler);
    const std::shared_ptr<const ShaderProgram>& Program() const { return mProgram; }
    std::span<const std::byte> UniformValues() const { return mUniformValues; }
    /// See AVirtualDevice::UniformEpoch.
    std::uint64_t UniformEpoch() const { return mUniformEpoch; }

    /// Reports what is wrong with a call that it refuses.
    bool Draw(const DrawCall& call, const RenderStates& states);
    void Clear(const Commands::Clear& clear);
    /// Between any two regions, even of one texture.
    void Copy(const HeldAttachment& source, const PixelRect& sourceRegion, const HeldAttachment& destination,
              const PixelRect& destinationRegion);

    /// False while another counter is open.
    bool BeginCounting(std::shared_ptr<SampleCounter> counter);
    /// Ends the open counter. Throws nothing: out of memory, the span ends in the batch's closing room and the batch is
    /// handed over, or, with no batch open, the counter is left without its last span and never completes.
    void EndCounting() noexcept;

    void Annotate(Commands::EAnnotation kind, std::string_view text);
    /// Ends a frame: tells the driver to start, and hands the batch over. Throws nothing, as Flush.
    void StartDrawing();

    /// Hands the open batch over. Throws nothing, also out of memory, so that it may run as a scope ends.
    void Flush();
    /// Hands the open batch over if it draws into, copies or samples `texture`. Any thread, as Flush.
    void FlushIfRetaining(const TextureData& texture);

private:
    struct Texture {
        std::shared_ptr<const TextureData> data;
        SamplerDesc sampler;
    };

    struct Stream {
        std::shared_ptr<const BufferData> data;
        const StreamLayout* layout = nullptr;
    };

    /// What the open batch lacks. The masks have a bit for each unit or slot.
    struct Unwritten {
        bool targets = true;
        bool rectangles = true;
        bool states = true;
        bool program = true;
        bool allUniforms = true;
        bool indices = true;
        std::uint32_t textures = ~0u;
        std::uint32_t streams = ~0u;
    };

    void NoteGeometry(const DrawCall& call);
    const wchar_t* FaultOf(const DrawCall& call) const;
    /// Whether the call reads the same range of the same buffers as the last one that passed FaultOf.
    bool IsCheckedAlready(const DrawCall& call) const;

    /// What a draw that passed FaultOf read, beside the buffers, which stay until NoteGeometry sees a change.
    struct CheckedRange {
        std::size_t streams = 0;
        bool indexed = false;
        EIndexWidth indexWidth = EIndexWidth::Bits16;
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        std::uint32_t instanceCount = 0;

        bool operator==(const CheckedRange&) const = default;
    };
    static CheckedRange RangeOf(const DrawCall& call);

    // These need the lock.
    CommandBatch& OpenBatch();
    void Submit();
    void WriteTargets();
    /// `mirrored` turns the winding of front faces over, for a draw whose world matrix mirrors.
    void WriteStates(const RenderStates& states, bool mirrored);
    void WriteProgram();
    /// Every uniform, where the batch lacks them; those changed since go with the draw.
    void WriteAllUniforms();
    void WriteTextures();
    void WriteGeometry(const DrawCall& call);
    void WriteDraw(const DrawCall& call);
    template <class Command>
    void Write(const Command& command, std::span<const std::byte> payload = {});

    const std::shared_ptr<RenderThread> mThread;

    std::array<HeldAttachment, kMaxTargets> mColors;
    HeldAttachment mDepthStencil;
    Commands::SetRectangles mRectangles = {{0, 0, 0, 0}, {}};
    Commands::SetStates mStates = {};
    std::shared_ptr<const ShaderProgram> mProgram;
    int mClipDistances = 0;
    std::size_t mUniformCount = 0; ///< The program's, 0 without one.
    std::size_t mTextureUnits = 0; ///< Those that the program samples and the device has, 0 without a program.
    std::vector<std::byte> mUniformValues;
    std::vector<std::uint32_t> mChangedUniforms;
    /// Counts changes of the program and the uniforms, from a start of its own.
    std::uint64_t mUniformEpoch;
    std::array<Texture, kMaxTextureUnits> mTextures;
    std::array<Stream, kMaxVertexStreams> mStreams;
    std::shared_ptr<const BufferData> mIndices;
    Unwritten mUnwritten;
    /// Empty when the program or the buffers changed since the last draw that passed.
    std::optional<CheckedRange> mChecked;

    /// Taken for every draw and almost never contended, but held while a full queue makes Submit wait.
    Threads::SleepingMutex mMutex;
    std::unique_ptr<CommandBatch> mBatch;
    int mDrawsInBatch = 0;
    int mEarlyDraws = 0;                     ///< After how many draws the open batch goes early; 0 for when it is full.
    std::shared_ptr<SampleCounter> mCounter; ///< Every batch that is open meanwhile counts into it.
};

} // namespace QEL::Devices
