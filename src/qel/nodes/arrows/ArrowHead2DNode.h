#pragma once

#include <qel/nodes/primitive/AOriginNode.h>
#include <qel/platform/objects/models/ArrowHead2D.h>

namespace QEL::Devices {
class AVertexFormat;
}

namespace QEL::Graphics {

/// Draws an arrow head: one item for each mesh of its model, for all levels of detail, with buffers of its own and no
/// clipping planes. Every setter shows at the next visit.
template <class T>
class ArrowHead2DNode
    : public Identified<ArrowHead2DNode<T>, AOriginNode,
                        ByPrecision<T>("QEL.Graphics.ArrowHead2DNode<float>", "QEL.Graphics.ArrowHead2DNode<double>")> {
public:
    explicit ArrowHead2DNode(const AutoPtr<ArrowHead2D<T>>& model = nullptr, EffectInstance* effect = nullptr,
                             AVertexFormat* format = nullptr);
    ~ArrowHead2DNode() override;

    /// May be null. The setter keeps model coordinates where they were in the world.
    ArrowHead2D<T>* Model() const { return mModel.Get(); }
    virtual void Model(ArrowHead2D<T>* model);

    EffectInstance* EffectInst() const { return mEffect.Get(); }
    virtual void EffectInst(EffectInstance* effect);

    /// Only its positions and normals count. Null stands for the effect's; with neither, the node makes no items.
    AVertexFormat* VertexFormat() const { return mFormat.Get(); }
    virtual void VertexFormat(AVertexFormat* format);

    /// The tip.
    vec3d GeometryOrigin() const override { return mModel ? vec3d(mModel->Position()) : vec3d(); }

    void RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

protected:
    SBox3 ModelBox() const override { return mModel ? mModel->BoundingBox() : SBox3(); }
    void MatrixReplaced(const SharedMatrix* old) override { this->HandMatrixToItems(old); }

private:
    void RealizeGeometry();
    void RealizeEffect();

    AutoPtr<ArrowHead2D<T>> mModel;
    AutoPtr<EffectInstance> mEffect;
    AutoPtr<AVertexFormat> mFormat;
};

} // namespace QEL::Graphics
