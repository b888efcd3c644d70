/*
 * Fills the class factory with the built-in shade fragments and with four graphs assembled from
 * them. The fragments are read from embedded XML first, because the graphs are put together from
 * instances that the factory creates by name. A helper that cannot create or connect its parts
 * returns null, which the next one passes on until RegisterShader leaves that shader out.
 */
#include <qel/platform/devices/fragments/shading/FragmentCompiler.h>

#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/devices/fragments/FragmentPrototypes.h>
#include <qel/platform/devices/fragments/shading/ShadeFragment.h>
#include <qel/platform/devices/system/EmbeddedFiles.h>
#include <qel/platform/objects/system/ObjModel.h>

namespace QEL::Devices {
namespace {

/// Null if a host has put something else under the name.
AutoPtr<AFragment> Create(const UString* name) {
    return ObjModel::Factory().Create<ShadeFragment>(name);
}

AutoPtr<AFragment> LitByDistantLight(const UString* material) {
    // The surface alone is returned; the light is reached through its "light0" input.
    const auto light = Create("distantLight"_id);
    const auto surface = Create(material);
    return light && surface && FragmentGraph::Connect(light->Output(0), surface->Input("light0"_id)) ? surface
                                                                                                     : nullptr;
}

/// From the upper left, with inputs of its own.
AutoPtr<AFragment> WithFillLight(const AutoPtr<AFragment>& surface) {
    const auto light = Create("distantLight"_id);
    InParameter* direction = light ? light->Input("lightDirection"_id) : nullptr;
    InParameter* color = light ? light->Input("lightColor"_id) : nullptr;
    if (!surface || !direction || !color) return nullptr;

    light->Name("fillLight"_id);
    direction->AsFloat3({1, -1, 0.5f});
    // Both lights are made from "distantLight", so their inputs have the same names; the unique
    // flag gives this one a direction and a grey of its own.
    direction->IsUnique(true);
    color->AsFloat3({0.4f, 0.4f, 0.4f});
    color->IsUnique(true);
    return FragmentGraph::Connect(light->Output(0), surface->Input("light1"_id)) ? surface : nullptr;
}

void RegisterShader(const UString* name, const AutoPtr<AFragment>& surface, const UString* output = "color"_id) {
    const auto graph = Make<FragmentGraph>();
    graph->Name(name);
    graph->AddKeyword("fullShader"_id);
    if (surface && graph->AddGraph(surface->Output(output))) RegisterUntilShutdown(graph);
}

} // namespace

void CreateBaseShaderFragments() {
    for (const EmbeddedFile& file : ListEmbeddedFiles("fragments/shade/")) {
        const auto fragment = Make<ShadeFragment>();
        // A text that cannot be read is skipped, and the others are still registered.
        if (fragment->FromXML(KStringA(file.mContents))) RegisterUntilShutdown(fragment);
    }

    RegisterShader("blinnDistantLight"_id, LitByDistantLight("blinn"_id));
    RegisterShader("ashikhminIsoDistantLight"_id, LitByDistantLight("ashikhminIso"_id));
    // The same surface as in the line above, but the graph is built from its "highlight" output
    // instead of "color".
    RegisterShader("ashikhminIsoSpecOnlyDistantLight"_id, LitByDistantLight("ashikhminIso"_id), "highlight"_id);
    RegisterShader("cook2LightTest"_id, WithFillLight(LitByDistantLight("cook"_id)));
}

} // namespace QEL::Devices
