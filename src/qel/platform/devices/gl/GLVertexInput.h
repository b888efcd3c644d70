#pragma once

#include <qel/platform/devices/device/recording/Commands.h>
#include <qel/platform/devices/gl/GLObject.h>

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

    /// False if `resourceId` is no buffer with a twin here.
    bool DeleteTwin(std::uint64_t resourceId) { return mBuffers.erase(resourceId) > 0; }

private:
    GLuint TwinOf(const BufferData& buffer);
    void DescribeAttributes(int streamCount);

    const VertexArrayName mVertexArray = VertexArrayName::Create();
    std::unordered_map<std::uint64_t, BufferName> mBuffers;
    std::array<const StreamLayout*, kMaxVertexStreams> mLayouts = {};
    std::optional<int> mDescribedStreams; ///< Nothing once a layout has changed.
    std::uint32_t mEnabledAttributes = 0;
    /// The streams, and last the indices, that are bound to no twin.
    std::bitset<kMaxVertexStreams + 1> mMissing;
};

} // namespace QEL::Devices
