/*
 * Draws a texture on a unit square that the item's matrix scales to the image's size and moves to
 * its position. The constructor files the one render item and gives it the matrix, so matrix and
 * box can be asked for before anything is realized. The first visit with a device fills the item
 * with mesh and effect, and later visits return at once while the flag stands.
 */
#include <qel/nodes/images/ImageNode.h>

#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/effects/stock/StockEffectNames.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/devices/textures/ARenderTexture.h>
#include <qel/platform/devices/textures/SamplerStateCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/toolkit/cache/AttributeLODList.h>

namespace QEL::Graphics {
namespace {

AutoPtr<SimpleMesh> UnitSquare() {
    VertexBufferBuilder vertices(EVertexFormat::PositionTexCoord, 4);
    // In this order the strip's two triangles share the diagonal from (0, 1) to (1, 0). The second
    // coordinate is flipped, so that the image's first row lies at the top: corner (0, 1) reads
    // (0, 0).
    for (const vec2f corner : {vec2f(0, 0), vec2f(0, 1), vec2f(1, 0), vec2f(1, 1)}) {
        vertices.AddPosition({corner, 0});
        vertices.TexCoord2D(0, {corner.x, 1 - corner.y});
    }
    return Make<SimpleMesh>(EPrimitiveType::TriangleStrip, vertices.ToVertexBuffer());
}

AutoPtr<TextureInstance> InstanceOf(ARenderTexture& texture, AVirtualDevice& device) {
    const auto instance =
        Make<TextureInstance>(&texture, device.Samplers().Acquire(ETextureFilter::Point, ETextureAddress::Wrap));
    // A padded texture is larger than its image. For 100 x 60 texels in 128 x 64 the coordinates
    // shrink by 0.78125 and 0.9375, which keeps the padding out of sight.
    if (texture.ResizeMethod() == EResizeMethod::Pad) {
        instance->Transform(mat4f::Scaling({vec2f(texture.OriginalSize()) / vec2f(texture.Dimension().XY()), 1}));
        instance->TransformFlag(true);
    }
    return instance;
}

} // namespace

ImageNode::ImageNode(const vec3f& position, ARenderTexture* texture) : mTexture(texture), mItem(Make<RenderItem>()) {
    CreateAttributeCache();
    AttributeList()->AddCache(AttributeLODList::BaseDataID(), AttributeLODList::UnstylizedID(), mItem.Get(),
                              kFinestLOD);

    if (!texture) return;
    // Scaled first, so that the position is not: 200 x 100 texels at (10, 20, 0) reach to (210,
    // 120, 0).
    const mat4f placement = mat4f::Scaling({vec2f(texture->OriginalSize()), 1}) * mat4f::Translation(position);
    mItem->WorldMatrix(Make<SharedMatrix>(placement).Get());
}

ImageNode::~ImageNode() = default;

SharedMatrix* ImageNode::WorldMatrix() const {
    return mItem->WorldMatrix();
}

SBox3 ImageNode::WorldBox() {
    if (!HasAny(NodeFlags::WorldBoxValid))
        PublishWorldBox(mWorldBox, PlaceBox({{0, 0, 0}, {1, 1, 0}}, WorldMatrix(), Locale()));
    return mWorldBox;
}

void ImageNode::RealizeNode(ADrawContext& context, TraversalState&, IteratorPtr&) {
    AVirtualDevice* device = context.VirtualDevice();
    // Without a device the flag stays clear, and a later visit tries again.
    if (HasAll(NodeFlags::Realized) || !mTexture || !device) return;

    mItem->RenderGeometry(UnitSquare().Get());
    // An effect that the item already has is kept, and takes the texture only if it is a solid
    // one.
    if (!mItem->EffectInst()) mItem->EffectInst(NewEffectInstance(device, StockEffectNames::SolidTex()).Get());

    if (auto* solid = InterfaceCast<SolidEffectInstance>(mItem->EffectInst())) {
        solid->Texture(InstanceOf(*mTexture, *device).Get());
        solid->TextureAlphaFlag(mTexture->HasAlpha());
    }
    SetFlags(NodeFlags::Realized);
}

} // namespace QEL::Graphics
