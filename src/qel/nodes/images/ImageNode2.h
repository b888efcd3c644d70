#pragma once

#include <qel/nodes/primitive/AOriginNode.h>
#include <qel/platform/objects/models/Image.h>
#include <qel/toolkit/changes/ChangePacket.h>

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
/// main memory (`FaceHoles`). Its packet is an `ImageChangePacket`.
template <class T>
class ImageNode2
    : public Identified<ImageNode2<T>, AOriginNode, ByPrecision<T>("ImageNode2<float>", "ImageNode2<double>")> {
public:
    explicit ImageNode2(const AutoPtr<Image<T>>& model = nullptr);
    ~ImageNode2() override;

    /// May be null. The setter keeps model coordinates where they were in the world. A node in a world takes a new
    /// model through its packet: a tree files the node by its box, and must take it out while that is the old one.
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
    AutoPtr<ChangePacket> NewChangePacket() override;

protected:
    SBox3 ModelBox() const override { return mModel ? mModel->BoundingBox() : SBox3(); }

private:
    AutoPtr<Image<T>> mModel;
    AutoPtr<EffectInstance> mEffect;
    AutoPtr<IRenderItem> mItem;
    bool mUseDrawOrderZ = false;
};

/// Applies the common changes before its own, and leaves its flags set.
template <class T>
class ImageChangePacket : public ChangePacket {
public:
    explicit ImageChangePacket(ImageNode2<T>& node);
    ~ImageChangePacket() override;

    /// For `ChangeFlags::Model`; null leaves the node without a model.
    void NewModel(Image<T>* model) { mModel = model; }

    /// True, as the node then has a new matrix and a new box, also for the model that it has.
    bool UpdateNode() override;
    void MergeChanges(const IChangePacket& later) override;

private:
    AutoPtr<Image<T>> mModel;
};

} // namespace QEL::Graphics
