/*
 * Stores and restores fragment instances, environments, lights and shadowers, with the links
 * between them. Most plain values go through RequiredValue, which fails the record when one is
 * absent. Environments and lights read into local copies and change the object only if the record
 * is still sound, so a failed load does not leave those values half replaced. Parameters are
 * matched by name against the set that the instance itself holds, never taken over as objects.
 */
#include <qel/serialization/lighting/InstanceSerializers.h>

#include <qel/platform/devices/fragments/AFragment.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/serialization/GeneralSerializer.h>
#include <qel/serialization/drivers/IDataDriver.h>

namespace QEL::Serialization {

namespace {

// Does not stop the caller: the later values are still gone through, and callers that must not
// apply a partial result check IsOk themselves.
template <class T>
void RequiredValue(std::string_view name, T& value, Record& record) {
    if (!record.Value(name, value)) record.Fail("the value \"" + std::string(name) + "\" is missing");
}

/// As "<stem>Value" and "<stem>Param".
template <class T>
void TransferBound(const std::string& stem, BoundValue<T>& bound, AParameterSet* parameters, Record& record) {
    // An unbound value has no name to store. On reading, an empty name or a missing parameter set
    // leaves it unbound, and only the plain value counts.
    const UString* name = bound.mParameter ? bound.mParameter->Name() : nullptr;
    RequiredValue(stem + "Value", bound.mValue, record);
    RequiredValue(stem + "Param", name, record);
    if (record.IsReading()) bound.mParameter = parameters && !TextOf(name).empty() ? (*parameters)[name] : nullptr;
}

} // namespace

ESerializerState DeserializeBaseLink(std::string_view name, IContainer* container, IBaseInterface*& object,
                                     SerializationContext& context) {
    // Cleared before the early returns, so that DeserializeLink sees null rather than a stale
    // pointer. A null container counts as one without the child.
    object = nullptr;
    IContainer* link = container ? container->FindChild(name) : nullptr;
    if (!link) return ESerializerState::Done;
    if (link->Kind() != EContainerKind::Link) return ESerializerState::Failed;
    return GeneralSerializer::DeserializeLinkContainer(object, container, link, context);
}

ESerializerState AFragmentInstanceBaseSerializer::SerializeFragment(std::string_view name, AFragment* fragment,
                                                                    SerializationContext& context) {
    return GeneralSerializer::SerializeLink(context.mCurrentContainer, name, fragment, context);
}

ESerializerState AFragmentInstanceBaseSerializer::LoadFragment(std::string_view name, IContainer* container,
                                                               AFragment*& fragment, SerializationContext& context) {
    // A link to an object that is no AFragment gives Failed and a null fragment.
    return DeserializeLink(name, container, fragment, context);
}

void AFragmentInstanceBaseSerializer::Fields(AFragmentInstanceBase& instance, Record& record) {
    if (const auto fragment = record.Link("Fragments", instance.Fragment())) instance.Fragment(fragment.Get());

    // Asked for only after the fragment has been set, since the inputs belong to the fragment.
    // Without a set, nothing is linked in either direction.
    AParameterSet* inputs = instance.Parameters();
    const auto stored = inputs ? record.Link("Inputs", inputs) : nullptr;
    if (!stored) return;

    // Values are copied into the instance's own parameters, so pointers to these stay good. With A
    // and B stored and inputs B and C, B is copied, A is skipped and C keeps its value.
    for (const AutoPtr<AParameter>& parameter : *stored)
        if (AParameter* input = (*inputs)[parameter->Name()]) input->CopyValue(*parameter);
}

void AFragmentInstanceSerializer::Fields(AFragmentInstance& instance, Record& record) {
    const UString* name = instance.TargetParameterName();
    // The spelling with a small "n" is the stored name; with another one, the value would not be
    // found in existing files and the record would fail.
    RequiredValue("TargetParamname", name, record);
    if (record.IsReading()) instance.TargetParameterName(TextOf(name).empty() ? nullptr : name);
}

ESerializerState AFragmentInstanceSerializer::DeSerialize(IContainer* container, SerializationContext& context) {
    const ESerializerState state = Serializer::DeSerialize(container, context);
    // Only a request from the outermost level goes on. A nested one needs just the instance, not
    // its values again.
    if (state != ESerializerState::AlreadyDone || !container || context.mDriver->Nesting() > 0) return state;

    // A named local, so that it lasts until the transfer is over and the state has been taken.
    const IDataDriver::NestedObject nested(*context.mDriver, context.mCurrentObject);
    Record record(context, container);
    // Fills the instance that exists already, so those who hold it see the restored values.
    Transfer(*context.mCurrentObject, record);
    return record.State();
}

void EnvironmentInstanceSerializer::Fields(EnvironmentInstance& environment, Record& record) {
    bool isEnabled = environment.LightEnabled();
    bool isPhysical = environment.IsPhysicalLight();
    mat4f transform = environment.LightWorldTransform();
    RequiredValue("LightEnabled", isEnabled, record);
    RequiredValue("IsPhysicalLight", isPhysical, record);
    RequiredValue("LightWorldTransform", transform, record);
    // All three or none: if only the transform is missing, the two flags that were read are
    // dropped as well.
    if (record.IsWriting() || !record.IsOk()) return;

    environment.LightEnabled(isEnabled);
    environment.IsPhysicalLight(isPhysical);
    environment.LightWorldTransform(transform);
}

void LightInstanceSerializer::Fields(LightInstance& light, Record& record) {
    if (const auto shadower = record.Link("Shadower", light.Shadower())) light.Shadower(shadower.Get());

    // The kind of shadow map that a light takes goes with its type.
    LightDescription description = light.Description();
    // Unlike the values below, the type may be absent, and the light then keeps its own. When a
    // loaded light, made as Ambient, finds another type stored, it starts from the description of
    // a fresh light of that type, and the stored values are laid over it.
    const auto type = record.Field("Type", description.mType);
    if (type && *type != description.mType) description = Make<LightInstance>(*type)->Description();

    AParameterSet* parameters = light.Parameters();
    TransferBound("Color", description.mColor, parameters, record);
    // The ambient color has no parameter to be bound to, so there is no name beside it.
    RequiredValue("AmbientColorValue", description.mAmbientColor, record);
    TransferBound("SpecularColor", description.mSpecularColor, parameters, record);
    TransferBound("Position", description.mPosition, parameters, record);
    TransferBound("Direction", description.mDirection, parameters, record);
    TransferBound("SpotlightCosCone", description.mSpotlightCosCone, parameters, record);
    TransferBound("Attenuation", description.mAttenuation, parameters, record);
    TransferBound("Range", description.mRange, parameters, record);
    // If, say, the range is missing, the light keeps its whole former description, type included.
    // A shadower that was read has been set by then.
    if (record.IsReading() && record.IsOk()) light.EditDescription() = std::move(description);
}

void AShadowerSerializer::Fields(AShadower& shadower, Record& record) {
    if (const auto fragment = record.Link("CreateShadowShader", shadower.CreateShadowShader()))
        shadower.CreateShadowShader(fragment.Get());
}

void ShadowMapShadowerSerializer::Fields(ShadowMapShadower& shadower, Record& record) {
    if (const auto map = record.Link("ShadowMap", shadower.ShadowMap())) shadower.ShadowMap(map.Get());
    // Read with Field, not RequiredValue, so an absent transform leaves the shadower's own in
    // place without failing the record.
    if (const auto transform = record.Field("ShadowMapTransform", shadower.ShadowMapTransform()))
        shadower.ShadowMapTransform(*transform);
}

} // namespace QEL::Serialization
