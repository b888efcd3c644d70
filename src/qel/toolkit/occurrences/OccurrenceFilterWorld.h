#pragma once

#include <qel/toolkit/occurrences/AOccurrenceWorld.h>
#include <qel/toolkit/occurrences/OccurrenceKey.h>
#include <qel/toolkit/worlds/SpatialIndex.h>

namespace QEL::Graphics {
class APipeline;
class ARenderList;
class DependencyNotifier;
class SingleNodeWorld;
} // namespace QEL::Graphics

namespace QEL::Graphics::Occurrences {

using ListOfOccurrenceWorld = std::vector<AutoPtr<AOccurrenceWorld>>;

/// The world that a host fills in order to feed occurrence worlds. It keeps the nodes as they are, for the raw scene
/// filter, and walks each one that arrives or changes so that the occurrence worlds capture what lies below it. Every
/// other filter yields those worlds, each under a group of its own; a node that none of them takes is not drawn. The
/// raw scene still holds such a node: a walk of it that stands for the drawing (lines, ids, a pick) asks, through
/// `DrawnByFilterWorlds`, also where the world is the child world of a group.
///
/// Below a group, the walk meets the nodes of the group's world as the host added them, those of another filter world
/// too: what this world's occurrence worlds take of them is drawn there, whatever that world's own would take.
///
/// The worlds see a node in the order of their list, so an instancing world, which keeps its nodes from those behind
/// it, goes first. Groups must follow their children (`AddChildAndNotifier`) if those are to change.
///
/// It needs the started toolkit. One thread changes it, never during a walk.
class OccurrenceFilterWorld : public Identified<OccurrenceFilterWorld, AWorld, "OccurrenceFilterWorld"> {
public:
    /// No entry is null.
    explicit OccurrenceFilterWorld(const ListOfOccurrenceWorld& worlds);
    /// Empties the occurrence worlds.
    ~OccurrenceFilterWorld() override;

    const ListOfOccurrenceWorld& GetWorldList() const { return mWorlds; }
    /// Starts anew with other worlds: the old ones are emptied, and only the nodes outside the tree stay.
    void UpdateWorldList(const ListOfOccurrenceWorld& worlds);

    /// Replaces all the agents of the creation walk. Hosts know the name in this spelling.
    void OccurrrenceAgents(std::vector<AutoPtr<AAgent>> agents);

    /// Runs the creation walk over a node of the top level. False for null.
    bool ConstructOccurrenceNode(ARenderNode* node);
    /// Runs the removal walk over the node, for every path that leads to it. False for null.
    bool FlushCaches(ARenderNode* node);
    /// The same for one path, which is null at the top level.
    void FlushCaches(ARenderNode& node, Occurrence* path);

    bool AddNode(ARenderNode* node) override { return AddNode(node, true); }
    /// Without `addToTree` only the occurrences are made.
    bool AddNode(ARenderNode* node, bool addToTree);
    /// Leaves the occurrences to their notifiers, which `Remove` tells.
    bool RemoveNode(ARenderNode* node) override;
    /// A node that was added several times stays, and is followed, until its last copy leaves.
    bool Remove(ISpatialNode* node) override;
    void Clear() override;
    /// Of the nodes that were added, not of their occurrences.
    int Count() const override { return mNodes.Count(); }

    IteratorPtr GetIterator(ESceneFilter filter) override;
    using AWorld::GetIterator;

    /// In a walk of the raw scene that starts at this world: whether an occurrence world draws the state's node. Yes
    /// for a group, whose leaves are asked in turn, and for what is no render node.
    bool Draws(const TraversalState& state) const;
    /// Whether an occurrence world draws that appearance of a leaf of this world.
    bool DrawsLeaf(const OccurrenceKey& leaf) const;
    /// The filter world that the walk of `world` has to ask, if any.
    static const OccurrenceFilterWorld* Asked(const IWorld* world);

    void NodeAboutToChange(ISpatialNode* node, ChangeFlags flags) override;
    void NodeChanged(ISpatialNode* node, ChangeFlags flags) override;

    // For the agents of the two walks.

    /// Hangs a `GroupOccurrenceNotifier` on the state's node. False when it has one for that path already.
    bool FollowGroup(const TraversalState& state);
    void ForgetGroup(const OccurrenceKey& group);

protected:
    /// Of the tree alone.
    SBox3 ComputeWorldBox(double) override { return mNodes.Root().WorldBox(); }

private:
    struct FollowedGroup {
        /// The group, and the path above it.
        AutoPtr<Occurrence> link;
        AutoPtr<DependencyNotifier> notifier;
    };

    void Initialize();
    void ReleaseWorlds();
    void Walk(APipeline& pipeline, ARenderNode& node, Occurrence* path);
    /// The copies of the node that `Add` has hung a notifier of this world on, one for each.
    int FollowedCopies(ARenderNode& node) const;
    /// After one copy of the node has been removed, which ends every notifier that leads here, follows those that are
    /// left and makes their occurrences anew.
    void KeepFollowingCopies(ARenderNode& node, int copies);

    ListOfOccurrenceWorld mWorlds;
    AutoPtr<ARenderList> mWorldGroups;
    SpatialIndex mNodes;
    OccurrenceMap<FollowedGroup> mGroups;

    std::unique_ptr<APipeline> mCreation;
    std::unique_ptr<APipeline> mRemoval;
    std::unique_ptr<ADrawContext> mContext;
    AutoPtr<SingleNodeWorld> mStaging;
};

} // namespace QEL::Graphics::Occurrences
