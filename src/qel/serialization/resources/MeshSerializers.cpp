/*
 * Carries geometry, meshes, levels of detail, symbol sets and render items to and from a Record,
 * mostly with one code path for both directions: the current value goes in, and what comes back is
 * applied to the object. RenderGeomSerializer::Fields hands the vertex format to
 * SimpleMeshSerializer::Fields through mLoadedFormat, so the base's fields have to run first. A
 * simple mesh is tested before it is stored and again once it is read. Positional records go by
 * order, not by name, so the sequence of calls is part of the stored format.
 */
#include <qel/serialization/resources/MeshSerializers.h>

#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/textures/ARenderTexture.h>
#include <qel/platform/objects/math/SharedMatrix.h>
#include <qel/serialization/GeneralSerializer.h>
#include <qel/serialization/drivers/IDataDriver.h>
#include <qel/serialization/resources/BufferSerializers.h>

#include <optional>
#include <string>
#include <utility>

namespace QEL::Serialization {

namespace {

/// Where a mesh has its indices. `Inline` is never written: it stands for an absent value.
enum class EIndexStorage : std::int32_t { Inline = -1, None = 0, Linked = 1 };

void TransferVertices(SimpleMesh& mesh, const AVertexFormat* format, Record& record) {
    auto vertices = record.Link("VertexBuffer", mesh.VertexBuffer());
    if (record.IsWriting()) return;

    // The older form has no link and keeps the bytes in the mesh's own container; the format tells
    // how to read them. Without a container there is nowhere to look, and the mesh gets a null
    // buffer.
    if (!vertices && record.Container()) vertices = AVertexBufferSerializer::ReadBytes(format, record);
    mesh.VertexBuffer(vertices);
}

void TransferIndices(SimpleMesh& mesh, Record& record) {
    using enum EIndexStorage;
    // A mesh with indices stores 1, one without stores 0. A file that lacks the flag yields -1,
    // which leads to the inline bytes below.
    const EIndexStorage storage = record.Exchange("IndexBufferSaveFlag", mesh.IndexBuffer() ? Linked : None, Inline);
    if (storage == Linked) {
        if (const auto indices = record.Link("IndexBuffer", mesh.IndexBuffer())) mesh.IndexBuffer(indices);
    } else if (storage == Inline && record.IsReading() && record.Container()) {
        const auto indices = AIndexBufferSerializer::ReadBytes(record);
        if (indices && indices->IndexCount() > 0) mesh.IndexBuffer(indices);
    }
}

// A number from a file may match no enumerator; it then drops out of the switch, which has no
// default, to false. Unknown itself passes.
bool IsKnown(EPrimitiveType type) {
    using enum EPrimitiveType;
    switch (BaseType(type)) {
    case Unknown:
    case PointList:
    case LineList:
    case LineStrip:
    case TriangleList:
    case TriangleStrip:
    case PatchList:
    case LineListAdjacency:
    case TriangleListAdjacency: return true;
    }
    return false;
}

/// What a draw would trip on: a kind of primitive that does not exist, or an index beyond the vertices. The field
/// that holds it, and why; none for a sound mesh.
std::optional<std::pair<const char*, std::string>> WhatADrawTripsOn(const SimpleMesh& mesh) {
    if (!IsKnown(mesh.PrimitiveType()))
        return std::pair{"PrimitiveType", "is " + std::to_string(ToUnderlying(mesh.PrimitiveType())) +
                                              ", which is no kind of primitive"};

    const AIndexBuffer* indices = mesh.IndexBuffer();
    if (!indices || indices->IndexCount() == 0) return std::nullopt;
    const AVertexBuffer* vertices = mesh.VertexBuffer();
    // A missing buffer counts as zero vertices, so a single index is enough to fail. If the
    // highest index is 7, needed is 8: that passes with 8 vertices, while with 6 the report names
    // index 7.
    const int count = vertices ? vertices->VertexCount() : 0;
    // The buffer remembers what it needs, so a save and a load of one buffer read its indices once.
    if (const std::uint64_t needed = IndexReader(indices).VerticesNeeded(); needed > std::uint64_t(count))
        return std::pair{"IndexBuffer", "holds the index " + std::to_string(needed - 1) + " beyond the mesh's " +
                                            std::to_string(count) + " vertices"};
    return std::nullopt;
}

} // namespace

void RenderGeomSerializer::Fields(IRenderGeom& geometry, Record& record) {
    // A save writes the capitalised name; a load turns to the lower-case one where that is absent.
    const bool isOlderForm = record.IsReading() && !record.Has("Modelbox");
    const char* boxName = isOlderForm ? "modelbox" : "Modelbox";
    if (const auto box = record.Field(boxName, geometry.ModelBox())) {
        if (IsSoundBox(*box))
            geometry.ModelBox(*box);
        else
            record.Refuse(boxName, "is not a box");
    }
    // Kept for the vertex bytes that SimpleMeshSerializer may have to read; the next geometry
    // replaces it.
    mLoadedFormat = record.Link("VertexFormat", geometry.VertexFormat());
}

Serializer* RenderGeomSerializer::GetVertexFormatSerializer(AVertexFormat* format, SerializationContext& context) {
    return format ? context.mDriver->GetSerializerCache().GetSerializer(format->ClassName()) : nullptr;
}

void SimpleMeshSerializer::Fields(SimpleMesh& mesh, Record& record) {
    // Moved out ahead of the early return below, so the serializer does not hold the format past
    // this mesh.
    const auto format = std::move(mLoadedFormat);
    // A mesh that a load would refuse is not stored: the save would answer true for a file that cannot be read back.
    if (record.IsWriting()) {
        if (const auto fault = WhatADrawTripsOn(mesh))
            return void(record.Fail("a mesh's \"" + std::string(fault->first) + "\" " + fault->second +
                                    ", which no load would take"));
    }
    if (const auto type = record.Field("PrimitiveType", mesh.PrimitiveType())) mesh.PrimitiveType(*type);
    TransferVertices(mesh, format.Get(), record);
    TransferIndices(mesh, record);
    // The test waits for both buffers, since indices are measured against vertices, and is skipped
    // when the record has already failed.
    if (record.IsReading() && record.IsOk()) {
        if (const auto fault = WhatADrawTripsOn(mesh)) record.Refuse(fault->first, fault->second);
    }
}

void LODMeshSerializer::Fields(LODMesh& mesh, Record& record) {
    std::vector<int> values;
    for (const LODMesh::Level& level : mesh.Levels())
        values.push_back(level.value);
    if (!record.List("LODArray", values)) record.Fail("a mesh lacks its levels of detail");

    // values[i] belongs to the link numbered i. If link 1 of three is empty on a load, levels 0
    // and 2 are still added with values[0] and values[2].
    for (int i = 0; i < std::ssize(values) && record.IsOk(); ++i) {
        IRenderGeom* current = record.IsWriting() ? mesh.Levels()[i].mesh.Get() : nullptr;
        const auto level = record.Link(IndexedName("SubMesh::", i), current);
        if (level && record.Driver().IsUnfinished(level.Get()))
            record.Fail("a mesh is one of its own levels");
        else if (level)
            mesh.AddMesh(values[i], level);
    }
}

void SymbolSetSerializer::Fields(ASymbolSet& set, Record& record) {
    const int count = record.Count("SymbolCount", set.Symbols().size());
    for (int i = 0; i < count && record.IsOk(); ++i) {
        Record stored = record.Child(IndexedName("Symbol::", i));
        // A positional record has no container to look for; elsewhere a missing one fails the
        // load, whereas a missing atlas chart is skipped.
        if (!stored.IsPositional() && !stored.Container()) {
            record.Fail("a symbol is missing from its set");
            break;
        }

        ASymbol symbol = record.IsWriting() ? set.Symbols()[i] : ASymbol();
        stored.Value("ID", symbol.mID);
        stored.Value("Color", symbol.mColor);
        stored.Value("Position", symbol.mPosition);
        if (record.IsReading()) set.AddSymbol(symbol);
    }

    if (const auto catalog = record.Link("Catalog", set.Catalog())) set.Catalog(catalog.Get());
    // Runs once the symbols and the catalog are in place; a set whose load failed is left without
    // it.
    if (record.IsReading() && record.IsOk()) set.Complete();
}

void TransferItemIDs(IRenderItem& item, Record& record) {
    if (const auto id = record.Field("ObjectID", item.ObjectID())) item.ObjectID(*id);
    if (const auto id = record.Field("StyleID", item.StyleID())) item.StyleID(*id);
    if (const auto id = record.Field("SubMaterialID", item.SubMaterialID())) item.SubMaterialID(*id);
    if (const auto index = record.Field("SubRenderIndex", item.SubRenderIndex())) item.SubRenderIndex(*index);
    if (const auto ignore = record.Field("IgnoreParentTransform", item.IgnoreParentTransform()))
        item.IgnoreParentTransform(*ignore);
}

void RenderItemSerializer::Fields(IRenderItem& item, Record& record) {
    if (record.IsReading()) {
        const auto matrix = Make<SharedMatrix>();
        record.Value(GeneralSerializer::kWorldMatrix, matrix->Values());
        item.WorldMatrix(matrix.Get());
    } else {
        // An item without a matrix is stored with the identity, and so has a matrix of its own
        // after loading.
        const SharedMatrix* matrix = item.WorldMatrix() ? item.WorldMatrix() : SharedMatrix::Identity();
        record.Check(GeneralSerializer::Serialize(*matrix, record.Container(), record.Context()));
    }

    if (const auto geometry = record.Link("RenderGeom", item.RenderGeometry())) item.RenderGeometry(geometry.Get());
    if (const auto effect = record.Link("EffectInstance", item.EffectInst())) item.EffectInst(effect.Get());
    // An item from a file before version 2 keeps the ids and the flag it was made with.
    if (record.Since(2)) TransferItemIDs(item, record);
}

AutoPtr<ARefCounted> RenderItemSerializer::NewResourceInstance(Record&) {
    return Make<RenderItem>();
}

} // namespace QEL::Serialization
