/*
 * Gathers a scheme's image-based light into two maps and five vectors. Of walks the instances in
 * order, Pack reads the inputs of the ambient and reflection fragments by name, and MapOf checks
 * each texture.
 */
#include <qel/platform/devices/lighting/EnvironmentLighting.h>

#include <qel/platform/devices/fragments/AFragment.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/lighting/IBLInstance.h>

namespace QEL::Devices {
namespace {

constexpr SamplerDesc kLatLongSampler{ETextureFilter::Bilinear, ETextureAddress::Wrap, ETextureAddress::Clamp,
                                      ETextureAddress::Clamp};

/// An input that is not there reads as one without a value.
const ParameterValue& InputOf(const AFragment* fragment, const UString* name) {
    // Static because a reference to it is returned.
    static const ParameterValue sNone;
    const AParameter* input = fragment ? fragment->FindInputFromName(name) : nullptr;
    return input ? input->Value() : sNone;
}

// Gives an empty map unless the texture is there and has the wanted type, so Has never reports a
// map of the wrong kind.
EnvironmentLighting::Map MapOf(const AFragment* fragment, EBitmapType type) {
    auto* texture = InputOf(fragment, "latLong"_id).AsObject<TextureInstance>();
    if (!texture || !texture->TheTexture() || texture->TheTexture()->BitmapType() != type) return {};

    const auto* sampler = InputOf(fragment, "glossSampler"_id).AsObject<ASamplerState>();
    return {texture, sampler ? sampler->Desc() : kLatLongSampler};
}

EnvironmentLighting Pack(const IBLInstance& instance) {
    const mat4f& placement = instance.LightWorldTransform();
    // At least 1, so the logarithms below are never negative: a range of (1, 256) packs as 0 and
    // 8. Normalizing the axes drops any scale in the placement.
    const vec2f shininess = Max(InputOf(instance.Reflections(), "shininessRange"_id).AsFloat2(), vec2f(1, 1));
    return {{MapOf(instance.Ambient(), EBitmapType::Texture2D), MapOf(instance.Reflections(), EBitmapType::Volume)},
            {vec4f(Normalized(placement.Axis(0)), 0), vec4f(Normalized(placement.Axis(1)), 0),
             vec4f(Normalized(placement.Axis(2)), 0),
             vec4f(InputOf(instance.Ambient(), "gain"_id).AsFloat3(), std::log2(shininess.x)),
             vec4f(InputOf(instance.Reflections(), "gain"_id).AsFloat3(), std::log2(shininess.y))}};
}

} // namespace

EnvironmentLighting EnvironmentLighting::Of(const GraphicScheme& scheme) {
    // Equal counts mean that every listed instance is a light, or that the scheme is empty, so the
    // search can be skipped.
    if (scheme.Instances().size() == scheme.Lights().size()) return {};

    for (const AutoPtr<AFragmentInstance>& instance : scheme.Instances()) {
        const auto* environment = InterfaceCast<IBLInstance>(instance.Get());
        if (!environment || !environment->LightEnabled()) continue;
        // An environment without a usable map does not end the search; a later one may still
        // shine.
        if (EnvironmentLighting packed = Pack(*environment); packed.Shines()) return packed;
    }
    return {};
}

} // namespace QEL::Devices
