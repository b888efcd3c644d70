#pragma once

#include <qel/toolkit/Forward.h>

namespace QEL::Objects {
class IWorld;
}

namespace QEL::Graphics::Occurrences {

class OccurrenceFilterWorld;

/// What a walk of the raw scene that stands for the drawing (lines, ids, a pick) asks of the filter worlds that it
/// meets, as its own world or as the child world of a group at any depth: whether one of their occurrence worlds draws
/// each leaf. A pass while no filter world exists asks nothing, and its visits cost nothing more. A leaf is asked of
/// the outermost filter world above it, whose occurrence worlds draw all that lies below it, by the path within that
/// world; what lies under no filter world is drawn. Walks find the filter worlds of groups by their paths, so one that
/// keeps none asks only its own world.
///
/// Set once a pass, by one thread; `Draws` may then run on several threads at once.
class DrawnByFilterWorlds {
public:
    /// For a pass over `world`. Not held, for the world outlives its walks.
    void BeginPass(const Objects::IWorld* world);
    /// When false, every node is drawn.
    bool Asks() const { return mAsks; }
    /// Of the state's node.
    bool Draws(const TraversalState& state) const;

private:
    const OccurrenceFilterWorld* mTop = nullptr;
    bool mAsks = false;
};

} // namespace QEL::Graphics::Occurrences
