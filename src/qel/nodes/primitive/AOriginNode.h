#pragma once

#include <qel/toolkit/nodes/ARenderNode.h>

#include <optional>

namespace QEL::Graphics {

/// The frame of nodes that draw a model from vertices relative to its geometry origin, so that a small shape far away
/// keeps its form. The world matrix carries that origin, and is never null: until the node is placed it is the
/// translation to the origin.
class AOriginNode : public ARenderNode {
public:
    ~AOriginNode() override;

    using ARenderNode::WorldMatrix;
    SharedMatrix* WorldMatrix() const override { return mWorldMatrix.Get(); }
    /// Null puts the model where its own coordinates say. Folding stores a copy of the matrix, in no locale.
    void WorldMatrix(SharedMatrix* matrix, bool foldOrigin = true) override;
    void WorldMatrix(const mat4d& world, ALocaleStrategy* strategy) override;

    /// Empty without a model. Kept until the matrix or the model is replaced.
    using ARenderNode::WorldBox;
    SBox3 WorldBox() override;

protected:
    /// With an empty cache.
    AOriginNode();

    /// In model coordinates.
    virtual SBox3 ModelBox() const = 0;

    /// To be called after a change of the model: moves the matrix so that model coordinates stay where they were.
    void FollowOrigin(const vec3d& oldOrigin);
    /// The geometry origin that the world matrix carries: the node's when the matrix was last stored. A model that
    /// moved in place has another origin by now, so a setter follows from this one.
    const vec3d& OriginInMatrix() const { return mOriginInMatrix; }

    /// Called once the node has another matrix.
    virtual void MatrixReplaced(const SharedMatrix* /*old*/) {}
    /// For nodes whose items hold the node's own matrix.
    void HandMatrixToItems(const SharedMatrix* old);

    // The base data: the plain render items in the node's cache.

    void AddBaseItem(IRenderItem& item, int lod = kFinestLOD);
    /// Of every level, with all that was made from them.
    void DropBaseData();

private:
    void StoreMatrix(AutoPtr<SharedMatrix> matrix);

    AutoPtr<SharedMatrix> mWorldMatrix;
    vec3d mOriginInMatrix;
    /// The matrix for model coordinates that the host placed the node with, while the node has no locale and that
    /// matrix is known. Following the origin folds it anew, so that a model far away, rounded into the single-precision
    /// matrix, leaves no error behind for the models that come after it.
    std::optional<mat4f> mPlacement = mat4f();
    SBox3 mWorldBox;
};

} // namespace QEL::Graphics
