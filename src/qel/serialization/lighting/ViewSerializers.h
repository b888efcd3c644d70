#pragma once

#include <qel/nodes/billboard/Billboard.h>
#include <qel/serialization/Serializer.h>
#include <qel/serialization/scene/ViewManager.h>

namespace QEL::Serialization {

/// The instances of a scheme, in order, and in a package whether it culls lights, where it does not.
class LightingSerializer : public SerializerOf<LightingSerializer, GraphicScheme> {
public:
    std::string_view GetSchemaPath() const override { return "qel.lighting"; }
    std::string_view GetDataStoreID() const override { return "lighting"; }
    void Fields(GraphicScheme& scheme, Record& record);
};

/// The view and the projection, the target distance, and a view that the host gave in double with the locale of its
/// eye. The locale is the one that the loading driver's locale strategy has at the stored origin, or none.
class CameraSerializer : public SerializerOf<CameraSerializer, ARenderCamera> {
public:
    std::string_view GetSchemaPath() const override { return "qel.camera"; }
    std::string_view GetDataStoreID() const override { return "camera"; }
    void Fields(ARenderCamera& camera, Record& record);
};

class BillboardSerializer : public SerializerOf<BillboardSerializer, Billboard> {
public:
    std::string_view GetSchemaPath() const override { return "qel.graphics.billboard"; }
    std::string_view GetDataStoreID() const override { return "world"; }
    void Fields(Billboard& billboard, Record& record);
};

/// Camera, lighting and fragment. The fragment is stored as an instance, with the values of its inputs.
class ViewSerializer : public SerializerOf<ViewSerializer, ViewManager> {
public:
    ViewSerializer() { mResourceTracking = false; }

    std::string_view GetSchemaPath() const override { return "qel.view"; }
    std::string_view GetDataStoreID() const override { return "view"; }
    void Fields(ViewManager& view, Record& record);
};

/// These, and the serializers of lights and shadowers.
void AddViewSerializers(SerializerFactory& factory);

} // namespace QEL::Serialization
