#pragma once

// Lights, environments and shadowers. Unlike most serializers, these fail on a value that is absent.

#include <qel/platform/devices/lighting/LightInstance.h>
#include <qel/serialization/Serializer.h>

namespace QEL::Serialization {

/// The object behind a container's link. No such child is `Done`, with null; a child that is no link fails.
ESerializerState DeserializeBaseLink(std::string_view name, IContainer* container, IBaseInterface*& object,
                                     SerializationContext& context);

/// The same, but it also fails when the object is no `T`.
template <class T>
ESerializerState DeserializeLink(std::string_view name, IContainer* container, T*& object,
                                 SerializationContext& context) {
    IBaseInterface* linked = nullptr;
    const ESerializerState state = DeserializeBaseLink(name, container, linked, context);
    object = InterfaceCast<T>(linked);
    return linked && !object ? ESerializerState::Failed : state;
}

/// The fragment and the values of its inputs. An archive can hold only an instance without a fragment.
class AFragmentInstanceBaseSerializer : public SerializerOf<AFragmentInstanceBaseSerializer, AFragmentInstanceBase> {
public:
    void Fields(AFragmentInstanceBase& instance, Record& record);

    /// Writes a link from the context's current container.
    static ESerializerState SerializeFragment(std::string_view name, AFragment* fragment,
                                              SerializationContext& context);
    static ESerializerState LoadFragment(std::string_view name, IContainer* container, AFragment*& fragment,
                                         SerializationContext& context);
};

class AFragmentInstanceSerializer
    : public SerializerOf<AFragmentInstanceSerializer, AFragmentInstance, AFragmentInstanceBaseSerializer> {
public:
    std::string_view GetSchemaPath() const override { return "qel.lighting"; }
    std::string_view GetDataStoreID() const override { return "lighting"; }
    void Fields(AFragmentInstance& instance, Record& record);

    /// Asked by the host for a container that was read before, it gives that instance the stored values again.
    ESerializerState DeSerialize(IContainer* container, SerializationContext& context) override;
};

class EnvironmentInstanceSerializer
    : public SerializerOf<EnvironmentInstanceSerializer, EnvironmentInstance, AFragmentInstanceSerializer> {
public:
    void Fields(EnvironmentInstance& environment, Record& record);
};

/// A bound parameter is stored by name, and found again only among the inputs of the light's fragment.
class LightInstanceSerializer
    : public SerializerOf<LightInstanceSerializer, LightInstance, EnvironmentInstanceSerializer> {
public:
    void Fields(LightInstance& light, Record& record);

protected:
    AutoPtr<ARefCounted> NewResourceInstance(Record&) override { return Make<LightInstance>(ELightType::Ambient); }
};

class AShadowerSerializer : public SerializerOf<AShadowerSerializer, AShadower, AFragmentInstanceSerializer> {
public:
    void Fields(AShadower& shadower, Record& record);
};

class ShadowMapShadowerSerializer
    : public SerializerOf<ShadowMapShadowerSerializer, ShadowMapShadower, AShadowerSerializer> {
public:
    void Fields(ShadowMapShadower& shadower, Record& record);
};

} // namespace QEL::Serialization
