#pragma once

#include <qel/stylization/graph/StyleNames.h>

namespace QEL::Graphics {

class StyleFragment;

/// The library's style fragments and graphs, as prototypes in the class factory until the library is shut down.
/// For the thread that starts and stops the library.
///
///     InitStyleGraphs();
///     const auto graph = ObjModel::Factory().Create<StyleGraph>(StyleGraphs::JitterGraph());
///     graph->Input("JitterFragment_delta"_id)->AsFloat(4);
///     node->AttachedStyleGraph(graph.Get());
class DefaultStyles {
public:
    /// Part of the toolkit's start-up. Does nothing the second time.
    static void InitStyleFragments();
    /// Registers a clone whose results are kept, as "Cacheable" and the fragment's name. Null is ignored.
    static void AddCachableFragment(const StyleFragment* fragment);

    /// Builds the default graph of that name, unless the name is taken or a fragment of it is not registered.
    static void CreateGraph(const UString* name);

    static void CreateSymbolizationGraph() { CreateGraph(StyleGraphs::Symbolize()); }
    static void CreateScreenSymbolizationGraph() { CreateGraph(StyleGraphs::ScreenSymbolizationGraph()); }
    static void CreateModelSymbolizationGraph() { CreateGraph(StyleGraphs::ModelSymbolizationGraph()); }
    static void CreateSymbolPatternGraph() { CreateGraph(StyleGraphs::SymbolPatternGraph()); }
    static void CreateJitterGraph() { CreateGraph(StyleGraphs::JitterGraph()); }
    static void CreateJitterSymbolGraph() { CreateGraph(StyleGraphs::JitterSymbolGraph()); }
    static void CreateLineExtGraph() { CreateGraph(StyleGraphs::LineExtGraph()); }
    static void CreateJitterLineExtGraph() { CreateGraph(StyleGraphs::JitterLineExtGraph()); }
    static void CreateLineExtSymbolGraph() { CreateGraph(StyleGraphs::LineExtSymbolGraph()); }
    static void CreateWiggleGraph() { CreateGraph(StyleGraphs::WiggleGraph()); }
    static void CreateWiggleSymbolGraph() { CreateGraph(StyleGraphs::WiggleSymbolGraph()); }
    static void CreateEdgeSymbolGraph() { CreateGraph(StyleGraphs::EdgeSymbolGraph()); }
    static void CreateEdgeStrokeGraph() { CreateGraph(StyleGraphs::EdgeStrokeGraph()); }
};

/// Registers every default graph whose name is still free. Left to the host, which may have graphs of its own.
void InitStyleGraphs();

} // namespace QEL::Graphics
