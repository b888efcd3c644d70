/*
 * Creates OpenGL textures and samplers from the engine's descriptions, and copies texels in and
 * out. A texture is checked against the device's limits, given immutable storage, and filled only
 * if that storage came into being; otherwise its name stays or becomes 0. One format table serves
 * storage, upload and reading, so the layout in client memory is the same in both directions.
 * Samplers are separate objects, made on first request and shared by equal descriptions.
 */
#include <qel/platform/devices/gl/GLTexture.h>

#include <qel/platform/devices/device/AFormatConvertor.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/strings/Format.h>

namespace QEL::Devices {
namespace {

// The first member is how GL stores the texels; the other two describe how they lie in client
// memory. GL_NONE in the first marks a format without an equivalent.
struct GLFormat {
    GLenum internal = GL_NONE;
    GLenum channels = GL_NONE;
    GLenum type = GL_NONE;
};

GLFormat FormatOf(EFormat format) {
    switch (format) {
    case EFormat::D24S8: return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
    case EFormat::D24X8: return {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT};
    case EFormat::D32Float: return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT};
    // These three share one storage format; SwizzleOf makes them differ when sampled.
    case EFormat::R8:
    case EFormat::A8:
    case EFormat::L8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case EFormat::R8G8: return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
    case EFormat::R8G8B8A8: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    // Storage without alpha makes samples read an alpha of 1, while client memory still holds four
    // bytes for each texel.
    case EFormat::R8G8B8X8: return {GL_RGB8, GL_RGBA, GL_UNSIGNED_BYTE};
    case EFormat::B8G8R8A8: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
    case EFormat::B8G8R8X8: return {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE};
    case EFormat::R16Float: return {GL_R16F, GL_RED, GL_HALF_FLOAT};
    case EFormat::R16G16Float: return {GL_RG16F, GL_RG, GL_HALF_FLOAT};
    case EFormat::R16G16B16A16: return {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT};
    case EFormat::R16G16B16A16Float: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    case EFormat::R32Float: return {GL_R32F, GL_RED, GL_FLOAT};
    case EFormat::R32G32Float: return {GL_RG32F, GL_RG, GL_FLOAT};
    case EFormat::R32G32B32Float: return {GL_RGB32F, GL_RGB, GL_FLOAT};
    case EFormat::R32G32B32A32Float: return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
    case EFormat::Unknown: break;
    }
    return {};
}

/// For the formats that the core profile lacks, which are stored in the red channel; null for the others.
const GLint* SwizzleOf(EFormat format) {
    // A stored value of 0.5 is sampled as (0, 0, 0, 0.5) through kAlpha and as (0.5, 0.5, 0.5, 1)
    // through kGrey.
    static constexpr GLint kAlpha[] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
    static constexpr GLint kGrey[] = {GL_RED, GL_RED, GL_RED, GL_ONE};
    return format == EFormat::A8 ? kAlpha : format == EFormat::L8 ? kGrey : nullptr;
}

int LargestExtent(EBitmapType type, const ADeviceCaps& caps) {
    if (type == EBitmapType::Volume) return caps.maxVolumeSize;
    return type == EBitmapType::Cube ? caps.maxCubeSize : caps.maxTextureSize;
}

SamplerName MakeSampler(const SamplerDesc& desc) {
    static constexpr GLenum kAddressModes[] = {GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER,
                                               GL_MIRROR_CLAMP_TO_EDGE};
    // The first index is linear minification, the second linear blending between levels: linear
    // within a level but nearest between levels is [1][0], GL_LINEAR_MIPMAP_NEAREST.
    static constexpr GLint kMinFilters[2][2] = {{GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR},
                                                {GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR}};
    // All bits of the part must be present, so a part made of several bits is not matched by a
    // filter that shares only some of them.
    const auto has = [&](ETextureFilter part) { return (int(desc.filter) & int(part)) == int(part); };

    SamplerName sampler = SamplerName::Create();
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER,
                        kMinFilters[has(ETextureFilter::MinLinear)][has(ETextureFilter::PointMipLinear)]);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, has(ETextureFilter::MagLinear) ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(ToGL(desc.addressU, kAddressModes)));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(ToGL(desc.addressV, kAddressModes)));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLint(ToGL(desc.addressW, kAddressModes)));
    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, desc.lodBias);
    glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, desc.minLod);
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, desc.maxLod);
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, desc.borderColor.data());
    // The parameter exists only with the extension, and 1 is already GL's default.
    if (has(ETextureFilter::Anisotropic) && desc.maxAnisotropy > 1 &&
        epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic"))
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, float(desc.maxAnisotropy));
    return sampler;
}

} // namespace

GLTexture::GLTexture(const TextureData& data, const ADeviceCaps& caps) : mDesc(data.Desc()) {
    // The largest of the three extents is held against a single limit, which depends on the type.
    const bool fits = std::max({mDesc.width, mDesc.height, mDesc.depth}) <= LargestExtent(mDesc.type, caps);
    if (!fits || FormatOf(mDesc.format).internal == GL_NONE) {
        Sys::Error(Format(L"The device cannot hold a texture of %d x %d x %d texels in the format %s.", mDesc.width,
                          mDesc.height, mDesc.depth, AFormatConvertor::FormatsTable(mDesc.format).name));
        return;
    }

    Allocate();

    // Memory may have run out, which the driver has reported.
    GLint isAllocated = GL_FALSE;
    // GL sets this flag only when the storage call succeeded. After a failure the name is dropped,
    // so callers see the same 0 as for a rejected texture.
    glGetTextureParameteriv(mName, GL_TEXTURE_IMMUTABLE_FORMAT, &isAllocated);
    if (isAllocated)
        Upload(data);
    else
        mName = {};
}

bool GLTexture::IsColorRenderable(EFormat format) {
    const GLenum internal = FormatOf(format).internal;
    // Formats with a swizzle are refused because it applies to sampling only: a draw would write
    // its red output into the channel that A8 samples as alpha.
    if (internal == GL_NONE || SwizzleOf(format) || AFormatConvertor::FormatsTable(format).isDepth) return false;

    GLint support = GL_NONE;
    glGetInternalformativ(GL_TEXTURE_2D, internal, GL_FRAMEBUFFER_RENDERABLE, 1, &support);
    // Support with caveats counts as none.
    return support == GL_FULL_SUPPORT;
}

void GLTexture::Allocate() {
    const GLenum format = FormatOf(mDesc.format).internal;
    // Multisampling is decided first, and its storage has a single level, so mDesc.levels plays no
    // part there. For a cube, the 2D call below allocates all six faces.
    if (mDesc.samples > 1) {
        mName = TextureName::Create(GL_TEXTURE_2D_MULTISAMPLE);
        glTextureStorage2DMultisample(mName, mDesc.samples, format, mDesc.width, mDesc.height, GL_TRUE);
    } else if (mDesc.type == EBitmapType::Volume) {
        mName = TextureName::Create(GL_TEXTURE_3D);
        glTextureStorage3D(mName, mDesc.levels, format, mDesc.width, mDesc.height, mDesc.depth);
    } else {
        mName = TextureName::Create(mDesc.type == EBitmapType::Cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D);
        glTextureStorage2D(mName, mDesc.levels, format, mDesc.width, mDesc.height);
    }
    if (const GLint* const swizzle = SwizzleOf(mDesc.format))
        glTextureParameteriv(mName, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
}

void GLTexture::Upload(const TextureData& data) {
    const auto [internal, channels, type] = FormatOf(mDesc.format);
    // The direct-access calls address a cube's faces as layers, so the face index is passed as the
    // z offset.
    const bool hasLayers = mDesc.type == EBitmapType::Cube || mDesc.type == EBitmapType::Volume;

    // When levels are to be generated only level 0 is filled here; the others are derived from it
    // after the loop.
    for (int level = 0; level < (mDesc.generateLevels ? 1 : mDesc.levels); ++level) {
        const int width = TextureDesc::Reduced(mDesc.width, level);
        const int height = TextureDesc::Reduced(mDesc.height, level);
        const int depth = TextureDesc::Reduced(mDesc.depth, level);
        for (int face = 0; face < mDesc.FaceCount(); ++face) {
            // New storage has undefined contents, so a missing image is cleared; a null value
            // pointer means zeros.
            const PixelImage* const image = data.Image(face, level);
            if (!image)
                glClearTexSubImage(mName, level, 0, 0, face, width, height, depth, channels, type, nullptr);
            else if (hasLayers)
                glTextureSubImage3D(mName, level, 0, 0, face, width, height, depth, channels, type,
                                    image->bytes.data());
            else
                glTextureSubImage2D(mName, level, 0, 0, width, height, channels, type, image->bytes.data());
        }
    }
    if (mDesc.generateLevels && mDesc.levels > 1) glGenerateTextureMipmap(mName);
}

PixelImage GLTexture::Read(int face, int level) const {
    // The image has the texture's own format, so its bytes match the layout that FormatOf names.
    // The swizzle does not affect reading: an A8 texel comes back as its one stored byte.
    PixelImage image(TextureDesc::Reduced(mDesc.width, level), TextureDesc::Reduced(mDesc.height, level),
                     TextureDesc::Reduced(mDesc.depth, level), mDesc.format);
    const GLFormat format = FormatOf(mDesc.format);
    // GL takes the size as a signed 32-bit number, so a buffer of 3 GiB would turn negative
    // without the cap. GL checks this size before it writes, and raises an error if the texels
    // need more.
    const std::size_t size = std::min<std::size_t>(image.bytes.size(), std::numeric_limits<GLsizei>::max());
    glGetTextureSubImage(mName, level, 0, 0, face, image.width, image.height, image.depth, format.channels, format.type,
                         GLsizei(size), image.bytes.data());
    return image;
}

GLuint GLSamplers::Find(const SamplerDesc& desc) {
    // A linear search by equality. Entries are never removed, and the caller gets the GL name
    // rather than a reference, so growth of the vector does not disturb names handed out earlier.
    const auto known = std::ranges::find(mSamplers, desc, &std::pair<SamplerDesc, SamplerName>::first);
    return known != mSamplers.end() ? known->second : mSamplers.emplace_back(desc, MakeSampler(desc)).second;
}

} // namespace QEL::Devices
