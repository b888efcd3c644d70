/*
 * Turns an image model into a mesh with a textured effect, and lets a point's pick look through
 * the parts that are not drawn. Realizing acquires the texture, writes it into the effect, samples
 * the model's surface or outline around the geometry origin, and hangs an `ImageHoles` on the mesh
 * when the image has alpha. That object later repeats the draw's texture lookup in main memory. A
 * new model, set directly or by the packet, clears the realized flag, so the next visit with a
 * device rebuilds all of this within the same render item.
 */
#include <qel/nodes/images/ImageNode2.h>

#include <qel/nodes/primitive/PrimitiveBuffers.h>
#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/AFormatConvertor.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/effects/stock/StockEffectNames.h>
#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/devices/meshes/IRenderGeom.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/devices/picking/FaceHoles.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/devices/textures/SamplerStateCache.h>
#include <qel/platform/devices/textures/TextureCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/platform/objects/models/APrimitiveContext.h>
#include <qel/platform/objects/models/surfaces/BoundedPlane.h>

namespace QEL::Graphics {
namespace {

/// Where the image's texture, as the node acquired it, has texels of no alpha that its effect draws as nothing. The
/// texels are read from the texture's images in main memory, never from the device, at level 0 with the sampler's
/// filter and wrapping: a picture shown at a texel or more to the pixel, as images mostly are, is drawn from that
/// level.
class ImageHoles : public Prototype<ImageHoles, FaceHoles, "QEL.Graphics.ImageHoles"> {
public:
    ImageHoles() = default;
    explicit ImageHoles(AutoPtr<ASimpleTexture> texture) : mTexture(std::move(texture)) {}

    // True only when the alpha is known and lies below the effect's bound. Whatever cannot be
    // worked out returns false, which leaves the face to be hit. The weights say how near the
    // point is to each of the three vertices.
    bool ShowsNothing(const IRenderItem* item, const SimpleMesh& mesh, const std::array<int, 3>& vertices,
                      const vec3d& weights) const override {
        const EffectInstance* effect = item ? item->EffectInst() : nullptr;
        const auto cut = effect ? effect->DropsTexelsByAlpha() : std::nullopt;
        // Another texture than the node's own, given to the effect by the host, may hold anything on the device.
        if (!cut || !cut->texture || cut->texture->TheTexture() != mTexture.Get()) return false;

        const ChannelReader<vec2f> coordinates(mesh.VertexBuffer(), EVertexFieldUsage::TexCoord);
        const auto image = mTexture->Storage()->Read(0, 0);
        if (!coordinates || !image || image->width <= 0 || image->height <= 0) return false;
        for (const int vertex : vertices)
            if (vertex < 0 || vertex >= coordinates.Size()) return false;

        // Where the effect moves the coordinates by the texture's transform, each corner's, as the draw does.
        const TextureInstance& instance = *cut->texture;
        // The fourth component of 1 lets a translation in the transform take effect.
        const auto coordinateOf = [&](int vertex) {
            const vec2f uv = coordinates[vertex];
            if (!instance.TransformFlag()) return vec2d(uv);
            const vec4f moved = vec4f(uv.x, uv.y, 0, 1) * instance.Transform();
            return vec2d(moved.x, moved.y);
        };
        // Weights of 0.5, 0.25 and 0.25 on corners with u of 0, 1 and 1 give a u of 0.5.
        vec2d at;
        for (int corner = 0; corner < 3; ++corner)
            at += weights[corner] * coordinateOf(vertices[corner]);
        const ASamplerState* sampler = cut->texture->SamplerState();
        const SamplerDesc desc = sampler ? sampler->Desc() : SamplerDesc();
        const std::optional<double> alpha = AlphaAt(*image, at, desc);
        // An alpha equal to the bound still shows: with a bound of 0.5, 0.5 is kept and 0.49 is a
        // hole.
        return alpha && *alpha < cut->below;
    }

private:
    /// Of the texel that covers `at`, or the texels that a linear filter blends there; none for an address mode
    /// that is not followed here.
    static std::optional<double> AlphaAt(const PixelImage& image, const vec2d& at, const SamplerDesc& desc) {
        // Brings a texel's number into the image. For a size of 4, -1 and 5 become 0 and 3 when
        // clamped, 3 and 1 when wrapped, 0 and 2 when mirrored. The size is added before the
        // second remainder because C++ gives a negative number a remainder that is negative or
        // zero.
        const auto texel = [&](ETextureAddress address, double coordinate, int size) -> std::optional<int> {
            const auto whole = static_cast<long long>(std::floor(coordinate));
            if (address == ETextureAddress::Clamp) return int(std::clamp<long long>(whole, 0, size - 1));
            if (address == ETextureAddress::Wrap) return int(((whole % size) + size) % size);
            if (address == ETextureAddress::Mirror) {
                const long long period = ((whole % (2LL * size)) + 2LL * size) % (2LL * size);
                return int(period < size ? period : 2LL * size - 1 - period);
            }
            return std::nullopt;
        };
        const double x = at.x * image.width;
        const double y = at.y * image.height;
        // Must come before the casts to an integer, which are undefined for NaN and infinity.
        if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;

        // Without the linear bit the covering texel alone decides: x = 2.7 reads column 2.
        if ((int(desc.filter) & int(ETextureFilter::MagLinear)) == 0) {
            const auto column = texel(desc.addressU, x, image.width);
            const auto row = texel(desc.addressV, y, image.height);
            if (!column || !row) return std::nullopt;
            return ReadPixel(image, *column, *row).w;
        }

        // The four texels whose centres surround the point, weighed by their nearness.
        const double left = std::floor(x - 0.5);
        const double top = std::floor(y - 0.5);
        // Centres lie at halves. For x = 2.7, left is 2 and across 0.2, so column 2 weighs 0.8 and
        // column 3 0.2. For x = 0.3, left is -1, and the address mode decides which column stands
        // there.
        const double across = x - 0.5 - left;
        const double down = y - 0.5 - top;
        double alpha = 0;
        for (int j = 0; j < 2; ++j) {
            for (int i = 0; i < 2; ++i) {
                const auto column = texel(desc.addressU, left + i, image.width);
                const auto row = texel(desc.addressV, top + j, image.height);
                if (!column || !row) return std::nullopt;
                // The four weights add up to 1. With across at 0.25 and down at 0.5 the upper two
                // are 0.375 and 0.125, and so are the lower two.
                const double weight = (i ? across : 1 - across) * (j ? down : 1 - down);
                alpha += weight * ReadPixel(image, *column, *row).w;
            }
        }
        return alpha;
    }

    // Compared by address with the effect's texture, so a host's replacement is noticed at the
    // next pick.
    AutoPtr<ASimpleTexture> mTexture;
};

/// In floating point, which no stated size overflows.
double BytesOf(const TextureAttribute& attribute) {
    // Depth counts for a volume only, and height for all but a 1D texture. A volume of 16 x 16 x 8
    // at 4 bytes to the pixel needs 8192 bytes.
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
    // Five samples of a closed square leave four vertices. Comparing i + 1 with the size, rather
    // than i with the size less one, keeps an empty list from wrapping around.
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
    // An image without geometry counts as another shape here too, so an outline's vertices start
    // with positions alone.
    VertexBufferBuilder vertices(isRectangle ? EVertexFormat::PositionTexCoord : EVertexFormat::Position);
    IndexBufferBuilder indices;

    const Curve<T>* outline = image.Outline();
    // A geometry settles the choice: when its sampling fails, the outline is not tried.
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

    // A name settles the choice as well: the pixels are not tried when the file yields no texture.
    // Pixels are measured first because the cache gets a bare pointer without a length. At 4 bytes
    // to the pixel, 100 x 50 needs 20000 bytes; more are accepted, fewer leave the result null.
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
    // Modulate wins when both are asked for; with neither, the effect keeps the blend mode that it
    // has.
    if (source.modulate)
        effect.TextureBlendMode(ETextureBlendMode::Modulate);
    else if (source.replace)
        effect.TextureBlendMode(ETextureBlendMode::Replace);
}

template <class T>
ImageNode2<T>::ImageNode2(const AutoPtr<Image<T>>& model) : mItem(Make<RenderItem>()) {
    // Filed once and kept: realizing changes what the item holds, not the item.
    this->AddBaseItem(*mItem);
    // Named with its class, since a virtual call from a constructor does not reach an override in
    // a derived class.
    ImageNode2::Model(model.Get());
}

template <class T>
ImageNode2<T>::~ImageNode2() = default;

template <class T>
void ImageNode2<T>::Model(Image<T>* model) {
    // The geometry origin is the centre of the model's box, so the old one must be read before the
    // model changes. The order of the next lines matters for the same reason.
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
    // Ahead of the early return, so that changed planes reach the item without a rebuild.
    mItem->ClippingPlanes(this->ClippingPlanes());

    AVirtualDevice* device = context.VirtualDevice();
    if (this->HasAny(NodeFlags::GeometryRealized) || !device) return;

    // Kept in the node, so the next model reuses this effect and the getter returns it.
    if (!mEffect) mEffect = NewEffectInstance(device, StockEffectNames::SolidTex());

    auto* solid = InterfaceCast<SolidEffectInstance>(mEffect.Get());
    const ImageSource* source = mModel ? mModel->Source() : nullptr;
    // Null also for an effect of another kind. The geometry is still built, and drawn with the
    // effect as it stands.
    const AutoPtr<ASimpleTexture> texture = solid && source ? AcquireImageTexture(*device, *source) : nullptr;
    if (texture) {
        ShowPicture(*solid, *source, *texture);
        solid->UseDrawOrderZ(mUseDrawOrderZ);
    }

    // The default image lets a node without a model take the same path, which replaces the mesh of
    // its last one. Sampling around the origin matches the matrix that the setter adjusted.
    PrimitiveBuffers buffers = SampleImage(mModel ? *mModel : Image<T>(), GeometryOrigin());
    // Works on the buffers, so it has to precede the making of the mesh.
    if (mEffect) buffers.Supplement(*mEffect);

    const AutoPtr<IRenderGeom> geometry = buffers.ToMeshWithinLimits(context);
    // So that a point's pick sees through the texels that the draw shows as nothing.
    if (geometry && texture && source->hasAlpha)
        geometry->SetRefCountedAttachment(FaceHoles::AttachmentID(), Make<ImageHoles>(texture));
    // Null when there is nothing to draw, which also lets go of the previous mesh.
    mItem->RenderGeometry(geometry.Get());
    mItem->EffectInst(mEffect.Get());
    // Set even when the texture or the outline failed, so that a failure is not repeated and
    // reported at each visit.
    this->SetFlags(NodeFlags::GeometryRealized);
}

template <class T>
AutoPtr<ChangePacket> ImageNode2<T>::NewChangePacket() {
    return Make<ImageChangePacket<T>>(*this);
}

template <class T>
ImageChangePacket<T>::ImageChangePacket(ImageNode2<T>& node) : ChangePacket(node) {}

template <class T>
ImageChangePacket<T>::~ImageChangePacket() = default;

template <class T>
bool ImageChangePacket<T>::UpdateNode() {
    const bool moved = ChangePacket::UpdateNode();
    if (!HasAny(ChangeFlags::Model)) return moved;

    // The cast holds because the constructor takes no other kind of node.
    static_cast<ImageNode2<T>&>(*Node()).Model(mModel.Get());
    return true;
}

template <class T>
void ImageChangePacket<T>::MergeChanges(const IChangePacket& laterPacket) {
    ChangePacket::MergeChanges(laterPacket);
    const auto* later = InterfaceCast<ImageChangePacket<T>>(&laterPacket);
    // A later packet without the flag says nothing about the model. If this one sets A and the
    // later one only moves the node, A stays; if the later one sets B or null, that replaces A.
    if (later && later->HasAny(ChangeFlags::Model)) mModel = later->mModel;
}

// The members are defined in this source alone, so the element types listed here are the ones that
// link.
template class ImageNode2<float>;
template class ImageNode2<double>;
template class ImageChangePacket<float>;
template class ImageChangePacket<double>;

} // namespace QEL::Graphics
