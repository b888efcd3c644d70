#pragma once

#include <qel/platform/devices/device/recording/Commands.h>
#include <qel/platform/devices/gl/GLObject.h>

#include <array>
#include <bitset>
#include <unordered_map>

namespace QEL::Devices {

/// The twins of buffers, and the one vertex array through which all geometry is drawn. A buffer whose twin cannot be
/// made for want of memory is reported, and the draws that read it are skipped.
class GLVertexInput {
public:
    /// Where a run's draws find their values of a draw as vertex inputs: the draw at place k of the run reads `vectors`
    /// vectors from `offset` + k times their size in `buffer`, at the locations from `location` on.
    struct RunInputs {
        GLuint buffer = 0;
        std::size_t offset = 0;
        int location = -1;
        int vectors = 0;
    };

    GLVertexInput();

    void Bind(const Commands::BindStream& command);
    void Bind(const Commands::BindIndices& command);
    void Draw(const Commands::Draw& draw);
    /// `count` draws like `first`, each as its parameters lie in the bound indirect buffer from `parameters` on; with
    /// `inputs`, the parameters give each draw its place in the run as its first instance.
    void DrawRun(const Commands::Draw& first, int count, std::size_t parameters, const RunInputs* inputs = nullptr);
    /// Whether draws like `draw` can read a run's values from inputs: none of their streams goes by instances, which
    /// a draw's place would shift, and they leave the binding of the inputs free.
    bool FeedsRunInputs(const Commands::Draw& draw) const;

    /// False if `resourceId` is no buffer with a twin here.
    bool DeleteTwin(std::uint64_t resourceId);

private:
    /// A twin found lately; an id of 0 is none.
    struct KnownTwin {
        std::uint64_t id = 0;
        GLuint name = 0;
    };
    /// A power of two, beyond the buffers that a frame of merged meshes binds.
    static constexpr std::size_t kKnownTwins = 4096;

    /// 0 where none can be made. `id` is the buffer's.
    GLuint TwinOf(const BufferData& buffer, std::uint64_t id);
    GLuint MakeTwin(const BufferData& buffer);
    /// The locations and vectors of a run's inputs, or none.
    struct DescribedInputs {
        int location = -1;
        int vectors = 0;

        bool operator==(const DescribedInputs&) const = default;
    };
    /// Every draw of a run reads the same inputs, whatever its instances: none has as many as this.
    static constexpr GLuint kRunInputsDivisor = 1u << 30;
    /// The binding of a run's inputs: the last stream's, which no draw of a run uses.
    static constexpr GLuint kRunInputsBinding = kMaxVertexStreams - 1;

    void DescribeAttributes(int streamCount, DescribedInputs inputs);
    /// Whether the draw reads a buffer that could not be made; otherwise its streams, and `inputs`, are described.
    bool PrepareFor(const Commands::Draw& draw, DescribedInputs inputs);

    const VertexArrayName mVertexArray = VertexArrayName::Create();
    std::unordered_map<std::uint64_t, BufferName> mBuffers;
    /// Twins of `mBuffers` lately bound, each in the place that its id gives. A frame of merged meshes binds another
    /// buffer at nearly every draw, and when the next frame binds it again its bucket and node in the map have left the
    /// processor's caches: one place here is one look where the map takes two. Ids come in runs, so that the buffers
    /// of one scene seldom share a place.
    std::array<KnownTwin, kKnownTwins> mKnown = {};
    std::array<const StreamLayout*, kMaxVertexStreams> mLayouts = {};
    /// The buffer bound to the binding that a run's inputs take, for the draws that read a stream there. It is bound
    /// again only within the batch that bound it, which keeps its buffer alive: each batch binds anew every stream that
    /// its draws read, so a name left here by a batch before, whose twin may since have been deleted, is never used.
    GLuint mLastStream = 0;
    bool mHasRunInputsBound = false;      ///< In place of mLastStream.
    std::optional<int> mDescribedStreams; ///< Nothing once a layout has changed.
    DescribedInputs mDescribedInputs;
    std::uint32_t mEnabledAttributes = 0;
    /// The streams, and last the indices, that are bound to no twin.
    std::bitset<kMaxVertexStreams + 1> mMissing;
};

} // namespace QEL::Devices
