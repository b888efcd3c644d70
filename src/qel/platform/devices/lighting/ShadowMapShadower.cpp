/*
 * Builds the shadowers that lights refer to, and the prototype fragment that marks a shadower's
 * map as a cube. SceneLighting looks for that fragment's "lightPosition" and "range" among a
 * shadower's parameters: with both it reads distances from a point, otherwise it uses
 * `ShadowMapTransform`.
 */
#include <qel/platform/devices/lighting/ShadowMapShadower.h>

#include <qel/platform/devices/fragments/AFragment.h>
#include <qel/platform/devices/fragments/FragmentPrototypes.h>
#include <qel/platform/devices/textures/TextureInstance.h>

namespace QEL::Devices {
namespace {

/// Describes a cube shadow map. It has no code of its own: qel/Lighting.fxh does the look-up for every lit effect.
class OmniShadowerFragment : public AFragment {
public:
    OmniShadowerFragment() : AFragment(EFragmentType::Shade) {
        Name("shadowerOmni"_id);
        AddInput("shadowSamp"_id, EParameterType::Sampler);
        AddInput("shadowMapSize"_id, EParameterType::Int);
        AddInput("lightPosition"_id, EParameterType::Float3);
        // Near 0 and far 1. The two must differ, because SceneLighting drops the shadow of a light
        // whose near equals its far.
        AddInput("range"_id, EParameterType::Float2)->AsFloat2({0, 1});
    }

    const UString* SuperClass() const override { return "Shadower"_id; }
    AutoPtr<ARefCounted> CloneObject() const override { return new OmniShadowerFragment(*this); }
};

} // namespace

void RegisterShadowerFragments() {
    RegisterUntilShutdown(Make<OmniShadowerFragment>());
}

AShadower::AShadower() = default;

AShadower::~AShadower() = default;

void AShadower::CreateShadowShader(AFragment* fragment) {
    Edit(mCreateShadowShader, fragment);
}

ShadowMapShadower::ShadowMapShadower(AFragment* fragment) {
    Fragment(fragment);
}

// Defined here, where TextureInstance is a complete type; the header only declares it.
ShadowMapShadower::~ShadowMapShadower() = default;

void ShadowMapShadower::ShadowMap(TextureInstance* map) {
    Edit(mShadowMap, map);
}

} // namespace QEL::Devices
