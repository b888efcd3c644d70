#pragma once

#include <qel/toolkit/occurrences/OccurrenceKey.h>
#include <qel/toolkit/traversal/ClientTraversalState.h>
#include <qel/toolkit/traversal/Occurrence.h>

namespace QEL::Graphics::Occurrences {

/// One appearance of a scene node, fit to stand in a flat world. It keeps what a walk had gathered above the node, puts
/// that back into the state of a later walk, and hands that walk on to the node as its only child.
///
/// It holds the scene node and the groups above it, and starts with a copy of the scene node's flags.
class AOccurrenceNode : public Identified<AOccurrenceNode, ARenderNode, "Occurrences.AOccurrenceNode"> {
public:
    /// Captures the state's node, whose box has been realized. Stays empty when that is no render node.
    explicit AOccurrenceNode(const TraversalState& state);

    /// The scene node; null in an empty occurrence.
    ARenderNode* SourceNode() const { return mSource.Get(); }
    /// The groups above it; null when it stands at the top.
    Occurrence* Path() const { return mPath.Get(); }
    OccurrenceKey Key() const { return {SourceNode(), Path()}; }

    /// Places the scene node's parent, in the coordinates of `PathLocale()`. Null is the identity.
    SharedMatrix* PathMatrix() const { return mPathMatrix.Get(); }
    ALocale* PathLocale() const { return mPathLocale; }

    using ARenderNode::GetIterator;
    IteratorPtr GetIterator(ESceneFilter) override { return MakeIterator<SingletonIterator>(SourceNode()); }
    bool HasChildren() const override { return true; }

    using ARenderNode::WorldMatrix;
    SharedMatrix* WorldMatrix() const override { return nullptr; }

    using ARenderNode::WorldBox;
    SBox3 WorldBox() override;

    /// Answers `NoBox`: the box comes with the scene node.
    EBoxStatus RealizeWorldBox(ADrawContext& context, TraversalState& state) override;
    void RealizeNode(ADrawContext&, TraversalState&, IteratorPtr&) override {}
    int VertexCountOfLOD(int) const override { return 0; }

private:
    void CapturePathMatrix(const TraversalState& state);

    AutoPtr<ARenderNode> mSource;
    AutoPtr<Occurrence> mPath;
    AutoPtr<SharedMatrix> mPathMatrix;
    ALocale* mPathLocale = nullptr;
    ClientStateChain mClientStates;
};

} // namespace QEL::Graphics::Occurrences
