#pragma once

#include <qel/toolkit/worlds/AWorld.h>

namespace QEL::Graphics {
class AAgent;
}

namespace QEL::Graphics::Occurrences {

class AOccurrenceNode;
class OccurrenceFilterWorld;
struct OccurrenceKey;

/// The base of the worlds that hold occurrence nodes in place of the scene's nodes. Agents of the world's own make and
/// drop them while a filter world walks the scene.
class AOccurrenceWorld : public Identified<AOccurrenceWorld, AWorld, "AOccurrenceWorld"> {
public:
    int Count() const override { return 0; }
    bool AddNode(ARenderNode*) override { return false; }
    bool RemoveNode(ARenderNode*) override { return false; }

    /// A new agent that makes this world's occurrences of the nodes it visits. It may be shown an occurrence that the
    /// world has already, even with the change mark. The agent does not hold the world.
    virtual AutoPtr<AAgent> AcquireOccurrenceCreationAgent() = 0;
    /// A new agent that drops them. A filter world gives it whole paths, so `OccurrenceKey::Of(state)` names exactly
    /// the occurrence that is to go.
    virtual AutoPtr<AAgent> AcquireOccurrenceRemovalAgent() = 0;

    /// Answers whether the world took the node.
    virtual bool AddOccurrenceNode(AOccurrenceNode* node) = 0;
    /// Whether the world draws that appearance of a leaf, which a walk of the raw scene asks. The base answers yes, for
    /// a world that takes every leaf that reaches it, as a merging one does.
    virtual bool Draws(const OccurrenceKey& /*leaf*/) const { return true; }

    /// The world that feeds this one, which sets and clears the link. Not held; null for a world used on its own.
    OccurrenceFilterWorld* FilterWorld() const { return mFilterWorld; }
    void FilterWorld(OccurrenceFilterWorld* world) { mFilterWorld = world; }

private:
    OccurrenceFilterWorld* mFilterWorld = nullptr;
};

} // namespace QEL::Graphics::Occurrences
