#pragma once

#include <qel/toolkit/occurrences/AOccurrenceWorld.h>
#include <qel/toolkit/occurrences/OccurrenceKey.h>

namespace QEL::Graphics {
class FilterNode;
}

namespace QEL::Graphics::Instancing {

class InstancingBinKey;
class LODInstancingCell;
class OccurrenceNode;

/// Draws the many appearances of one mesh and material in a few instanced draws. A host does not fill it, but puts it
/// behind a filter world, and marks the leaves that it wants here with `NodeFlags::InstancingCandidate`:
///
///     const auto scene = Make<OccurrenceFilterWorld>(ListOfOccurrenceWorld{Make<LODInstancingWorld>()});
///     bolt->SetFlags(NodeFlags::InstancingCandidate);
///     scene->Add(assembly);
///
/// An instance has a matrix and, with a solid effect, a colour of its own; it takes no priority, graphic scheme or
/// shadow flag from its node. The draws keep a copy of each material, so a material that the host edits in place shows
/// here once the nodes that use it have changed (a packet with `ChangeFlags::HostAppearance1` will do), where a plain
/// world shows it in the next frame (the merged worlds say when they do). The world needs the started toolkit.
class LODInstancingWorld : public Identified<LODInstancingWorld, Occurrences::AOccurrenceWorld, "LODInstancingWorld"> {
public:
    /// The most instances in one draw.
    static constexpr int kMaxInstancingSize = 21845;
    /// For hosts; the world does not read it.
    static constexpr int kMaxPrimCount = 15424;

    LODInstancingWorld();
    ~LODInstancingWorld() override;

    /// Yields, for any filter, one filter node over the root cell.
    IteratorPtr GetIterator(ESceneFilter filter) override;
    using AWorld::GetIterator;
    void Clear() override;

    AutoPtr<AAgent> AcquireOccurrenceCreationAgent() override;
    AutoPtr<AAgent> AcquireOccurrenceRemovalAgent() override;

    /// False unless the node is an `Instancing::OccurrenceNode`, not an empty one, of an occurrence that is new here.
    bool AddOccurrenceNode(Occurrences::AOccurrenceNode* node) override;
    /// For the leaves it has taken.
    bool Draws(const Occurrences::OccurrenceKey& leaf) const override { return FindOccurrenceNode(leaf) != nullptr; }
    /// For a node of this world.
    void RemoveOccurrenceNode(OccurrenceNode& node);
    /// Null when the world does not have it.
    OccurrenceNode* FindOccurrenceNode(const Occurrences::OccurrenceKey& key) const;

    /// Until the next `Clear`.
    LODInstancingCell& RootCell() const { return *mRootCell; }
    const InstancingBinKey& KeyPrototype() const { return *mKeyPrototype; }
    /// Clones of these realize the occurrences.
    const std::vector<AutoPtr<AAgent>>& Agents() const { return mAgents; }

private:
    void InitializeInternalScenes();

    std::unique_ptr<InstancingBinKey> mKeyPrototype;
    std::vector<AutoPtr<AAgent>> mAgents;
    Occurrences::OccurrenceMap<AutoPtr<OccurrenceNode>> mOccurrences;
    AutoPtr<LODInstancingCell> mRootCell;
    AutoPtr<FilterNode> mRootNode;
};

} // namespace QEL::Graphics::Instancing
