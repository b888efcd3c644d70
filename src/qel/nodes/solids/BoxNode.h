#pragma once

#include <qel/nodes/picking/Forward.h>
#include <qel/nodes/primitive/APrimitiveNode.h>
#include <qel/nodes/primitive/PrimitiveChangePacket.h>
#include <qel/platform/objects/models/surfaces/Box.h>

namespace QEL::Graphics {

template <class T>
using BoxChangePacket = PrimitiveChangePacket<Box<T>>;

/// A solid box. Unlike the surface nodes it has neither a style nor levels of detail. Its packet is a
/// `BoxChangePacket`.
template <class T>
class BoxNode : public Identified<BoxNode<T>, APrimitiveNode, ByPrecision<T>("BoxNode<float>", "BoxNode<double>")> {
public:
    explicit BoxNode(const AutoPtr<Box<T>>& box = nullptr) : BoxNode::Identified(box.Get()) {}

    /// Its corners, at every level.
    int VertexCountOfLOD(int) const override { return this->Model() ? SBox3::kCornerCount : 0; }
    AutoPtr<ChangePacket> NewChangePacket() override;

    ESelectResult SelectTest(ADrawContext& context, const SelectionContext& selection, TraversalState& state,
                             IIntersectionList* hits) override;
    ESelectResult PointRegionTest(const PointRegion& region, const NodePick& pick) const;
    /// Neither of these handles a node whose matrix shears or scales unequally.
    ESelectResult SphereRegionTest(const SphereRegion& region, const NodePick& pick) const;
    ESelectResult CubeRegionTest(const CubeRegion& region, const NodePick& pick) const;
};

} // namespace QEL::Graphics
