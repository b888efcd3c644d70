#pragma once

#include <qel/toolkit/worlds/AWorld.h>
#include <qel/toolkit/worlds/SpatialIndex.h>

namespace QEL::Graphics {

/// The general spatial world: a BSP tree that the first walk builds, and that follows each edit in logarithmic time.
/// The nodes that `KeptOutsideTrees` names, and those whose box has a face that is not a number, stand beside the tree
/// and are walked after it. A cell keeps the reach of the strokes of its nodes' style graphs beside its box.
class BSPWorld : public Identified<BSPWorld, AWorld, "BSPWorld"> {
public:
    bool AddNode(ARenderNode* node) override;
    bool RemoveNode(ARenderNode* node) override;
    void Clear() override;
    int Count() const override { return mNodes.Count(); }
    bool HoldsNodesOutsideTrees() const override { return !mNodes.OutsideNodes().IsEmpty(); }

    /// Yields the root cell, then the outside nodes.
    IteratorPtr GetIterator(ESceneFilter filter) override;
    using AWorld::GetIterator;

    void NodeAboutToChange(ISpatialNode* node, ChangeFlags flags) override;
    void NodeChanged(ISpatialNode* node, ChangeFlags flags) override;
    void PrefetchChanges(std::span<ISpatialNode* const> nodes) override { mNodes.PrefetchChanges(nodes); }
    void PrefetchFilings(std::span<ISpatialNode* const> nodes, std::span<const SBox3> boxes) override {
        mNodes.PrefetchFilings(nodes, boxes);
    }
    /// The fetch files about the home, as the apply does only while the boxes nest.
    bool PrefetchesFilings() const override { return Root().BoxesNest(); }

    /// Until the next `Clear`.
    BSPCell& Root() const { return mNodes.Root(); }

protected:
    /// While no node stands beside the tree, the root cell's box, which is what a walk of the raw iterator would take
    /// and needs no context: a group's world is measured so at every change of a child that may move.
    SBox3 ComputeWorldBox(double time) override;

private:
    SpatialIndex mNodes{true};
};

} // namespace QEL::Graphics
