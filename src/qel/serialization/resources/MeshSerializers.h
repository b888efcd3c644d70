#pragma once

#include <qel/platform/devices/meshes/ASymbolSet.h>
#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/platform/devices/meshes/LODMesh.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/serialization/Serializer.h>

namespace QEL::Serialization {

/// The base of the mesh serializers: the model box and the vertex format.
class RenderGeomSerializer : public SerializerOf<RenderGeomSerializer, IRenderGeom> {
public:
    std::string_view GetSchemaPath() const override { return "qel.render.geom"; }
    std::string_view GetDataStoreID() const override { return "rendergeom"; }
    void Fields(IRenderGeom& geometry, Record& record);

    /// The driver's serializer for the format's class, or null. Changes the context: guard it first.
    virtual Serializer* GetVertexFormatSerializer(AVertexFormat* format, SerializationContext& context);

protected:
    /// Of the geometry that was read last; may be null.
    AutoPtr<AVertexFormat> mLoadedFormat;
};

/// Also reads the older form, in which a mesh holds the bytes of its buffers itself.
class SimpleMeshSerializer : public SerializerOf<SimpleMeshSerializer, SimpleMesh, RenderGeomSerializer> {
public:
    void Fields(SimpleMesh& mesh, Record& record);
};

/// Levels without a mesh are dropped on loading.
class LODMeshSerializer : public SerializerOf<LODMeshSerializer, LODMesh, RenderGeomSerializer> {
public:
    void Fields(LODMesh& mesh, Record& record);
};

class SymbolSetSerializer : public SerializerOf<SymbolSetSerializer, ASymbolSet> {
public:
    std::string_view GetSchemaPath() const override { return "qel.devices.asymbolset"; }
    std::string_view GetDataStoreID() const override { return "symbolset"; }
    void Fields(ASymbolSet& set, Record& record);
};

/// What a host sets on an item: its ids and whether it ignores its parent's matrix.
void TransferItemIDs(IRenderItem& item, Record& record);

/// Matrix, geometry, effect, and the host's values. Items are not shared: one that is saved twice loads as two.
class RenderItemSerializer : public SerializerOf<RenderItemSerializer, IRenderItem> {
public:
    RenderItemSerializer() { mResourceTracking = false; }

    std::string_view GetDataStoreID() const override { return "RenderItems"; }
    void Fields(IRenderItem& item, Record& record);

protected:
    AutoPtr<ARefCounted> NewResourceInstance(Record& record) override;
};

} // namespace QEL::Serialization
