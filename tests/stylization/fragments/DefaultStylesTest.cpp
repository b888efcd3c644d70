/*
 * Checks what start-up leaves in the object factory for stylization and what the default graphs
 * are made of. Fragments are created by name and compared with a table that also says which of
 * them have a cacheable variant; default graphs are fetched through DefaultGraph and checked for
 * size, cacheability, keyword and a run that yields items. The factory is reached through a static
 * call and is shared, so the test that takes an object out puts the same one back at its end.
 */
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/startup/Prototypes.h>
#include <qel/stylization/fragments/SpaceFragments.h>
#include <support/Meshes.h>
#include <support/StyleRun.h>
#include <support/WorldTest.h>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using testing::ElementsAre;

class Defaults : public WorldTest {
protected:
    /// How many items a graph makes of a quad and a line.
    std::size_t ItemsThrough(const AutoPtr<StyleGraph>& graph) {
        // The quad comes from the node and the line is handed in as a further item, so one run
        // holds both triangles and a line strip.
        const auto line = MeshOf(EPrimitiveType::LineStrip, {{0, 0, 0}, {20, 9, 0}});
        return Stylize(Context(), NodeOf(QuadMesh({-9, -9}, {9, 9}), Solid(kRed)), graph,
                       {Make<RenderItem>(line.Get(), Solid(kRed).Get())})
            .size();
    }
};

TEST_F(Defaults, StartUpRegistersEveryFragmentButNoGraph) {
    // The flag says whether "Cacheable" plus the name creates a fragment whose first output is
    // cacheable. For JitterFragment it is false, for WiggleFragment true.
    const std::pair<std::string, bool> fragments[] = {{"ToStylizationDataTypeFragment", false},
                                                      {"SymbolizationFragment", false},
                                                      {"LinePatternFragment", false},
                                                      {"LineWeightFragment", false},
                                                      {"ModelToScreenLineFragment", true},
                                                      {"ScreenToModelLineFragment", true},
                                                      {"JitterFragment", false},
                                                      {"LineExtensionFragment", false},
                                                      {"WiggleFragment", true},
                                                      {"GetEdgeFragment", true},
                                                      {"SausageFragment", true},
                                                      {"OvershootFragment", true},
                                                      {"SilhouetteFilterFragment", true},
                                                      {"SilhouetteDataFragment", true},
                                                      {"QEL.Graphics.ClippingGeometryFragment", true}};
    for (const auto& [name, hasVariant] : fragments) {
        // A variant that does not exist and one whose output is not cacheable both count as false
        // here.
        const auto variant = ObjModel::Factory().Create<StyleFragment>(InternA("Cacheable" + name));
        EXPECT_EQ(variant && variant->Output(0)->IsCacheable(), hasVariant) << name;

        const auto fragment = ObjModel::Factory().Create<StyleFragment>(InternA(name));
        ASSERT_TRUE(fragment) << name;
        EXPECT_EQ(fragment->ClassName(), InternA(name));
    }
    EXPECT_FALSE(ObjModel::Factory().Contains(StyleGraphs::Symbolize()));

    // A second start looks for the first fragment only.
    const auto jitter = ObjModel::Factory().Find("JitterFragment"_id);
    // JitterFragment is not the fragment that a second start looks for, so its absence goes
    // unnoticed and nothing is registered again. If InitStyleFragments filled the factory anew,
    // the name would be back.
    ObjModel::Factory().RemoveObject("JitterFragment"_id);
    DefaultStyles::InitStyleFragments();
    // A null fragment has to be accepted without a crash.
    DefaultStyles::AddCachableFragment(nullptr);
    EXPECT_FALSE(ObjModel::Factory().Contains("JitterFragment"_id));
    // The object found earlier goes back, not a new one, so that whoever asks the factory next
    // finds it as start-up left it.
    ObjModel::Factory().AddObject("JitterFragment"_id, jitter);
}

TEST_F(Defaults, TwoCopiesOfAFragmentInOneGraphKeepTheirResultsApart) {
    const auto graph = DefaultGraph("JitterSymbolGraph");
    std::vector<std::pair<const UString*, const UString*>> toScreen;
    // Gathers, in graph order, the internal name of each such fragment and the name of its first
    // output, under which results are filed in the cache.
    for (const auto& member : graph->GetFragments())
        if (const auto* fragment = InterfaceCast<ModelToScreenLineFragment>(member.Get()))
            toScreen.emplace_back(fragment->InternalName(), fragment->Output(0)->AsStringList()[0]);

    // Both copies keep the same internal name; the output of the second gets a 1 after the
    // fragment's name. Without that, the second copy's results would land under the key of the
    // first. The names are interned, so comparing pointers is enough.
    const UString* kept = "CacheableModelToScreenLineFragment"_id;
    EXPECT_THAT(toScreen,
                ElementsAre(std::pair(kept, "CacheableModelToScreenLineFragment.ModelToScreenLineFragment"_id),
                            std::pair(kept, "CacheableModelToScreenLineFragment1.ModelToScreenLineFragment"_id)));
}

TEST_F(Defaults, TheStrokesOfEdgesTakeThemForPixels) {
    const auto graph = DefaultGraph("EdgeStrokeGraph");
    // HasValue is checked as well as the value, because an input that was left unset is not the
    // same as one set to false.
    const InParameter* isNormalized = graph->Input("SausageFragment_isNDCPoint"_id);
    ASSERT_TRUE(isNormalized);
    EXPECT_TRUE(isNormalized->HasValue());
    EXPECT_FALSE(isNormalized->AsBool());
}

TEST_F(Defaults, EveryGraphClonesAndRuns) {
    // Name, number of fragments, and whether the root output is cacheable. JitterSymbolGraph, for
    // example, has 7 fragments and a result that must not be cached. A change to a graph's make-up
    // has to be repeated here.
    const std::tuple<const char*, std::size_t, bool> graphs[] = {{"Symbolize", 4, true},
                                                                 {"ScreenSymbolizationGraph", 4, true},
                                                                 {"ModelSymbolizationGraph", 3, true},
                                                                 {"SymbolPatternGraph", 5, true},
                                                                 {"JitterGraph", 4, false},
                                                                 {"JitterSymbolGraph", 7, false},
                                                                 {"LineExtensionGraph", 4, false},
                                                                 {"JitterLineExtensionGraph", 5, false},
                                                                 {"LineExtensionSymbolGraph", 7, false},
                                                                 {"WiggleGraph", 4, false},
                                                                 {"WiggleSymbolGraph", 7, false},
                                                                 {"GetEdgeGraph", 1, false},
                                                                 {"EdgeSymbolGraph", 5, false},
                                                                 {"EdgeStrokeGraph", 3, false},
                                                                 {"StrokeGraph", 2, false},
                                                                 {"ExactSilhouetteGraph", 2, false},
                                                                 {"ClippingGeometryGraph", 1, true}};
    for (const auto& [name, members, isCacheable] : graphs) {
        const auto graph = DefaultGraph(name);
        ASSERT_TRUE(graph) << name;
        EXPECT_EQ(graph->GetFragments().size(), members) << name;
        EXPECT_EQ(graph->RootOutput()->IsCacheable(), isCacheable) << name;
        EXPECT_TRUE(graph->ContainsKeyword(StyleGraphs::SuperClassID())) << name;
        EXPECT_GT(ItemsThrough(graph), 0u) << name;
    }
}

TEST_F(Defaults, AHostsGraphKeepsItsName) {
    // An empty graph takes the name before the default one is asked for. DefaultGraph must hand
    // back that graph; its own JitterGraph would have 4 fragments.
    AddFactoryObject(StyleGraphs::JitterGraph(), Make<StyleGraph>());
    EXPECT_TRUE(DefaultGraph("JitterGraph")->GetFragments().empty());
}

} // namespace
} // namespace QEL::Testing
