#pragma once

#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/math/ADevMatrix.h>
#include <qel/platform/objects/math/SharedMatrix.h>

#include <array>
#include <cstdint>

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
///
/// How a record starts and is copied, member by member:
///
/// | member                          | new        | `ResetFrom` (a child's start) | `Cloned`        | `ClearVisit`  |
/// |---------------------------------|------------|-------------------------------|-----------------|---------------|
/// | `mFlags`                        | `Default`  | copied                        | copied          | kept          |
/// | hit id                          | null       | copied                        | null            | kept          |
/// | `mSubEntityPath`                | empty      | emptied                       | copied          | kept          |
/// | `mpNode`, `mpPath`              | null       | copied                        | copied          | kept          |
/// | `mHitsPerItem`                  | 1          | copied                        | copied          | kept          |
/// | `mHitPoint`                     | 0, 0, 0    | copied                        | copied          | kept          |
/// | `mItemIndex`                    | -1         | copied                        | copied          | kept          |
/// | `mpWorldMatrix`                 | null       | the source's, shared          | the source's    | kept          |
/// | `mpTransformMatrix`             | null       | kept                          | null            | kept          |
/// | `mpReportedLines`, `...Excluded`| null       | kept                          | null            | set null      |
/// | `mPlacement`                    | identity   | kept                          | identity        | kept          |
/// | `mHostWords`                    | 0, 0       | kept                          | copied          | kept          |
///
/// The library's agents fill the flags, the hit id, the node and path, the two matrices and the line lists; the
/// other members are carried by the same rules for the host and for the agents that it adds.
class NodeState {
public:
    /// The host's tag for the hits on this node. Null leaves it as it is.
    void* HitID() const { return mHitID; }
    void HitID(void* id) {
        if (id) mHitID = id;
    }

    bool HasAny(ENodeStateFlags flags) const { return Objects::HasAny(mFlags, flags); }

    /// Starts the record of a child from its parent's: what belongs to the node's place in the scene comes along,
    /// the sub-entity path starts empty, and what belongs to this record's own visit stays.
    void ResetFrom(const NodeState& source) {
        mFlags = source.mFlags;
        mHitID = source.mHitID;
        mSubEntityPath.clear();
        mpNode = source.mpNode;
        mpPath = source.mpPath;
        mHitsPerItem = source.mHitsPerItem;
        mHitPoint = source.mHitPoint;
        mItemIndex = source.mItemIndex;
        // Siblings nearly always share it, and a count that many threads touch is dear.
        if (mpWorldMatrix != source.mpWorldMatrix) mpWorldMatrix = source.mpWorldMatrix;
    }

    /// A copy for a record of its own: without the hit id, the transform matrix, the lent line lists and the
    /// placement.
    NodeState Cloned() const {
        NodeState copy = *this;
        copy.mHitID = nullptr;
        copy.mpTransformMatrix = nullptr;
        copy.mpReportedLines = nullptr;
        copy.mpExcludedLines = nullptr;
        copy.mPlacement = ADevMatrix();
        return copy;
    }

    /// Lets go of what was lent for one visit. Harmless when repeated.
    void ClearVisit() {
        mpReportedLines = nullptr;
        mpExcludedLines = nullptr;
    }

    /// Whether the two records keep the same across `ResetFrom` and `ClearVisit`, bit for bit: the transform matrix,
    /// the placement and the host's words. Either may then serve where the other would.
    bool KeepsAlike(const NodeState& other) const {
        return mpTransformMatrix == other.mpTransformMatrix && mHostWords[0] == other.mHostWords[0] &&
               mHostWords[1] == other.mHostWords[1] &&
               __builtin_memcmp(&mPlacement, &other.mPlacement, sizeof mPlacement) == 0;
    }

    ENodeStateFlags mFlags = ENodeStateFlags::Default;

    /// Indices below the node that its hits belong to (an item, then a part of it), for records that need more than
    /// the node. A child's record starts without.
    std::vector<std::int32_t> mSubEntityPath;

    /// Both borrowed.
    Graphics::ARenderNode* mpNode = nullptr;
    Graphics::Occurrence* mpPath = nullptr;

    /// How many hits a test may report for one item.
    std::int32_t mHitsPerItem = 1;
    /// The last point that a test found, in world coordinates.
    vec3d mHitPoint;
    /// The render item under test; -1 while the node is tested as a whole.
    std::int32_t mItemIndex = -1;

    AutoPtr<SharedMatrix> mpWorldMatrix;
    /// While set, the points of hits go through this matrix instead of the one that the selection context asks for.
    AutoPtr<SharedMatrix> mpTransformMatrix;

    /// Ids of mapped lines, in lists that the pick agent lends for one visit: those that a geometry test has
    /// reported, and those that it found not to lie wholly inside the region.
    std::vector<int>* mpReportedLines = nullptr;
    std::vector<int>* mpExcludedLines = nullptr;

    /// A placement that the record's own tests go through, after the world matrix.
    ADevMatrix mPlacement;
    /// Two words that the host keeps with the record.
    std::array<std::uint64_t, 2> mHostWords{};

private:
    void* mHitID = nullptr;
};

} // namespace QEL::Devices
