/*
 * Fills the class factory with line-style fragments and with graphs made by chaining them.
 * InitStyleFragments registers the fragments, some a second time as a cacheable clone, and has to
 * run before graphs are built, because Wire looks its fragments up in the factory by name. Each
 * graph is a Recipe, a row of data that Build turns into a StyleGraph and registers under the
 * recipe's name. InitStyleGraphs builds the whole table, CreateGraph the row of one name. A recipe
 * whose fragment cannot be found is passed over without a report.
 */
#include <qel/startup/DefaultStyles.h>

#include <qel/edges/GetEdgeFragment.h>
#include <qel/edges/SilhouetteFragments.h>
#include <qel/edges/clipping/ClippingGeometryFragment.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/startup/Prototypes.h>
#include <qel/stylization/fragments/SausageFragment.h>
#include <qel/stylization/fragments/SketchFragments.h>
#include <qel/stylization/fragments/SpaceFragments.h>
#include <qel/stylization/fragments/SymbolFragments.h>
#include <qel/stylization/graph/StyleGraph.h>

namespace QEL::Graphics {

namespace {

constexpr int kFeatureLevel = 20;

enum class EVariants { Plain, AlsoCacheable };

template <class Fragment>
void Register(EVariants variants = EVariants::Plain) {
    // The fragment's own name becomes its key in the factory, so a Link has to spell exactly that
    // name.
    const auto fragment = Make<Fragment>();
    AddFactoryObject(fragment->Name(), fragment);
    if (variants == EVariants::AlsoCacheable) DefaultStyles::AddCachableFragment(fragment.Get());
}

/// A member of a graph: the name of its prototype, its own if that is taken within the graph, and an input of its own
/// that the graph turns off.
struct Link {
    const char* prototype;
    const char* name = nullptr;
    const char* offInput = nullptr;
};

// Temporary turns off caching of the graph's root output; AsMade leaves that flag alone.
enum class ERoot { AsMade, Temporary };

struct Recipe {
    const UString* name;
    ERoot root;
    std::vector<Link> chain;
};

// The table is made afresh at each call. A chain runs from source to root, and its last link is
// the one whose output the graph is built on. Names beginning with "Cacheable" are those that
// AddCachableFragment composes, so they are found only if the plain fragment was registered with
// AlsoCacheable or passed to that method.
std::vector<Recipe> Recipes() {
    constexpr Link kLines{"ToStylizationDataTypeFragment"};
    constexpr Link kSymbols{"SymbolizationFragment"};
    constexpr Link kPattern{"LinePatternFragment"};
    constexpr Link kWeight{"LineWeightFragment"};
    constexpr Link kToScreen{"ModelToScreenLineFragment"};
    constexpr Link kToModel{"ScreenToModelLineFragment"};
    constexpr Link kKeptToScreen{"CacheableModelToScreenLineFragment"};
    constexpr Link kKeptToScreenAgain{kKeptToScreen.prototype, "CacheableModelToScreenLineFragment1"};
    constexpr Link kKeptToModel{"CacheableScreenToModelLineFragment"};
    constexpr Link kJitter{"JitterFragment"};
    constexpr Link kExtension{"LineExtensionFragment"};
    constexpr Link kWiggle{"WiggleFragment"};
    constexpr Link kSausage{"SausageFragment"};
    // Used after kToScreen in the edge stroke graph, where isNDCPoint has to be false; the plain
    // stroke graph takes kSausage and leaves that input as it comes.
    constexpr Link kSausageOfPixels{kSausage.prototype, nullptr, "isNDCPoint"};
    constexpr Link kEdges{"GetEdgeFragment"};
    constexpr Link kSilhouetteData{"SilhouetteDataFragment"};
    constexpr Link kSilhouetteFilter{"SilhouetteFilterFragment"};
    constexpr Link kClipping{"QEL.Graphics.ClippingGeometryFragment"};

    // For kJitter this gives lines, to screen, jitter, to model, symbols, to screen, weight. The
    // conversion to the screen occurs twice, so the second one takes the name ending in 1 to stay
    // distinct within the graph.
    const auto withSymbols = [&](const Link& sketch) {
        return std::vector{kLines, kKeptToScreen, sketch, kKeptToModel, kSymbols, kKeptToScreenAgain, kWeight};
    };

    using enum ERoot;
    return {
        {StyleGraphs::Symbolize(), AsMade, {kLines, kSymbols, kKeptToScreen, kWeight}},
        {StyleGraphs::ScreenSymbolizationGraph(), AsMade, {kLines, kKeptToScreen, kSymbols, kWeight}},
        {StyleGraphs::ModelSymbolizationGraph(), AsMade, {kLines, kSymbols, kWeight}},
        {StyleGraphs::SymbolPatternGraph(), AsMade, {kLines, kSymbols, kKeptToScreen, kPattern, kWeight}},
        {StyleGraphs::JitterGraph(), Temporary, {kLines, kToScreen, kJitter, kToModel}},
        {StyleGraphs::JitterSymbolGraph(), Temporary, withSymbols(kJitter)},
        {StyleGraphs::LineExtGraph(), Temporary, {kLines, kToScreen, kExtension, kToModel}},
        {StyleGraphs::JitterLineExtGraph(), Temporary, {kLines, kToScreen, kJitter, kExtension, kToModel}},
        {StyleGraphs::LineExtSymbolGraph(), Temporary, withSymbols(kExtension)},
        {StyleGraphs::WiggleGraph(), Temporary, {kLines, kToScreen, kWiggle, kToModel}},
        {StyleGraphs::WiggleSymbolGraph(), Temporary, withSymbols(kWiggle)},
        {StyleGraphs::GetEdgeGraph(), AsMade, {kEdges}},
        {StyleGraphs::EdgeSymbolGraph(), Temporary, {kEdges, kLines, kSymbols, kKeptToScreen, kWeight}},
        {StyleGraphs::EdgeStrokeGraph(), Temporary, {kEdges, kToScreen, kSausageOfPixels}},
        {StyleGraphs::StrokeGraph(), Temporary, {kLines, kSausage}},
        {StyleGraphs::ExactSilhouetteGraph(), Temporary, {kSilhouetteData, kSilhouetteFilter}},
        {StyleGraphs::ClippingGeometryGraph(), AsMade, {kClipping}},
    };
}

/// Answers the last fragment, which keeps the others alive; null when one is not registered.
AutoPtr<StyleFragment> Wire(std::span<const Link> chain) {
    AutoPtr<StyleFragment> last;
    for (const Link& link : chain) {
        const auto fragment = ObjModel::Factory().Create<StyleFragment>(InternA(link.prototype));
        // One missing prototype abandons the whole chain; Build then registers nothing for the
        // recipe.
        if (!fragment) return nullptr;

        if (link.name) fragment->Name(InternA(link.name));
        if (link.offInput) fragment->Input(InternA(link.offInput))->AsBool(false);
        // The first link has no predecessor, so its input 0 stays unconnected.
        if (last) FragmentGraph::Connect(last->Output(0), fragment->Input(0));
        last = fragment;
    }
    return last;
}

void Build(const Recipe& recipe) {
    // Checked before any wiring, so a graph that a host registered earlier under this name is
    // kept.
    if (ObjModel::Factory().Contains(recipe.name)) return;

    const AutoPtr<StyleFragment> root = Wire(recipe.chain);
    if (!root) return;

    const auto graph = Make<StyleGraph>();
    graph->AddGraph(root->Output(0));
    graph->AddKeyword(StyleGraphs::SuperClassID());
    graph->Name(recipe.name);
    graph->FeatureLevel(kFeatureLevel);
    // The flag is settled before the cache dependencies are built from the graph.
    if (recipe.root == ERoot::Temporary) graph->RootOutput()->IsCacheable(false);

    StyleFragment::BuildCacheDependency(*graph);
    AddFactoryObject(recipe.name, graph);
}

} // namespace

void DefaultStyles::InitStyleFragments() {
    // The first fragment registered below stands for the whole set: if its name is taken, none of
    // the others is added either.
    if (ObjModel::Factory().Contains(ToStylizationDataTypeFragment::InterfaceID())) return;

    using enum EVariants;
    Register<ToStylizationDataTypeFragment>();
    Register<SymbolizationFragment>();
    Register<LinePatternFragment>();
    Register<LineWeightFragment>();
    // The symbol recipes rely on the cacheable variants of this fragment and the next; without
    // them those graphs would silently not be built.
    Register<ModelToScreenLineFragment>(AlsoCacheable);
    Register<ScreenToModelLineFragment>(AlsoCacheable);
    Register<JitterFragment>();
    Register<LineExtensionFragment>();
    Register<WiggleFragment>(AlsoCacheable);
    Register<GetEdgeFragment>(AlsoCacheable);
    Register<SausageFragment>(AlsoCacheable);
    Register<OvershootFragment>(AlsoCacheable);
    Register<SilhouetteFilterFragment>(AlsoCacheable);
    Register<SilhouetteDataFragment>(AlsoCacheable);
    Register<ClippingGeometryFragment>(AlsoCacheable);
}

void DefaultStyles::AddCachableFragment(const StyleFragment* fragment) {
    // The flag and names are changed on a clone, so the plain fragment keeps its own.
    const AutoPtr<StyleFragment> variant = fragment ? fragment->Clone() : nullptr;
    if (!variant) return;

    const UString* name = Intern(KString(L"Cacheable") + KString(TextOf(fragment->Name())));
    variant->Name(name);
    variant->InternalName(name);
    variant->Output(0)->IsCacheable(true);
    AddFactoryObject(name, variant);
}

void DefaultStyles::CreateGraph(const UString* name) {
    // Names are compared as pointers, so the argument must be the interned string itself; equal
    // text at another address matches no recipe, and nothing is built.
    for (const Recipe& recipe : Recipes())
        if (recipe.name == name) Build(recipe);
}

void InitStyleGraphs() {
    // Does nothing if the fragments are already there, so a host may call this after the toolkit
    // has started.
    DefaultStyles::InitStyleFragments();
    for (const Recipe& recipe : Recipes())
        Build(recipe);
}

} // namespace QEL::Graphics
