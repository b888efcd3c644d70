#pragma once

#include <qel/platform/objects/Core.h>

namespace QEL::Devices {

class IIntersection;
class NodeState;

/// How much of a thing a cube, sphere or cylinder must hold to pick it. A point region picks whatever it touches.
enum class ESelectionMode : int {
    Inside = 1,   ///< All of it; of a set of points, any one.
    Enclosed = 2, ///< All of it, and every point of a set.
    Crossing = 3, ///< Some of it.
};

/// The kinds of record that a pick makes.
enum class ESelectionType : int {
    Item = 0x1,
    Facet = 0x2,
    Edge = 0x4,
    Vertex = 0x8,      ///< Every vertex of a geometry's buffer.
    UsedVertex = 0x10, ///< Only those that some primitive uses.
    AnyVertex = Vertex | UsedVertex,
};
QEL_FLAGS(ESelectionType);

enum class ESelectionFlags : std::uint32_t {
    None = 0,
    NearestOnly = 0x1, ///< The list keeps the nearest hit alone. Needs a point region.
    NeedsDepth = 0x2,  ///< The region must be one whose hits have a depth.
};
QEL_FLAGS(ESelectionFlags);

/// The space in which hits give their point.
enum class EHitPointDetail : std::uint32_t {
    None = 0,
    Model = 1,
    World = 2,
    Device = 6, ///< x and y from -1 to 1, y upward; z is the depth.

    Projective = 0x4,
    Mask = 0xF,
};
QEL_FLAGS(EHitPointDetail);

/// What a callback is given. A miss has no hit.
struct SelectionCBData {
    IIntersection* mpHit = nullptr;
    void* mClientData = nullptr;
};

/// Called on the threads of the walk, outside the list's lock. True ends the walk.
using SelectionCallback = bool (*)(SelectionCBData*);

/// What the host asks of one pick. Only read while the pick runs.
struct SelectionContext {
    ESelectionMode mMode = ESelectionMode::Crossing;
    ESelectionType mSelectionType = ESelectionType::Item;

    /// Through a buffer of item colours, where that can answer.
    bool mHardwarePick = false;
    /// The scene or the view has changed since that buffer was drawn.
    bool mRerenderPickBuffer = false;

    ESelectionFlags mRegionFlags = ESelectionFlags::None;
    /// Tests the geometry even of nodes whose box lies wholly inside.
    bool mForceGeometryTest = false;
    bool mStopAtFirstHit = false;
    EHitPointDetail mHitPointDetail = EHitPointDetail::None;

    /// The device depths between which a point region picks.
    float mNearDepth = 0;
    float mFarDepth = 1;

    SelectionCallback mHitCallback = nullptr;
    SelectionCallback mMissCallback = nullptr;
    void* mClientData = nullptr;

    bool NearestOnly() const { return HasAny(mRegionFlags, ESelectionFlags::NearestOnly); }
    bool WantsHitPoint() const { return HasAny(mHitPointDetail, EHitPointDetail::Mask); }
    bool TransformsHitPoint() const { return (mHitPointDetail & EHitPointDetail::Mask) >= EHitPointDetail::World; }
    bool ProjectsHitPoint() const { return HasAny(mHitPointDetail, EHitPointDetail::Projective); }

    /// Calls the hit callback, and raises the stop flag of `node` (which may be null) if it asks for that.
    void NotifyHit(IIntersection* hit, NodeState* node) const;
    /// Calls the miss callback; true if it asks to end the walk.
    bool NotifyMiss() const;
};

} // namespace QEL::Devices
