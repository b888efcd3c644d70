#pragma once

#include <qel/toolkit/nodes/ARenderNode.h>

namespace QEL::Graphics {

/// Wraps one spatial node, usually the root of a tree, so that flags on the wrapper decide for all of it.
class FilterNode : public Identified<FilterNode, ARenderNode, "QEL.FilterNode"> {
public:
    /// `child` is not null.
    explicit FilterNode(AutoPtr<ISpatialNode> child) : mChild(std::move(child)) { SetFlags(NodeFlags::NotCulled); }

    ISpatialNode* Child() const { return mChild.Get(); }

    using ARenderNode::GetIterator;
    IteratorPtr GetIterator(ESceneFilter) override { return MakeIterator<SingletonIterator>(mChild.Get()); }
    bool HasChildren() const override { return true; }
    bool IsOriginal() const override { return false; }

    using ARenderNode::WorldMatrix;
    SharedMatrix* WorldMatrix() const override { return nullptr; }

    using ARenderNode::WorldBox;
    SBox3 WorldBox() override { return mChild->WorldBox(); }

    void RealizeNode(ADrawContext&, TraversalState&, IteratorPtr&) override {}

private:
    AutoPtr<ISpatialNode> mChild;
};

} // namespace QEL::Graphics
