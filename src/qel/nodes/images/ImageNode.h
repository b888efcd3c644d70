#pragma once

#include <qel/toolkit/nodes/ARenderNode.h>

namespace QEL::Devices {
class ARenderTexture;
}

namespace QEL::Graphics {

/// Shows a texture, unlit and upright in the xy plane, one unit to the texel of its image. Texture and position are
/// fixed. Without a texture it draws nothing, has no matrix, and its box is the unit square.
class ImageNode : public Identified<ImageNode, ARenderNode, "ImageNode"> {
public:
    /// `position` is the lower left corner.
    explicit ImageNode(const vec3f& position = {}, ARenderTexture* texture = nullptr);
    ~ImageNode() override;

    using ARenderNode::WorldMatrix;
    SharedMatrix* WorldMatrix() const override;

    using ARenderNode::WorldBox;
    SBox3 WorldBox() override;

    void RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

private:
    AutoPtr<ARenderTexture> mTexture;
    AutoPtr<IRenderItem> mItem;
    SBox3 mWorldBox;
};

} // namespace QEL::Graphics
