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
    GLVertexInput();

    void Bind(const Commands::BindStream& command);
    void Bind(const Commands::BindIndices& command);
    void Draw(const Commands::Draw& draw);
    /// `count` draws like `first`, each as its parameters lie in the bound indirect buffer from `parameters` on.
    void DrawRun(const Commands::Draw& first, int count, std::size_t parameters);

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
    void DescribeAttributes(int streamCount);
    /// Whether the draw reads a buffer that could not be made; otherwise its streams are described.
    bool PrepareFor(const Commands::Draw& draw);

    const VertexArrayName mVertexArray = VertexArrayName::Create();
    std::unordered_map<std::uint64_t, BufferName> mBuffers;
    /// Twins of `mBuffers` lately bound, each in the place that its id gives. A frame of merged meshes binds another
    /// buffer at nearly every draw, and when the next frame binds it again its bucket and node in the map have left the
    /// processor's caches: one place here is one look where the map takes two. Ids come in runs, so that the buffers
    /// of one scene seldom share a place.
    std::array<KnownTwin, kKnownTwins> mKnown = {};
    std::array<const StreamLayout*, kMaxVertexStreams> mLayouts = {};
    std::optional<int> mDescribedStreams; ///< Nothing once a layout has changed.
    std::uint32_t mEnabledAttributes = 0;
    /// The streams, and last the indices, that are bound to no twin.
    std::bitset<kMaxVertexStreams + 1> mMissing;
};

} // namespace QEL::Devices
