#pragma once

#include <qel/platform/objects/lifetime/AAttachable.h>
#include <qel/platform/objects/math/SBox3.h>
#include <qel/platform/objects/worlds/IWorldIterator.h>

namespace QEL::Graphics {
class ARenderNode;
class ISpatialCell;
} // namespace QEL::Graphics

namespace QEL::Objects {

/// What a walk over a world meets: a render node, or a cell of the world's spatial tree.
class ISpatialNode : public Identified<ISpatialNode, ARefCounted, "ISpatialNode">, public AAttachable {
public:
    virtual SBox3 WorldBox() = 0;

    /// Over the children; null when there are none.
    virtual IteratorPtr GetIterator(ESceneFilter) { return nullptr; }
    IteratorPtr GetIterator() { return GetIterator(ESceneFilter::All); }
    virtual bool HasChildren() const { return false; }

    /// True for what a host put into the scene, false for what only organises it.
    virtual bool IsOriginal() const { return true; }

    /// This node, if it is a render node.
    virtual Graphics::ARenderNode* RenderNode() { return nullptr; }

    /// This node, if it is a cell.
    virtual Graphics::ISpatialCell* SpatialCell() { return nullptr; }
    bool IsCell() { return SpatialCell() != nullptr; }
};

} // namespace QEL::Objects
