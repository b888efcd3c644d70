#pragma once

#include <qel/serialization/Serializer.h>
#include <qel/toolkit/nodes/GeometryNode.h>
#include <qel/toolkit/nodes/GroupNode.h>

namespace QEL::Serialization {

/// The base of all node serializers. It stores the world matrix, clipping planes, style graph, billboard and lighting;
/// flags, priority and locale are not stored. The entity is saved, and must therefore have a serializer, but is not
/// given back to the node.
class RenderNodeSerializer : public SerializerOf<RenderNodeSerializer, ARenderNode> {
public:
    std::string_view GetSchemaPath() const override { return "qel.node.render"; }
    std::string_view GetDataStoreID() const override { return "world"; }
    void Fields(ARenderNode& node, Record& record);
};

class GeometryNodeSerializer : public SerializerOf<GeometryNodeSerializer, GeometryNode, RenderNodeSerializer> {
public:
    void Fields(GeometryNode& node, Record& record);
};

class GroupNodeSerializer : public SerializerOf<GroupNodeSerializer, GroupNode, RenderNodeSerializer> {
public:
    std::string_view GetSchemaPath() const override { return "qel.node.group"; }
    std::string_view GetDataStoreID() const override { return "groupnode"; }
    void Fields(GroupNode& group, Record& record);
};

} // namespace QEL::Serialization
