#include <qel/serialization/resources/ResourceSerializers.h>

#include <qel/platform/data/ZipPackage.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/serialization/GeneralSerializer.h>
#include <qel/serialization/drivers/IDataDriver.h>
#include <qel/serialization/resources/BufferSerializers.h>
#include <qel/serialization/resources/MeshSerializers.h>
#include <qel/serialization/resources/RasterSerializers.h>
#include <qel/serialization/resources/StyleSerializers.h>
#include <qel/serialization/resources/TextureSerializers.h>

#include <charconv>
#include <filesystem>
#include <functional>

namespace QEL::Serialization {

AVirtualDevice* RequireDevice(Record& record) {
    const ADrawContext* context = record.Driver().DrawContext();
    AVirtualDevice* device = context ? context->VirtualDevice() : nullptr;
    if (!device) record.Fail("there is no device to make a resource for");
    return device;
}

namespace {

/// Beside a fresh temporary path, the file that those bytes always unpack to.
KString UnpackedPath(const std::string& bytes, const KString& temporary) {
    char digits[16];
    const char* end = std::to_chars(digits, std::end(digits), std::hash<std::string>{}(bytes), 16).ptr;
    return temporary.substr(0, temporary.rfind(L'/') + 1) + L"unpacked-" + FromUTF8(std::string_view(digits, end));
}

/// The caches of line styles and textures key by path, so the same bytes go to the same file: a later load then finds
/// what an earlier one made, where a new name for each load would grow the caches and the files without end. The file
/// is written beside and renamed, so no load reads it half written.
const UString* Unpack(const std::string& bytes) {
    const KString temporary = Sys::FileHandler().TemporaryPath();
    if (temporary.empty()) return nullptr;

    const KString path = UnpackedPath(bytes, temporary);
    if (FileHandler::Read(path) == bytes) return Intern(path);
    if (!FileHandler::Write(temporary, bytes)) return nullptr;
    // Another file of the same hash stays as it is.
    if (FileHandler::Exists(path)) return Intern(temporary);

    std::error_code error;
    std::filesystem::rename(FileHandler::NativePath(temporary), FileHandler::NativePath(path), error);
    return Intern(error ? temporary : path);
}

} // namespace

const UString* UnpackFile(std::wstring_view id, const IAsset* asset, Record& record) {
    const auto resource = asset ? asset->FindResource(ToUTF8(id)) : nullptr;
    const std::string* bytes = resource ? resource->Bytes() : nullptr;
    if (const UString* path = bytes ? Unpack(*bytes) : nullptr) return path;

    record.Fail("the file \"" + ToUTF8(id) + "\" cannot be unpacked");
    return nullptr;
}

void AddResourceSerializers(SerializerFactory& factory) {
    // Packages name a buffer after the kind of device that it was made for. All load alike.
    factory.AddUnder<AVertexBufferSerializer>({AVertexBuffer::InterfaceID(), "VertexBufferGL"_id, "VertexBufferDx9"_id,
                                               "VertexBufferDx10"_id, "VertexBufferDx11"_id});
    factory.AddUnder<AIndexBufferSerializer>({AIndexBuffer::InterfaceID(), "IndexBufferGL"_id, "IndexBufferDx9"_id,
                                              "IndexBufferDx10"_id, "IndexBufferDx11"_id});
    factory.AddUnder<VertexFormatSerializer>({VertexFormat::InterfaceID()});
    factory.AddUnder<RenderItemSerializer>({RenderItem::InterfaceID(), IRenderItem::InterfaceID()});

    factory.Add<VertexBufferSetSerializer, SimpleMeshSerializer, LODMeshSerializer, SymbolSetSerializer>();
    factory.Add<ATargetSerializer, UniformAtlasSerializer>();
    factory.Add<SimpleTextureSerializer, LODTextureSerializer, TextureInstanceSerializer, SamplerStateSerializer>();
    factory.Add<LineStrokeSerializer, LineStyleSerializer, SurfaceStyleSerializer>();
}

} // namespace QEL::Serialization
