#pragma once

#include <qel/platform/devices/picking/IIntersectionList.h>
#include <qel/toolkit/traversal/Occurrence.h>

#include <type_traits>
#include <typeinfo>

namespace QEL::Graphics {

/// A hit record of the kind `Base` that also holds its place in the scene: node, path and world matrix.
template <class Base, ClassId Id>
class SceneIntersection final : public Identified<SceneIntersection<Base, Id>, Base, Id> {
public:
    ARenderNode* HitNode() const override { return mNode.Get(); }
    void HitNode(ARenderNode* node) override {
        if (node) this->AddHitType(EHitType::Node);
        mNode = node;
    }

    Occurrence* HitPath() const override { return mPath.Get(); }
    void HitPath(Occurrence* path) override { mPath = path; }

    SharedMatrix* WorldMatrix() const override { return mWorldMatrix.Get(); }
    void WorldMatrix(SharedMatrix* matrix) override { mWorldMatrix = matrix; }

    ItemIntersection* EmptiedItem() override {
        if constexpr (!std::is_same_v<Base, ItemIntersection>) {
            return nullptr;
        } else {
            // In the order of the destructor.
            mNode = nullptr;
            mPath = nullptr;
            mWorldMatrix = nullptr;
            this->Empty(EHitType::None);
            return this;
        }
    }

private:
    AutoPtr<ARenderNode> mNode;
    AutoPtr<Occurrence> mPath;
    AutoPtr<SharedMatrix> mWorldMatrix;
};

using GFXItemIntersection = SceneIntersection<ItemIntersection, "QEL.Graphics.GFXItemIntersection">;
using GFXVertexIntersection = SceneIntersection<VertexIntersection, "QEL.Graphics.GFXVertexIntersection">;
using GFXEdgeIntersection = SceneIntersection<EdgeIntersection, "QEL.Graphics.GFXEdgeIntersection">;
using GFXFacetIntersection = SceneIntersection<FacetIntersection, "QEL.Graphics.GFXFacetIntersection">;

/// Makes those records. The selection stage lends one to the host's list for the length of a run.
class GFXIntersectionCreator final : public IIntersectionCreator {
public:
    bool MakesItemsLike(const ItemIntersection& record) const override {
        return typeid(record) == typeid(GFXItemIntersection);
    }
    AutoPtr<ItemIntersection> NewItemIntersection() const override { return Make<GFXItemIntersection>(); }
    AutoPtr<VertexIntersection> NewVertexIntersection() const override { return Make<GFXVertexIntersection>(); }
    AutoPtr<FacetIntersection> NewFacetIntersection() const override { return Make<GFXFacetIntersection>(); }
    AutoPtr<EdgeIntersection> NewEdgeIntersection() const override { return Make<GFXEdgeIntersection>(); }
};

} // namespace QEL::Graphics
