#include <qel/serialization/lighting/ViewSerializers.h>

#include <qel/platform/objects/math/ALocale.h>
#include <qel/serialization/GeneralSerializer.h>
#include <qel/serialization/drivers/IDataDriver.h>
#include <qel/serialization/geometry/ShapeSerializers.h>
#include <qel/serialization/lighting/InstanceSerializers.h>

namespace QEL::Serialization {

namespace {

constexpr std::string_view kFragmentLink = "Fragment";

/// The link names the serializer of instances rather than the fragment's class, so that the same one reads it.
void SaveFragment(AFragment* fragment, Record& record) {
    SerializationContext& context = record.Context();
    record.Child(context.mRootContainer).Field(GeneralSerializer::kObjectSaved, fragment != nullptr);
    if (!fragment || !record.IsOk()) return;

    const SerializationContextStack restore(context);
    const UString* id = "FragmentInstanceSerializer"_id;
    Serializer* serializer = record.Driver().GetSerializerCache().GetSerializer(id);
    if (record.Check(serializer ? serializer->Serialize(fragment, context) : ESerializerState::Failed))
        GeneralSerializer::CreateLinkNode(kFragmentLink, record.Container(), context.mCurrentContainer, fragment,
                                          context, id);
}

/// An instance that cannot be read, such as a light whose shadower lacks its fragment, is left out and the others keep
/// their order. An archive cannot go on past it, since its later values would be read out of place.
void AddIfReadable(std::string_view name, GraphicScheme& scheme, Record& record) {
    IBaseInterface* object = nullptr;
    Serializer::DeserializeLinkContainer(object, record.Container(), name, record.Context());
    if (auto* instance = InterfaceCast<AFragmentInstance>(object)) scheme.AddInstance(instance);
}

void TransferScaleFactors(vec2f& factors, Record& record) {
    // Older packages have one factor for both axes.
    float factor = 0;
    if (record.IsReading() && !record.IsPositional() && record.Value("FixedScaleFactor", factor))
        factors = {factor, factor};
    else
        record.Value("FixedScaleFactors", factors);
}

/// A view that the host gave in double, and the origin of its eye's locale. A loading host that gives a locale strategy
/// gets that strategy's locale there; without one the view comes back in double without a locale.
void TransferExactView(ARenderCamera& camera, Record& record) {
    const mat4d* exact = record.IsWriting() ? camera.ExactViewMatrix() : nullptr;
    if (!record.Exchange("HasExactView", exact != nullptr)) return;

    mat4d view = exact ? *exact : mat4d();
    if (!record.Value("ExactViewMatrix", view)) return;
    const ALocale* locale = record.IsWriting() ? camera.ViewLocale() : nullptr;
    ALocale* loaded = nullptr;
    if (record.Exchange("HasViewLocale", locale != nullptr))
        if (const auto origin = record.Field("ViewLocaleOrigin", locale ? locale->Origin() : vec3d()))
            if (ALocaleStrategy* strategy = record.Driver().LocaleStrategy()) loaded = strategy->GetLocale(*origin);
    if (record.IsReading() && record.IsOk()) camera.ViewMatrix(view, loaded);
}

/// Stored only when off, so that a package of a scheme that culls is as it always was, and one without the value culls.
/// An archive's present form has no place for it, and adding one would change every archive.
void TransferLightCulling(GraphicScheme& scheme, Record& record) {
    if (record.IsPositional() || (record.IsWriting() && scheme.LightCullingEnabled())) return;
    if (const auto enabled = record.Field("LightCullingEnabled", false)) scheme.LightCullingEnabled(*enabled);
}

} // namespace

void LightingSerializer::Fields(GraphicScheme& scheme, Record& record) {
    const int count = record.Count("InstanceCount", scheme.Instances().size());
    for (int i = 0; i < count && record.IsOk(); ++i) {
        const std::string name = IndexedName("Instance::", i);
        if (record.IsReading() && !record.IsPositional()) {
            AddIfReadable(name, scheme, record);
            continue;
        }
        AFragmentInstance* current = record.IsWriting() ? scheme.Instances()[i].Get() : nullptr;
        if (const auto instance = record.Link(name, current)) scheme.AddInstance(instance.Get());
    }
    TransferLightCulling(scheme, record);
}

void CameraSerializer::Fields(ARenderCamera& camera, Record& record) {
    record.Value("ViewMatrix", camera.ViewMatrix()->Values());
    record.Value("ProjectionMatrix", camera.ProjectionMatrix()->Values());
    if (const auto distance = record.Field("TargetDistance", camera.TargetDistance())) camera.TargetDistance(*distance);
    if (record.Since(4)) TransferExactView(camera, record);
}

void BillboardSerializer::Fields(Billboard& billboard, Record& record) {
    record.Value("Alignment", billboard.Alignment);
    if (const auto axis = DirectionField("RotationAxis", billboard.RotationAxis, record))
        billboard.RotationAxis = *axis;
    record.Value("AnchorPosition", billboard.AnchorPosition);
    TransferScaleFactors(billboard.FixedScaleFactors, record);
    record.Value("FixedPositionFlag", billboard.FixedPositionFlag);
    record.Value("ScreenPosition", billboard.ScreenPosition);
    record.Value("LeftHanded", billboard.LeftHanded);
    if (record.Since(2)) record.Value("KeepNodeScale", billboard.KeepNodeScale);
}

void ViewSerializer::Fields(ViewManager& view, Record& record) {
    if (const auto camera = record.Link("Camera", view.Camera())) view.Camera(camera.Get());
    if (const auto lighting = record.Link("Lighting", view.Lighting())) view.Lighting(lighting.Get());

    if (record.IsWriting())
        SaveFragment(view.Fragment(), record);
    else
        view.Fragment(record.Link<AFragment>(kFragmentLink, nullptr).Get());
}

void AddViewSerializers(SerializerFactory& factory) {
    factory.Add<ViewSerializer, CameraSerializer, LightingSerializer, BillboardSerializer>();
    factory.Add<EnvironmentInstanceSerializer, LightInstanceSerializer, ShadowMapShadowerSerializer>();
}

} // namespace QEL::Serialization
