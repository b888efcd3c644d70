/*
 * Makes an effect from a single output of a fragment. CompileShader has FragmentFor find or build
 * a graph with that output first, hands it to AFragmentEffect as the pixel, vertex or geometry
 * stage, and can then put the effect into the device's cache.
 */
#include <qel/platform/devices/fragments/shading/FragmentCompiler.h>

#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/devices/system/Sys.h>

namespace QEL::Devices {
namespace {

/// An effect keeps, and is saved with, a fragment whose first output is its result: the outermost graph that has
/// `output` first, or else a new one around it.
AutoPtr<AFragment> FragmentFor(OutParameter& output, const UString* name) {
    AFragment* outermost = output.Owner();
    while (outermost && outermost->Parent())
        outermost = outermost->Parent();
    // The output must be the first, because AFragmentEffect reads no other. One without an owner
    // also gets a new graph.
    if (outermost && outermost->Output(0) == &output && outermost->FragmentType() == EFragmentType::Graph)
        return outermost;

    auto graph = Make<FragmentGraph>();
    graph->Name(name);
    graph->AddGraph(&output);
    return graph;
}

} // namespace

AutoPtr<AFragmentEffect> FragmentCompiler::CompileShader(OutParameter* output, EShaderType stage, bool cache,
                                                         const UString* name) {
    if (!output || stage == EShaderType::Unknown) {
        Sys::Error(L"A shader needs an output and a stage.", TextOf(name));
        return nullptr;
    }

    const auto fragment = FragmentFor(*output, name);
    // Gives the fragment to the stage asked for and null to the others.
    const auto at = [&](EShaderType wanted) { return stage == wanted ? fragment.Get() : nullptr; };

    auto effect = Make<AFragmentEffect>(mDevice);
    effect->Name(name);
    if (!effect->Initialize(at(EShaderType::Pixel), nullptr, at(EShaderType::Vertex), at(EShaderType::Geometry)))
        return nullptr;

    // Done only after Initialize has succeeded, so a failed compilation leaves the cached effect
    // of that name in place.
    if (cache) {
        mDevice.Effects().Remove(name);
        mDevice.Effects().Add(effect.Get());
    }
    return effect;
}

} // namespace QEL::Devices
