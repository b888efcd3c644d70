#include <qel/serialization/resources/TextureSerializers.h>

#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/devices/textures/AAtlas.h>
#include <qel/platform/devices/textures/SamplerStateCache.h>
#include <qel/platform/devices/textures/TextureCache.h>
#include <qel/serialization/GeneralSerializer.h>
#include <qel/serialization/drivers/IDataDriver.h>
#include <qel/serialization/fragments/FileSerializers.h>
#include <qel/serialization/resources/ResourceSerializers.h>

#include <mutex>

namespace QEL::Serialization {

namespace {

/// What it takes to make a simple texture.
struct StoredImage {
    int arraySlices = 1;
    int mipLevels = 1;
    EEnvMapType envMap = EEnvMapType::None;
    int maxAvailableLevel = 0;
    int priority = 0;
    KString resource;
    EResizeMethod resize = EResizeMethod::None;
    int lod = ARenderTexture::kFullSize;

    void Transfer(Record& record) {
        record.Value("ArraySlices", arraySlices);
        record.Value("MipLevels", mipLevels);
        record.Value("EnvMapType", envMap);
        record.Value("MaxAvailableLevel", maxAvailableLevel);
        record.Value("Priority", priority);
        record.Value("Image", resource);
        record.Value("ResizeMethod", resize);
        record.Value("LODValue", lod);
    }
};

/// Whether the texture's file is one that a host gave. A load makes a texture from a file that it unpacks among this
/// process's temporary files; such a texture stands for what was stored, its texels may have been edited since, and the
/// file may be gone, so its texels are stored as those of a texture made in memory are.
bool HasHostFile(const ASimpleTexture& texture) {
    const std::wstring_view path = TextOf(texture.FileName());
    if (path.empty()) return false;
    const KString temporary = Sys::FileHandler().TemporaryPath();
    const std::wstring_view folder = std::wstring_view(temporary).substr(0, temporary.rfind(L'/') + 1);
    return folder.empty() || !path.starts_with(folder);
}

/// Answers the id of the resource.
KString PackImage(const ASimpleTexture& texture, StoredFileIds& ids, Record& record) {
    const bool hasFile = HasHostFile(texture);
    const KString path = hasFile ? KString(TextOf(texture.FileName())) : Sys::FileHandler().TemporaryPath() + L".dds";
    const auto [id, isNew] = ids.Of(path);
    if (!isNew) return FromUTF8(id); // another texture of this save stored the file

    if (hasFile || texture.SaveToFile(path))
        PackFile(record.Driver().SceneGraphAsset(), id, path, record);
    else
        record.Fail("the pixels of a texture cannot be written");

    if (!hasFile) FileHandler::Remove(path);
    return FromUTF8(id);
}

/// A load makes a cube map only of a cube image, and the other kinds of environment map only of a flat one.
bool FitsItsMark(const ASimpleTexture& texture) {
    const EEnvMapType mark = texture.EnvMapType();
    const EBitmapType shape = mark == EEnvMapType::Cube ? EBitmapType::Cube : EBitmapType::Texture2D;
    return mark == EEnvMapType::None || texture.Storage()->Desc().type == shape;
}

/// The texture's name, or else its file, for a report.
std::string Naming(const ASimpleTexture& texture) {
    const std::wstring_view name = TextOf(texture.Name());
    if (!name.empty()) return "the texture \"" + ToUTF8(name) + "\"";
    const std::wstring_view file = TextOf(texture.FileName());
    return file.empty() ? "a texture made in memory" : "the texture of " + ToUTF8(file);
}

void WriteImage(const ASimpleTexture& texture, StoredFileIds& ids, Record& record) {
    // The save would answer true for a file whose load fails, and with it that of all that links to the texture.
    if (!FitsItsMark(texture))
        return void(record.Fail(Naming(texture) + " is marked as an environment map of a kind that its image does " +
                                "not hold, which no load would take"));
    StoredImage image{texture.ArraySlices(),       texture.MipLevels(), texture.EnvMapType(),
                      texture.MaxAvailableLevel(), texture.Priority(),  PackImage(texture, ids, record),
                      texture.ResizeMethod(),      texture.LODValue()};
    image.Transfer(record);
}

AutoPtr<ASimpleTexture> AcquireImage(TextureCache& cache, const UString* path, const StoredImage& image) {
    AutoPtr<ASimpleTexture> texture;
    const ETextureStatus status =
        image.envMap == EEnvMapType::None
            ? cache.Acquire(texture, path, image.resize, image.lod, image.mipLevels)
            : cache.AcquireEnvironmentMap(texture, path, image.envMap, image.resize, image.mipLevels);

    if (texture) {
        texture->ArraySlices(image.arraySlices);
        texture->MaxAvailableLevel(image.maxAvailableLevel);
        texture->Priority(image.priority);
    } else if (status == ETextureStatus::TooLarge) {
        cache.Acquire(texture, path, EResizeMethod::Scale);
    }
    return texture;
}

/// An archive has a simple texture's two ids once more, between its image and what all textures store.
void TransferRepeatedIds(const IBaseInterface& texture, Record& record) {
    record.Field(GeneralSerializer::kInterfaceID, KString(TextOf(texture.ClassName())));
    record.Field(GeneralSerializer::kResourceID, FromUTF8(Serializer::ResourceID(&texture)));
}

void TransferTraits(ARenderTexture& texture, Record& record) {
    if (const auto name = record.Field("Name", texture.Name())) texture.Name(*name);
    if (const auto method = record.Field("ResizeMethod", texture.ResizeMethod())) texture.ResizeMethod(*method);
    if (const auto scale = record.Field("PhysicalScale", texture.PhysicalScale())) texture.PhysicalScale(*scale);
    if (const auto has = record.Field("HasAlpha", texture.HasAlpha())) texture.HasAlpha(*has);
    if (const auto has = record.Field("HasZeroAlpha", texture.HasZeroAlpha())) texture.HasZeroAlpha(*has);
    if (const auto has = record.Field("HasTransparentAlpha", texture.HasTransparentAlpha()))
        texture.HasTransparentAlpha(*has);
    if (const auto is = record.Field("IsCompressible", texture.IsCompressible())) texture.IsCompressible(*is);
    if (const auto level = record.Field("LODValue", texture.LODValue())) texture.LODValue(*level);
    if (const auto type = record.Field("TextureType", texture.TextureType())) texture.TextureType(*type);

    vec2i size = texture.OriginalSize();
    record.Value("OriginalWidth", size.x);
    record.Value("OriginalHeight", size.y);
    if (record.IsReading()) texture.OriginalSize(size);
}

/// The link to an atlas is called after its class.
std::string AtlasLinkName(const ARenderTexture& texture, const Record& record) {
    if (record.IsWriting()) return texture.Atlas() ? ToUTF8(texture.Atlas()->ClassName()) : "";

    const std::string uniform = ToUTF8(UniformAtlas::InterfaceID());
    const bool isUniform = record.Container() && record.Container()->FindChild(uniform);
    return isUniform ? uniform : ToUTF8(NonUniformAtlas::InterfaceID());
}

void TransferSampler(ASamplerState& state, Record& record) {
    const auto name = record.Field("Name", state.Name());
    if (name && !TextOf(*name).empty()) state.Name(*name);
    if (const auto count = record.Field("TextureCoordCount", state.TextureCoordCount()))
        state.TextureCoordCount(*count);

    SamplerDesc& desc = state.Desc();
    record.Value("AddressU", desc.addressU);
    record.Value("AddressV", desc.addressV);
    record.Value("AddressW", desc.addressW);
    record.Value("BorderColor", desc.borderColor);
    record.Value("LODBias", desc.lodBias);
    record.Value("MinLOD", desc.minLod);
    record.Value("MaxLOD", desc.maxLod);
    record.Value("MaxAnisotropy", desc.maxAnisotropy);
    if (const auto on = record.Field("GammaCorrect", state.GammaCorrect())) state.GammaCorrect(*on);
    if (const auto index = record.Field("ElementIndex", state.ElementIndex())) state.ElementIndex(*index);
    record.Value("Filters", desc.filter);
}

} // namespace

void RenderTextureSerializer::Fields(ARenderTexture& texture, Record& record) {
    AVirtualDevice* device = record.IsReading() ? RequireDevice(record) : nullptr;
    if (device) device->Textures().Remove(texture);

    TransferTraits(texture, record);
    if (const auto atlas = record.Link(AtlasLinkName(texture, record), texture.Atlas())) texture.Atlas(atlas);

    if (device && record.IsOk()) device->Textures().Add(texture);
}

void SimpleTextureSerializer::Transfer(IBaseInterface& object, Record& record) {
    // A reader needs the image to make the texture, so in an archive it comes first.
    const auto* texture = InterfaceCast<ASimpleTexture>(&object);
    if (texture && record.IsPositional()) {
        if (record.IsWriting()) WriteImage(*texture, mPacked, record);
        TransferRepeatedIds(*texture, record);
    }
    SerializerOf::Transfer(object, record);
}

void SimpleTextureSerializer::Fields(ASimpleTexture& texture, Record& record) {
    if (record.IsWriting() && !record.IsPositional()) WriteImage(texture, mPacked, record);
}

AutoPtr<ARefCounted> SimpleTextureSerializer::NewResourceInstance(Record& record) {
    StoredImage image;
    image.Transfer(record);

    AVirtualDevice* device = RequireDevice(record);
    if (!device) return nullptr;

    // The texture holds its texels once it is made, and a save stores them from there (HasHostFile): the unpacked file
    // would only pile up, one for each image that a load ever met, for as long as the process runs. A load that
    // unpacks the same bytes meanwhile must not lose its file, so unpacking, reading and removing are one step.
    static std::mutex sUnpacking;
    const std::lock_guard lock(sUnpacking);
    const UString* path = UnpackFile(image.resource, record.Driver().SceneGraphAsset(), record);
    const auto texture = record.IsOk() ? AcquireImage(device->Textures(), path, image) : nullptr;
    if (path) FileHandler::Remove(TextOf(path));
    return texture;
}

void LODTextureSerializer::Fields(LODTexture& texture, Record& record) {
    const int count = record.Count("LODCount", texture.LevelCount());
    for (int i = 0; i < count && record.IsOk(); ++i)
        if (const auto level = record.Link(IndexedName("SubTex::", i), texture.SubTexture(i)))
            texture.AddSubTexture(level);
}

AutoPtr<ARefCounted> LODTextureSerializer::NewResourceInstance(Record& record) {
    return Make<LODTexture>(RequireDevice(record));
}

void TextureInstanceSerializer::Fields(TextureInstance& instance, Record& record) {
    if (const auto index = record.Field("ArrayIndex", instance.ArrayIndex())) instance.ArrayIndex(*index);
    if (const auto type = record.Field("ShaderType", instance.ShaderType())) instance.ShaderType(*type);

    // The flag is not stored, so a transform that is switched off must not be either.
    if (const auto transform = record.Field("Transform", instance.EffectiveTransform())) instance.Transform(*transform);
    if (record.IsReading()) instance.TransformFlag(true);

    if (const auto texture = record.Link("RenderTexture", instance.TheTexture())) instance.TheTexture(texture);
    if (const auto sampler = record.Link("SamplerState", instance.SamplerState())) instance.SamplerState(sampler);
}

void SamplerStateSerializer::Fields(ASamplerState& state, Record& record) {
    if (record.IsWriting()) TransferSampler(state, record);
}

AutoPtr<ARefCounted> SamplerStateSerializer::NewResourceInstance(Record& record) {
    const auto state = Make<ASamplerState>();
    TransferSampler(*state, record);

    AVirtualDevice* device = RequireDevice(record);
    if (!record.IsOk()) return nullptr;
    if (ASamplerState* known = device->Samplers().Acquire(state->Name())) return known;

    device->Samplers().Acquire(*state);
    return state;
}

} // namespace QEL::Serialization
