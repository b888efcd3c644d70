#pragma once

#include <qel/platform/objects/worlds/IWorld.h>
#include <qel/serialization/Serializer.h>

namespace QEL::Graphics {
class BSPWorld;
class LODConsolidatedWorld;
class OrderedWorld;
class SingleNodeWorld;
} // namespace QEL::Graphics

namespace QEL::Serialization {

/// Stores a world as the nodes, or the render items, that a walk over it meets; the driver's `WorldTrait` says which.
/// Nodes of classes without a serializer, and those that the library made for itself, are left out.
///
/// The outermost world is loaded into the world of the driver's object manager, if it has one. A linked world is new.
class WorldSerializer : public Serializer {
public:
    /// In a package, marks a world that belongs to the object which links it and is no scene of its own.
    static constexpr std::string_view kLinked = "Linked";

    std::string_view GetSchemaPath() const override { return "qel.world"; }
    std::string_view GetDataStoreID() const override { return "world"; }

protected:
    void Transfer(IBaseInterface& object, Record& record) override;
};

/// For a class of world that stores nothing of its own.
template <class World>
class PlainWorldSerializer : public WorldSerializer {
public:
    AutoPtr<ARefCounted> CloneObject() const override { return Make<PlainWorldSerializer>(); }

protected:
    AutoPtr<ARefCounted> NewResourceInstance(Record& record) override;
};

/// A world of a single node is always new, never the object manager's.
using SingleNodeWorldSerializer = PlainWorldSerializer<SingleNodeWorld>;
using BSPWorldSerializer = PlainWorldSerializer<BSPWorld>;
using LODConsolidatedWorldSerializer = PlainWorldSerializer<LODConsolidatedWorld>;

/// A group's ordered world, stored with the size of its leaves and cells ahead of its members: it loads as an ordered
/// world of that shape, which a walk visits in the same order. The world of an object manager is stored as a render
/// list, whatever its class, and read as one.
class OrderedWorldSerializer : public WorldSerializer {
public:
    AutoPtr<ARefCounted> CloneObject() const override { return Make<OrderedWorldSerializer>(); }

protected:
    AutoPtr<ARefCounted> NewResourceInstance(Record& record) override;
    void Transfer(IBaseInterface& object, Record& record) override;
};

/// Also serves the world of an object manager, whatever its class.
class ARenderListSerializer : public SerializerOf<ARenderListSerializer, IWorld, WorldSerializer> {
public:
    void Fields(IWorld& world, Record& record);

protected:
    AutoPtr<ARefCounted> NewResourceInstance(Record& record) override;
};

} // namespace QEL::Serialization
