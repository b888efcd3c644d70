#pragma once

#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/math/SharedMatrix.h>

#include <vector>

namespace QEL::Graphics {
class ARenderNode;
class Occurrence;
} // namespace QEL::Graphics

namespace QEL::Devices {

enum class ENodeStateFlags : std::uint8_t {
    None = 0,
    Inside = 0x01,       ///< The node lies wholly inside the region.
    Visible = 0x04,      ///< Set from the start; picking itself does not read it.
    Stop = 0x08,         ///< A callback of the host asked to end the walk.
    LineMappings = 0x10, ///< Hits on this node's lines go through the geometry's "LineIndexMapping".
    Selectable = 0x20,
    Default = Visible | Selectable,
};
QEL_FLAGS(ENodeStateFlags);

/// What picking knows about the node under test, and copies into the records of its hits. It belongs to one traversal
/// state, and so to one thread at a time.
class NodeState {
public:
    /// The host's tag for the hits on this node. Null leaves it as it is.
    void* HitID() const { return mHitID; }
    void HitID(void* id) {
        if (id) mHitID = id;
    }

    bool HasAny(ENodeStateFlags flags) const { return Objects::HasAny(mFlags, flags); }

    /// Starts the record of a child: takes the flags, hit id, node, path and world matrix, and nothing that belongs
    /// to one visit.
    void Inherit(const NodeState& source) {
        mFlags = source.mFlags;
        mHitID = source.mHitID;
        mpNode = source.mpNode;
        mpPath = source.mpPath;
        mpWorldMatrix = source.mpWorldMatrix;
    }

    /// A copy without the hit id and the transform matrix.
    NodeState Duplicate() const {
        NodeState copy = *this;
        copy.mHitID = nullptr;
        copy.mpTransformMatrix = nullptr;
        return copy;
    }

    ENodeStateFlags mFlags = ENodeStateFlags::Default;

    /// Both borrowed.
    Graphics::ARenderNode* mpNode = nullptr;
    Graphics::Occurrence* mpPath = nullptr;
    AutoPtr<SharedMatrix> mpWorldMatrix;

    /// While set, the points of hits go through this matrix instead of the one that the selection context asks for.
    AutoPtr<SharedMatrix> mpTransformMatrix;

    /// Ids of mapped lines, in lists that the pick agent lends for one visit: those that a geometry test has
    /// reported, and those that it found not to lie wholly inside the region.
    std::vector<int>* mpReportedLines = nullptr;
    std::vector<int>* mpExcludedLines = nullptr;

private:
    void* mHitID = nullptr;
};

} // namespace QEL::Devices
