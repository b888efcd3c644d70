#pragma once

#include <qel/toolkit/nodes/RenderNodeList.h>

#include <vector>

namespace QEL::Testing {

/// A node that is nothing but a box and a vertex count, for tests of worlds and cells.
class BoxedNode : public Graphics::ARenderNode {
public:
    explicit BoxedNode(const SBox3& box, int vertexCount = 0) : mBox(box), mVertexCount(vertexCount) {}

    /// A cube of that edge length.
    static AutoPtr<BoxedNode> At(const vec3d& corner, double size = 1.0, int vertexCount = 0) {
        return Make<BoxedNode>(SBox3(corner, corner + vec3d(size, size, size)), vertexCount);
    }

    using ARenderNode::WorldBox;
    SBox3 WorldBox() override { return mBox; }
    void WorldBox(const SBox3& box) override { mBox = box; }
    SharedMatrix* WorldMatrix() const override { return nullptr; }
    int VertexCountOfLOD(int) const override { return mVertexCount; }
    void RealizeNode(Devices::ADrawContext&, Graphics::TraversalState&, IteratorPtr&) override {}

private:
    SBox3 mBox;
    int mVertexCount;
};

/// What the iterator yields, in order.
inline std::vector<ISpatialNode*> Yielded(const IteratorPtr& iterator, const vec3f& eye = {}) {
    std::vector<ISpatialNode*> nodes;
    iterator->MoveFirst(eye);
    while (ISpatialNode* const node = iterator->MoveNext())
        nodes.push_back(node);
    return nodes;
}

/// The same, with each cell replaced by all that lies in it.
inline std::vector<ISpatialNode*> YieldedThroughCells(const IteratorPtr& iterator, const vec3f& eye = {}) {
    std::vector<ISpatialNode*> nodes;
    for (ISpatialNode* const node : Yielded(iterator, eye)) {
        const auto content = node->IsCell() ? YieldedThroughCells(node->GetIterator(), eye) : std::vector{node};
        nodes.insert(nodes.end(), content.begin(), content.end());
    }
    return nodes;
}

} // namespace QEL::Testing
