#pragma once

#include <qel/serialization/Serializer.h>
#include <qel/toolkit/nodes/GeometryNode.h>
#include <qel/toolkit/nodes/GroupNode.h>

namespace QEL::Serialization {

/// The base of all node serializers. It stores the world matrix, clipping planes, style graph, billboard, lighting and
/// entity, then the flags that a host sets, the priority and the origin of the locale. The entity must have a
/// serializer; a loaded one is given back to the node and lives as long as the node. A loaded locale is the one that
/// the driver's locale strategy has at the stored origin; without a strategy the node is placed in plain coordinates.
class RenderNodeSerializer : public SerializerOf<RenderNodeSerializer, ARenderNode> {
public:
    std::string_view GetSchemaPath() const override { return "qel.node.render"; }
    std::string_view GetDataStoreID() const override { return "world"; }
    void Fields(ARenderNode& node, Record& record);
};

/// Also the item's ids and whether it ignores its parent's matrix. A node whose vertices are relative to an origin is
/// loaded as a `GeometryNodeDouble` with that origin.
class GeometryNodeSerializer : public SerializerOf<GeometryNodeSerializer, GeometryNode, RenderNodeSerializer> {
public:
    static constexpr std::string_view kGeometryOrigin = "GeometryOrigin";

    void Fields(GeometryNode& node, Record& record);
    bool WritesApart() const override { return true; }
    bool ReadsApart() const override { return true; }

protected:
    AutoPtr<ARefCounted> NewResourceInstance(Record& record) override;
    void Transfer(IBaseInterface& object, Record& record) override;
};

class GroupNodeSerializer : public SerializerOf<GroupNodeSerializer, GroupNode, RenderNodeSerializer> {
public:
    std::string_view GetSchemaPath() const override { return "qel.node.group"; }
    std::string_view GetDataStoreID() const override { return "groupnode"; }
    void Fields(GroupNode& group, Record& record);
};

} // namespace QEL::Serialization
