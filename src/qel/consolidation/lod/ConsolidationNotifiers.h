// The notifiers through which a scene node takes its occurrences out of a LODConsolidatedWorld before it changes, or
// when it leaves the world that holds it. There is one for each path to the node. Each acts once, and ends with the
// consolidated world; the walk after the change hangs new ones.
#pragma once

#include <qel/toolkit/changes/DependencyNotifier.h>

namespace QEL::Graphics {

class LODConsolidatedWorld;
class OccurrenceNode;

class AConsolidationNotifier : public DependencyNotifier {
public:
    /// `source` is the world that holds the node on this path. Nothing is held: the consolidated world keeps `path`,
    /// which is null at the top, for as long as the notifier is not removed.
    AConsolidationNotifier(ARefCounted& source, LODConsolidatedWorld& world, Occurrence* path);

    bool Serves(const LODConsolidatedWorld& world) const { return &world == &mWorld; }
    /// The groups above the node on the appearance that the notifier guards; null at the top, and for a node that is
    /// itself a member.
    Graphics::Occurrence* Path() const { return mPath; }
    bool IsOwner(const ARefCounted* owner) const override;

    void NodeAboutToChange(ARenderNode& node, ChangeFlags flags) override;
    void NodeChanged(ARenderNode&, ChangeFlags) override {}

protected:
    /// Whether a change that affects consolidation, of the node or of one below it, outdates what the notifier guards.
    virtual bool IsOutdatedByChange(const ARenderNode& node) const = 0;

    LODConsolidatedWorld& mWorld;
    Graphics::Occurrence* const mPath;
};

/// On a node that is itself a member of the consolidated scene.
class ConsolidationNotifier
    : public Identified<ConsolidationNotifier, AConsolidationNotifier, "ConsolidationNotifier"> {
public:
    using Identified::Identified;

    /// What stands for the node; null when nothing does.
    virtual OccurrenceNode* Occurrence() const { return nullptr; }
    void RemoveNodeImp(ARenderNode& node) override;

protected:
    /// A group that is filed whole has to be filed again when its content changes, for its box may.
    bool IsOutdatedByChange(const ARenderNode& node) const override;
};

/// On a node for which an `OccurrenceNode` stands.
class OccurrenceConsolidationNotifier final
    : public Identified<OccurrenceConsolidationNotifier, ConsolidationNotifier, "OccurrenceConsolidationNotifier"> {
public:
    OccurrenceConsolidationNotifier(ARefCounted& source, LODConsolidatedWorld& world, OccurrenceNode& occurrence);

    OccurrenceNode* Occurrence() const override { return &mOccurrenceNode; }

private:
    OccurrenceNode& mOccurrenceNode;
};

/// On a group, for all the occurrences below it. The changes of those are their own notifiers' concern.
class ConsolidationGroupNotifier final
    : public Identified<ConsolidationGroupNotifier, AConsolidationNotifier, "ConsolidationGroupNotifier"> {
public:
    using Identified::Identified;

    void RemoveNodeImp(ARenderNode& node) override;

protected:
    bool IsOutdatedByChange(const ARenderNode& node) const override;
};

} // namespace QEL::Graphics
