/*
 * Renders a glossy and a diffuse map from the cube of an instance's environment, and hangs them
 * into two fragments that become its reflections and ambient light. All fragments are fetched and
 * checked first, then the generator's inputs are set and it runs in a frame of its own, and its
 * outputs are read after that. The instance is written last, so every earlier exit leaves it
 * alone.
 */
#include <qel/utilities/lighting/IBLMaps.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/ScopedDeviceState.h>
#include <qel/scripting/ScriptInterpreter.h>
#include <qel/utilities/graphs/ScriptFragmentHelper.h>

#include <algorithm>
#include <cmath>

namespace QEL::Utilities {
namespace {

/// The fragment of that name, which may be a host's; null unless it has all these inputs.
AutoPtr<AFragment> FragmentWith(const UString* name, std::initializer_list<const UString*> inputs) {
    const auto fragment = ScriptFragmentHelper::AcquireFragment(name);
    const auto has = [&fragment](const UString* input) { return fragment->Input(input) != nullptr; };
    // The null test comes first, since the lambda dereferences the fragment. Callers may then use
    // the listed inputs unchecked.
    return fragment && std::ranges::all_of(inputs, has) ? fragment : nullptr;
}

TextureInstance* TextureIn(const AParameter* parameter) {
    return parameter ? parameter->AsObject<TextureInstance>() : nullptr;
}

/// On a counted copy of the context: the interpreter holds a reference to its context, and the host's may be one of its
/// own scope, which the last reference would delete.
bool RunInFrame(const ADrawContext& context, AFragment& fragment) {
    const auto copy = Make<ADrawContext>(context);
    ScriptInterpreter interpreter(copy.Get());
    AVirtualDevice& device = interpreter.VirtualDevice();

    device.BeginFrame();
    // Guards unwind in reverse order, so the drawing ends before the frame does, also when
    // rendering fails.
    const ScopeGuard endFrame([&device] { device.EndFrame(); });
    const ScopedDraw drawing(device);
    return interpreter.RenderFragment(&fragment);
}

// False for a null map, which is how a generator output that is missing or holds no texture is
// noticed.
bool ShowMap(AFragment& fragment, TextureInstance* map) {
    fragment.Input("latLong"_id)->AsObject(map);
    fragment.Input("gain"_id)->AsFloat3({1, 1, 1});
    return map != nullptr;
}

} // namespace

bool GenerateIBLMapsFromShininess(ADrawContext& context, IBLInstance& instance, float minShininess, float maxShininess,
                                  int shininessCount, IBLImageGeneratorFragment::EDimensions dimension, bool useMRT) {
    // An unbounded exponent leaves maps that light every surface black.
    if (shininessCount < 2 || !(minShininess >= 1) || !std::isfinite(maxShininess) || !context.VirtualDevice() ||
        !instance.Environment())
        return false;

    TextureInstance* cube = TextureIn(instance.Environment()->FindInputFromName("cube"_id));
    const auto generator =
        FragmentWith("IBLImageGeneratorFragment"_id, {"Cube"_id, "MinShininess"_id, "MaxShininess"_id,
                                                      "ShininessCount"_id, "Dimension"_id, "UseMRT"_id});
    const auto reflections =
        FragmentWith("environmentReflectionsLatLong"_id, {"latLong"_id, "glossSampler"_id, "gain"_id});
    const auto ambient = FragmentWith("environmentAmbientLatLong"_id, {"latLong"_id, "gain"_id});
    if (!cube || !generator || !reflections || !ambient) return false;

    generator->Input("Cube"_id)->AsObject(cube);
    generator->Input("MinShininess"_id)->AsFloat(minShininess);
    generator->Input("MaxShininess"_id)->AsFloat(maxShininess);
    generator->Input("ShininessCount"_id)->AsInt(shininessCount);
    generator->Input("Dimension"_id)->AsInt(static_cast<int>(dimension));
    generator->Input("UseMRT"_id)->AsBool(useMRT);
    if (!RunInFrame(context, *generator)) return false;

    TextureInstance* glossy = TextureIn(generator->Output("GlossyVolumeMap"_id));
    // The glossy map is tested here before its sampler state is read below.
    if (!ShowMap(*reflections, glossy) || !ShowMap(*ambient, TextureIn(generator->Output("DiffuseMap"_id))))
        return false;
    reflections->Input("glossSampler"_id)->AsObject(glossy->SamplerState());
    // Optional: this input is not among those asked of the fragment above, so one without it still
    // works.
    if (InParameter* range = reflections->Input("shininessRange"_id)) range->AsFloat2({minShininess, maxShininess});

    instance.Reflections(reflections.Get());
    instance.Ambient(ambient.Get());
    return true;
}

bool GenerateIBLMaps(ADrawContext& context, IBLInstance& instance, int shininessCount,
                     IBLImageGeneratorFragment::EDimensions dimension, bool useMRT) {
    return GenerateIBLMapsFromShininess(context, instance, 1, 256, shininessCount, dimension, useMRT);
}

} // namespace QEL::Utilities
