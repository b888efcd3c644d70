/*
 * Fills a factory with the scene serializers: those of worlds go in under ids spelled out here,
 * those of nodes and plane sets with none given.
 */
#include <qel/serialization/scene/SceneSerializers.h>

#include <qel/serialization/SerializerFactory.h>
#include <qel/serialization/scene/NodeSerializers.h>
#include <qel/serialization/scene/WorldSerializers.h>
#include <qel/serialization/scene/XPlaneSetSerializer.h>

namespace QEL::Serialization {

void AddSceneSerializers(SerializerFactory& factory) {
    factory.AddUnder<SingleNodeWorldSerializer>({"SingleNodeWorld"_id});
    // The second id is the interface's own, so a lookup by `IWorld::InterfaceID()` also ends at
    // the render list serializer.
    factory.AddUnder<ARenderListSerializer>({"ARenderList"_id, IWorld::InterfaceID()});
    factory.AddUnder<LODConsolidatedWorldSerializer>({"LODConsolidatedWorld"_id});
    factory.AddUnder<BSPWorldSerializer>({"BSPWorld"_id});
    factory.AddUnder<OrderedWorldSerializer>({"OrderedWorld"_id});

    factory.Add<RenderNodeSerializer, GroupNodeSerializer, GeometryNodeSerializer>();
    factory.Add<XPlaneSetSerializer<float>, XPlaneSetSerializer<double>>();
}

} // namespace QEL::Serialization
