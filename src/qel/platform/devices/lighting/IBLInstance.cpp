/*
 * Builds the fragments that describe surroundings and keeps an instance's reflection and ambient
 * fragments. The input names and map types set up here must agree with those that
 * EnvironmentLighting.cpp looks up: a volume for reflections, a flat texture for ambient light.
 */
#include <qel/platform/devices/lighting/IBLInstance.h>

#include <qel/platform/devices/fragments/AFragment.h>
#include <qel/platform/devices/fragments/FragmentPrototypes.h>
#include <qel/platform/devices/textures/TextureInstance.h>

namespace QEL::Devices {
namespace {

/// Describes a map of the surroundings. It has no code of its own: qel/Lighting.fxh does the look-ups.
class EnvironmentFragment : public AFragment {
public:
    explicit EnvironmentFragment(const UString* name) : AFragment(EFragmentType::Shade) { Name(name); }

    const UString* SuperClass() const override { return "Environment"_id; }
    AutoPtr<ARefCounted> CloneObject() const override { return new EnvironmentFragment(*this); }
};

// The map starts without a texture, and a gain of 1 leaves its colours as they are.
AutoPtr<EnvironmentFragment> LatLongFragment(const UString* name, EParameterType mapType) {
    const auto fragment = Make<EnvironmentFragment>(name);
    fragment->AddInput("latLong"_id, mapType);
    fragment->AddInput("gain"_id, EParameterType::Float3)->AsFloat3({1, 1, 1});
    return fragment;
}

} // namespace

// The cube goes into the base class's fragment, not into the reflections or ambient one, which are
// the two that EnvironmentLighting packs.
IBLInstance::IBLInstance(TextureInstance* cube) {
    const auto environment = Make<EnvironmentFragment>("environmentCube"_id);
    environment->AddInput("cube"_id, EParameterType::TextureCube)->AsObject(cube);
    Fragment(environment.Get());
}

IBLInstance::~IBLInstance() = default;

void IBLInstance::Reflections(AFragment* fragment) {
    Edit(mReflections, fragment);
}

void IBLInstance::Ambient(AFragment* fragment) {
    Edit(mAmbient, fragment);
}

void RegisterEnvironmentFragments() {
    const auto reflections = LatLongFragment("environmentReflectionsLatLong"_id, EParameterType::Texture3);
    reflections->AddInput("glossSampler"_id, EParameterType::Sampler);
    // Only reflections have a range of shininess; this default packs as log2 values 0 and 8.
    reflections->AddInput("shininessRange"_id, EParameterType::Float2)->AsFloat2({1, 256});

    RegisterUntilShutdown(reflections);
    RegisterUntilShutdown(LatLongFragment("environmentAmbientLatLong"_id, EParameterType::Texture2));
}

} // namespace QEL::Devices
