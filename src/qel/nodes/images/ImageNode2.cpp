#include <qel/nodes/images/ImageNode2.h>

#include <qel/nodes/primitive/PrimitiveBuffers.h>
#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/AFormatConvertor.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/effects/stock/StockEffectNames.h>
#include <qel/platform/devices/meshes/IRenderGeom.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/devices/textures/SamplerStateCache.h>
#include <qel/platform/devices/textures/TextureCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/platform/objects/models/APrimitiveContext.h>
#include <qel/platform/objects/models/surfaces/BoundedPlane.h>

namespace QEL::Graphics {
namespace {

/// In floating point, which no stated size overflows.
double BytesOf(const TextureAttribute& attribute) {
    const int layers = attribute.type == EBitmapType::Cube     ? TextureDesc::kCubeFaces
                       : attribute.type == EBitmapType::Volume ? attribute.depth
                                                               : 1;
    const int rows = attribute.type == EBitmapType::Texture1D ? 1 : attribute.height;
    return double(attribute.width) * rows * layers * AFormatConvertor::FormatsTable(attribute.format).BytesPerPixel();
}

template <class T>
bool SampleOutline(const Curve<T>& outline, const vec3d& origin, VertexBufferBuilder& vertices,
                   IndexBufferBuilder& indices) {
    const APrimitiveContext sampling(kFinestLOD, origin);
    ListOfPoints3D<T> points;
    outline.GetSamplePoints(outline.SamplingCount(), points, &sampling);

    // The last sample only closes the outline.
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
        vertices.AddPosition(vec3f(points[i]));
    return TriangulateOutline(vertices, indices);
}

/// Without buffers when there is nothing to draw.
template <class T>
PrimitiveBuffers SampleImage(const Image<T>& image, const vec3d& origin) {
    // Other shapes get the picture projected onto them.
    const bool isRectangle = InterfaceCast<BoundedPlane<T>>(image.Geometry()) != nullptr;
    VertexBufferBuilder vertices(isRectangle ? EVertexFormat::PositionTexCoord : EVertexFormat::Position);
    IndexBufferBuilder indices;

    const Curve<T>* outline = image.Outline();
    const bool sampled = image.Geometry()
                             ? image.GetSamplePoints(vertices, indices, 1.0f, origin)
                             : outline && outline->Fillable() && SampleOutline(*outline, origin, vertices, indices);

    if (!sampled) return {nullptr, nullptr, EPrimitiveType::TriangleList};
    return PrimitiveBuffers::From(vertices, indices, EPrimitiveType::TriangleList);
}

} // namespace

AutoPtr<ASimpleTexture> AcquireImageTexture(AVirtualDevice& device, const ImageSource& source) {
    const TextureAttribute attribute{.width = source.width,
                                     .height = source.height,
                                     .depth = source.depth,
                                     .format = source.format,
                                     .type = EBitmapType(source.bitmapType)};

    AutoPtr<ASimpleTexture> texture;
    if (source.name)
        device.Textures().Acquire(texture, source.name);
    else if (source.pixels.empty())
        return nullptr;
    else if (double(source.pixels.size()) < BytesOf(attribute))
        Sys::Error(L"The image has fewer pixels than its size asks for.", source.textureName);
    else
        device.Textures().Acquire(source.textureName, attribute, source.pixels.data(), EResizeMethod::Scale, texture);
    return texture;
}

void ShowPicture(SolidEffectInstance& effect, const ImageSource& source, ASimpleTexture& texture) {
    // Clamped: a picture ends at its edges, and a wrapping filter would blend the opposite edge into them.
    AVirtualDevice* device = texture.VirtualDevice();
    ASamplerState* sampler =
        device ? device->Samplers().Acquire(ETextureFilter::Trilinear, ETextureAddress::Clamp) : nullptr;
    effect.Texture(Make<TextureInstance>(&texture, sampler).Get());
    effect.TextureAlphaFlag(source.hasAlpha);
    if (source.modulate)
        effect.TextureBlendMode(ETextureBlendMode::Modulate);
    else if (source.replace)
        effect.TextureBlendMode(ETextureBlendMode::Replace);
}

template <class T>
ImageNode2<T>::ImageNode2(const AutoPtr<Image<T>>& model) : mItem(Make<RenderItem>()) {
    this->AddBaseItem(*mItem);
    ImageNode2::Model(model.Get());
}

template <class T>
ImageNode2<T>::~ImageNode2() = default;

template <class T>
void ImageNode2<T>::Model(Image<T>* model) {
    const vec3d oldOrigin = this->OriginInMatrix();
    mModel = model;
    this->FollowOrigin(oldOrigin);
    this->ClearFlags(NodeFlags::GeometryRealized);
}

template <class T>
void ImageNode2<T>::EffectInst(EffectInstance* effect) {
    mEffect = effect;
}

template <class T>
void ImageNode2<T>::RealizeNode(ADrawContext& context, TraversalState&, IteratorPtr&) {
    mItem->ClippingPlanes(this->ClippingPlanes());

    AVirtualDevice* device = context.VirtualDevice();
    if (this->HasAny(NodeFlags::GeometryRealized) || !device) return;

    if (!mEffect) mEffect = NewEffectInstance(device, StockEffectNames::SolidTex());

    auto* solid = InterfaceCast<SolidEffectInstance>(mEffect.Get());
    const ImageSource* source = mModel ? mModel->Source() : nullptr;
    if (const AutoPtr<ASimpleTexture> texture = solid && source ? AcquireImageTexture(*device, *source) : nullptr) {
        ShowPicture(*solid, *source, *texture);
        solid->UseDrawOrderZ(mUseDrawOrderZ);
    }

    PrimitiveBuffers buffers = SampleImage(mModel ? *mModel : Image<T>(), GeometryOrigin());
    if (mEffect) buffers.Supplement(*mEffect);

    mItem->RenderGeometry(buffers.ToMeshWithinLimits(context).Get());
    mItem->EffectInst(mEffect.Get());
    this->SetFlags(NodeFlags::GeometryRealized);
}

template class ImageNode2<float>;
template class ImageNode2<double>;

} // namespace QEL::Graphics
