#pragma once

#include <qel/toolkit/changes/DependencyNotifier.h>

namespace QEL::Graphics::Occurrences {

class OccurrenceFilterWorld;

/// Hangs on a group, one for each path that leads to it. When the group itself changes, or leaves the world that holds
/// it on that path, it has the filter world drop the occurrences below. It ends with the filter world.
class GroupOccurrenceNotifier final
    : public Identified<GroupOccurrenceNotifier, DependencyNotifier, "Occurrences.GroupOccurrenceNotifier"> {
public:
    /// `path` may be null. The filter world holds it for as long as the notifier is not removed; a reference from here
    /// would tie the group to its parents in a cycle.
    GroupOccurrenceNotifier(ARefCounted& source, OccurrenceFilterWorld& world, Occurrence* path);

    /// Ignores the changes of nodes below the group.
    void NodeAboutToChange(ARenderNode& node, ChangeFlags flags) override;
    void NodeChanged(ARenderNode&, ChangeFlags) override {}
    void RemoveNodeImp(ARenderNode& node) override;

    bool Serves(const OccurrenceFilterWorld& world) const { return &world == &mWorld; }

private:
    OccurrenceFilterWorld& mWorld;
    Occurrence* mPath;
};

} // namespace QEL::Graphics::Occurrences
