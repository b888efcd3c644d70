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
};

/// Registers every default graph whose name is still free. Left to the host, which may have graphs of its own.
void InitStyleGraphs();

} // namespace QEL::Graphics
