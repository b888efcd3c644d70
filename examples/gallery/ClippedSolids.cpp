// Solids cut to a prism, with their creases, the rims that the cut leaves, and their exact silhouettes. In front, one
// cylinder through each of the default graphs that take edges.

#include "Gallery.h"
#include "Host.h"

#include <qel/edges/GetEdgeFragment.h>
#include <qel/edges/SilhouetteFragments.h>
#include <qel/edges/clipping/ClippingGeometryFragment.h>
#include <qel/nodes/solids/BoxNode.h>
#include <qel/nodes/solids/RoundNodes.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/objects/models/curves/Polyline.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/stages/scene/Draw3dStage.h>
#include <qel/startup/DefaultStyles.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/stylization/styles/LineStroke.h>
#include <qel/stylization/styles/LineStyleCache.h>
#include <qel/toolkit/worlds/BSPWorld.h>

namespace {

using namespace Gallery;

// Makes a fragment that is fed by the first output of `source`. Because it returns the new
// fragment, calls can be nested to build a chain, which then reads from the inside out.
template <class Fragment>
AutoPtr<Fragment> After(const AutoPtr<StyleFragment>& source) {
    const auto fragment = Make<Fragment>();
    FragmentGraph::Connect(source->Output(0), fragment->Input(0));
    return fragment;
}

/// Three outputs over one cut: the faces, their feature edges and their silhouettes.
AutoPtr<StyleGraph> CutawayStyle() {
    // The upper side is level at 2.3 between x = -3.4 and 3.4 and falls to 1.2 on the right and
    // 0.9 on the left. At the centre of the sphere, x = -4.6, it lies at about 1.83, so the
    // sphere, which reaches up to 2.4, loses its top.
    const auto outline = Make<ClipPolyline<float>>(
        ListOfPoints3D<float>{{-7, -1, 0}, {7, -1, 0}, {7, 1.2f, 0}, {3.4f, 2.3f, 0}, {-3.4f, 2.3f, 0}, {-7, 0.9f, 0}});
    // The three outputs all start from this one fragment, so a change to the outline moves the
    // faces, the edges and the silhouettes together.
    const auto cut = Make<ClippingGeometryFragment>();
    cut->Input("polyline"_id)->AsObject(outline.Get());

    const auto edges = After<GetEdgeFragment>(cut);
    // Contours are left out here, as the branch below supplies the silhouettes.
    edges->Input("getContours"_id)->AsBool(false);
    // The data fragment takes the cut, and the filter takes the data.
    const auto silhouettes = After<SilhouetteFilterFragment>(After<SilhouetteDataFragment>(cut));

    const auto graph = Make<StyleGraph>();
    for (OutParameter* output : {cut->Output(0), edges->Output(0), silhouettes->Output(0)})
        graph->AddGraph(output);
    // Called once the three outputs are in, so that it works on the complete graph.
    StyleFragment::BuildCacheDependency(*graph);
    return graph;
}

// Makes a node in double precision for a curved model. The caller names only the node template,
// and the model's type is deduced. The sampling counts are set on the model that was passed in,
// before the node is made from it.
template <template <class> class Node, class Model>
AutoPtr<APrimitiveNode> Smooth(const AutoPtr<Model>& model) {
    constexpr int kSamples = 64;
    model->SamplingCountU(kSamples);
    model->SamplingCountV(kSamples);
    return Make<Node<double>>(model);
}

void AddWireCylinders(const Host& host, IWorld& world) {
    // Has to come before the loop, which asks the factory for the default graphs by name.
    InitStyleGraphs();
    const auto stroke = Make<LineStroke>();
    stroke->LineWeightInDeviceUnits(2);

    // The four cylinders stand at x = -3.6, -1.2, 1.2 and 3.6, in front of the solids. Another
    // graph in the list needs a new start to keep the row centred.
    vec3d foot(-3.6, 0, -4);
    for (const UString* name : {StyleGraphs::GetEdgeGraph(), StyleGraphs::EdgeSymbolGraph(),
                                StyleGraphs::EdgeStrokeGraph(), StyleGraphs::ExactSilhouetteGraph()}) {
        const auto graph = ObjModel::Factory().Create<StyleGraph>(name);
        // A graph without a line style input keeps its own look. One that has it must have the
        // stroke input too, because that is used without a test.
        if (InParameter* style = graph->Input(StyleParameters::LineStyle())) {
            style->AsObject(LineStyleCache::Current()->Acquire(L":/symbols/Dashed.xml", 0.04, 0.04,
                                                               ESymbolWrapMode::AsDefined, false, false));
            graph->Input(StyleParameters::LineStroke())->AsObject(stroke);
        }

        const auto cylinder = Smooth<CylinderNode>(Make<Cylinder<double>>(0.6, 1.0, vec3d(0, 1, 0), foot));
        cylinder->EffectInst(host.Material({1, 1, 1, 1}).Get());
        cylinder->AttachedStyleGraph(graph.Get());
        world.Add(cylinder.Get());
        foot.x += 2.4;
    }
}

bool Draw(const std::string& stem) {
    const Host host;
    if (!host) return false;

    const vec3d up(0, 1, 0);
    // The first and third axes are at right angles, since 2 * -1 + 1 * 2 = 0. They turn the box
    // about the vertical by some 27 degrees, so that two of its sides show.
    const Box<double>::AxisArray turned{{{2, 0, 1}, up, {-1, 0, 2}}};
    const AutoPtr<APrimitiveNode> solids[] = {
        Smooth<SphereNode>(Make<Sphere<double>>(vec3d(-4.6, 1.1, 0), 1.3)),
        Smooth<TorusNode>(Make<Torus<double>>(vec3d(-1.5, 1.4, 0), 1.1, 0.45, vec3d(0.3, 0.3, -1))),
        Smooth<ConeNode>(Make<Cone<double>>(1.3, 4.0, up, vec3d(1.6, 0, 0))),
        Make<BoxNode<double>>(Make<Box<double>>(vec3d(4.6, 1.1, 0), turned, vec3d(1.9, 2.2, 1.9)))};

    // One graph serves all four solids, whereas each wire cylinder gets its own. The ground has no
    // style attached and stays uncut.
    const auto style = CutawayStyle();
    const auto world = Make<BSPWorld>();
    world->Add(host.Block({0, -1.5f, 0}, {120, 1, 120}, {0.04f, 0.04f, 0.06f, 1}).Get());
    for (const AutoPtr<APrimitiveNode>& solid : solids) {
        solid->EffectInst(host.Material({0.3f, 0.32f, 0.45f, 1}, 0.3f).Get());
        solid->AttachedStyleGraph(style.Get());
        world->Add(solid.Get());
    }

    AddWireCylinders(host, *world);

    const auto stage = Make<Draw3dStage>(&host.Device());
    if (!stage->Initialize(true)) return false;
    stage->SetArgument("Lighting"_id, Daylight({0.5f, -1, 0.8f}));
    const auto camera = host.Camera({0, 6.5f, -12.5f}, {0, 0.3f, 0}, 0.55f);
    // A missing camera or a failed rendering ends the chain, so no picture is saved then.
    return camera && host.Render(stage, camera, world) && host.Save(stem);
}

const Scene kScene("clipped-solids", Draw);

} // namespace
