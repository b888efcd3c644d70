#pragma once

#include <qel/nodes/primitive/AOriginNode.h>
#include <qel/platform/objects/models/Image.h>

namespace QEL::Devices {
class ASimpleTexture;
class AVirtualDevice;
class SolidEffectInstance;
} // namespace QEL::Devices

namespace QEL::Graphics {

/// The texture of an image: from its file, or else from its pixels. Null when it has neither, or they cannot serve;
/// too few pixels are reported.
AutoPtr<ASimpleTexture> AcquireImageTexture(AVirtualDevice& device, const ImageSource& source);

/// Gives the effect that texture, clamped at its edges, to be blended as the image asks.
void ShowPicture(SolidEffectInstance& effect, const ImageSource& source, ASimpleTexture& texture);

/// Draws an image model: its surface, or else the area within its outline if that is fillable. An outline that cannot
/// be triangulated draws nothing, with a warning.
///
/// The node is realized once for each model that it is given, and writes its picture into its effect if that is a
/// `SolidEffectInstance`. A new effect or draw-order switch waits for the next realization. Where the image has alpha,
/// a point's software pick passes over the texels that the effect draws as nothing, reading the node's own texture in
/// main memory (`FaceHoles`).
template <class T>
class ImageNode2
    : public Identified<ImageNode2<T>, AOriginNode, ByPrecision<T>("ImageNode2<float>", "ImageNode2<double>")> {
public:
    explicit ImageNode2(const AutoPtr<Image<T>>& model = nullptr);
    ~ImageNode2() override;

    /// May be null. The setter keeps model coordinates where they were in the world.
    Image<T>* Model() const { return mModel.Get(); }
    virtual void Model(Image<T>* model);

    /// Null stands for a new stock textured solid one.
    EffectInstance* EffectInst() const { return mEffect.Get(); }
    void EffectInst(EffectInstance* effect);

    bool UseDrawOrderZ() const { return mUseDrawOrderZ; }
    void UseDrawOrderZ(bool use) { mUseDrawOrderZ = use; }

    /// The centre of the model's box.
    vec3d GeometryOrigin() const override { return ModelBox().Center(); }

    void RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

protected:
    SBox3 ModelBox() const override { return mModel ? mModel->BoundingBox() : SBox3(); }

private:
    AutoPtr<Image<T>> mModel;
    AutoPtr<EffectInstance> mEffect;
    AutoPtr<IRenderItem> mItem;
    bool mUseDrawOrderZ = false;
};

} // namespace QEL::Graphics
