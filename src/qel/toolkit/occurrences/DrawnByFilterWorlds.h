#pragma once

#include <qel/toolkit/Forward.h>

#include <atomic>

namespace QEL::Objects {
class IWorld;
}

namespace QEL::Graphics::Occurrences {

class OccurrenceFilterWorld;

/// What a walk of the raw scene that stands for the drawing (lines, ids, a pick) asks of the filter worlds that it
/// meets, as its own world or as the child world of a group at any depth: whether one of their occurrence worlds draws
/// each leaf. A pass while no filter world exists asks nothing, and its visits cost nothing more. A leaf is asked of
/// the outermost filter world above it, whose occurrence worlds draw all that lies below it, by the path within that
/// world; what lies under no filter world is drawn. A merging occurrence world that the host fills itself walks the
/// nodes below it as they were added, also those of a filter world, so above a filter world it decides in its place,
/// and as the pass's own world it draws all. Walks find the filter worlds of groups by their paths, so one that keeps
/// none asks only its own world.
///
/// Set once a pass, by one thread; `Draws` may then run on several threads at once.
class DrawnByFilterWorlds {
public:
    /// For a pass over `world`, which may be null. Not held, for the world outlives its walks. In line, as a pick
    /// that meets no filter world pays for it.
    void BeginPass(const Objects::IWorld* world) {
        mTop = world ? TopOf(*world) : nullptr;
        mAsks = mTop || (sFilterWorlds.load(std::memory_order_relaxed) > 0 && !(world && StandsForAllBelow(*world)));
    }
    /// When false, every node is drawn.
    bool Asks() const { return mAsks; }
    /// Of the state's node.
    bool Draws(const TraversalState& state) const;

private:
    friend OccurrenceFilterWorld;

    static const OccurrenceFilterWorld* TopOf(const Objects::IWorld& world);
    /// Whether the world draws what it takes of all that lies below it, whatever filter worlds there draw.
    static bool StandsForAllBelow(const Objects::IWorld& world);

    /// Of the filter worlds that exist, which count themselves in and out.
    static inline std::atomic<int> sFilterWorlds = 0;

    const OccurrenceFilterWorld* mTop = nullptr;
    bool mAsks = false;
};

} // namespace QEL::Graphics::Occurrences
