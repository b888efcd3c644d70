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

namespace QEL::Serialization {

AVirtualDevice* RequireDevice(Record& record) {
    const ADrawContext* context = record.Driver().DrawContext();
    AVirtualDevice* device = context ? context->VirtualDevice() : nullptr;
    if (!device) record.Fail("there is no device to make a resource for");
    return device;
}

const UString* UnpackFile(std::wstring_view id, const IAsset* asset, Record& record) {
    const auto resource = asset ? asset->FindResource(ToUTF8(id)) : nullptr;
    const KString path = Sys::FileHandler().TemporaryPath();
    if (resource && GeneralSerializer::CreateBinaryFileFromResource(path, resource.get()) == EFileResult::Done)
        return Intern(path);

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
