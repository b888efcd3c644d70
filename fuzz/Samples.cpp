/*
 * Builds small scenes and fragments from the library's own classes and saves them as zip files,
 * and loads such a world again with one of its entries replaced. Worlds are saved and loaded under
 * the same scene name, kScene. An edit goes from the input through ResourceEdit into a rewritten
 * copy in the scratch folder, and a fresh manager loads that copy, so the sample itself stays as
 * it was.
 */
#include "Samples.h"

#include "FuzzSupport.h"

#include <qel/nodes/curves/CircleNodes.h>
#include <qel/nodes/curves/CurveNodes.h>
#include <qel/nodes/solids/RoundNodes.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/StockEffectNames.h>
#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/devices/images/ImageCodecs.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/meshes/StockMeshes.h>
#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/math/SharedMatrix.h>
#include <qel/scripting/ScriptFragment.h>
#include <qel/scripting/lua/LuaFragment.h>
#include <qel/serialization/fragments/FragmentManager.h>
#include <qel/serialization/scene/PersistentObjectManager.h>
#include <qel/toolkit/nodes/GeometryNode.h>
#include <qel/toolkit/nodes/GroupNode.h>
#include <qel/toolkit/worlds/BSPWorld.h>
#include <qel/toolkit/worlds/OrderedWorld.h>

#include <cmath>

namespace QEL::Fuzzing {

using namespace Graphics;
using namespace Devices;

namespace {

AutoPtr<GeometryNode> BoxAt(const vec3f& corner, EffectInstance* effect) {
    const auto node = Make<GeometryNode>();
    node->RenderItem(Make<RenderItem>(&StockMeshes::Shared().BoxFaces(), effect).Get());
    node->WorldMatrix(Make<SharedMatrix>(mat4f::Translation(corner)).Get());
    return node;
}

AutoPtr<ScriptFragment> Step(const char* name) {
    const auto step = Make<ScriptFragment>();
    step->Name(InternA(name));
    step->InternalName(InternA(name));
    step->AddStdTargetParameters();
    step->AddCommand(L"SetTarget", L"0", L"@final");
    step->AddCommand(L"Clear", L"1,1,1,1", L"1.0");
    return step;
}

} // namespace

bool SaveSampleWorld(std::wstring_view path, bool archive) {
    // One effect instance is shared by five boxes below, while the box at (5, 1, 0) has none, so
    // the saved world holds both an effect with several users and a mesh without an effect.
    const auto effect = NewEffectInstance(nullptr, StockEffectNames::BasicMaterial());
    PersistentObjectManager scene(nullptr);
    scene.World()->Add(BoxAt({0, 0, 0}, effect.Get()).Get());
    scene.World()->Add(Make<SphereNode<float>>(Make<Sphere<float>>(vec3f(-2, 1, 0), 1.5f)).Get());

    const auto group = Make<GroupNode>();
    group->World(Make<BSPWorld>().Get());
    group->AddChild(BoxAt({3, 0, 0}, effect.Get()).Get(), true);
    group->AddChild(BoxAt({5, 1, 0}, nullptr).Get(), true);
    scene.World()->Add(group.Get());

    // A group's ordered world keeps its shape, and its order, in both stores.
    const auto ordered = Make<GroupNode>();
    ordered->World(Make<OrderedWorld>(2, 2).Get());
    for (int i = 0; i < 3; ++i)
        ordered->AddChild(BoxAt({float(i), 4, 0}, effect.Get()).Get(), true);
    scene.World()->Add(ordered.Get());

    // Arcs whose angles are not finite are stored as they are, and draw nothing.
    const auto circle = Make<CircleArc<float>>();
    circle->Set(1, {}, {0, 0, 1}, 0, NAN, {1, 0, 0});
    scene.World()->Add(Make<CircleArcNode<float>>(circle).Get());
    scene.World()->Add(Make<EllipseArcNode<double>>(Make<EllipseArc<double>>(EllipseArcImp<double>{
                                                        {}, {1, 0, 0}, {0, 1, 0}, 2, 1, INFINITY, NAN}))
                           .Get());
    return scene.SaveWorld(KString(path).c_str(), archive, kScene);
}

bool SaveSampleLibrary(std::wstring_view path) {
    // The three files refer to each other by bare names: the effect includes the .fxh file and
    // names the .png file as its resource.
    WriteSample("fuzzGlow.fx", "#include \"fuzzGlow.fxh\"\nResourceName = \"fuzzWood.png\";\n"
                               "technique Main { pass P0 { VertexShader = compile glslv VS(); } }\n");
    WriteSample("fuzzGlow.fxh", "float4 Tint = {1, 0.5, 0.25, 1};\n");
    WriteSample("fuzzWood.png", EncodePNG(PixelImage(2, 2, 1, EFormat::B8G8R8A8)).value_or(""));
    // The fragment below names its files without a folder, so the sample folder becomes a search
    // path before those names are used.
    Sys::FileHandler().AddSearchPath(FromUTF8(SampleFolder()));

    const auto lua = Make<LuaFragment>();
    lua->Name("fuzzLua"_id);
    lua->AddStaticResource(ResourceType::Effect, "fuzzGlow.fx"_id);
    lua->AddStaticResource(ResourceType::Image, "fuzzWood.png"_id);

    const auto first = Step("fuzzFirst"), second = Step("fuzzSecond");
    FragmentGraph::Connect(first->Output(0), second->Input("final"_id));
    const auto graph = Make<FragmentGraph>();
    graph->Name("fuzzChain"_id);
    // Only the output of the second step is added; the first step belongs to the graph through its
    // connection to the second.
    graph->AddGraph(second->Output(0));

    FragmentManager manager(EOperation::Write, KString(path).c_str());
    return manager.SaveFragments(ListOfFragments{lua, Step("fuzzAlone"), graph});
}

std::wstring SamplePath(std::string_view name) {
    return FromUTF8(QEL_FUZZ_SAMPLES + std::string(name));
}

void LoadEditedWorld(std::string_view input, bool archive) {
    const std::wstring sample = SamplePath(archive ? kSampleArchive : kSamplePackage);
    ResourceEdit edit;
    const std::wstring edited = ScratchPath("edited.zip");
    // Input without a line break, or whose first line names no entry of the sample, ends here with
    // nothing loaded. A name with nothing after the break is still an edit, and makes the entry
    // empty. The views in the edit point into the input, so they are good only as long as it is.
    if (!ResourceEdit::Split(input, edit) || !RewriteEntry(sample, edit, edited)) return;

    PersistentObjectManager loader(nullptr);
    // The box is thrown away: asking for it puts the loaded world to use, which parsing alone does
    // not.
    if (loader.LoadWorld(edited.c_str(), archive, kScene) && loader.World()) loader.World()->WorldBox(0);
}

} // namespace QEL::Fuzzing
