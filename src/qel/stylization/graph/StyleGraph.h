#pragma once

#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/stylization/graph/StyleFragment.h>

namespace QEL::Graphics {

/// A graph of style fragments, which turns the render items that a node realized into stylized ones and keeps every
/// stage in the node's own cache. Any number of nodes may share one. After wiring a graph by hand, call
/// `StyleFragment::BuildCacheDependency` on it.
class StyleGraph : public Prototype<StyleGraph, FragmentGraph, "StyleGraph"> {
public:
    /// Also finds out whether the graph is view dependent. False when a member fails, or is neither a style fragment
    /// nor a style graph.
    bool Initialize() override;

    /// Known once the graph is initialized. Results that depend on the view cannot be merged with others.
    bool IsViewDependent() const { return mViewDependent; }

    bool FromXML(const StringBuilderA& document) override;

private:
    bool mViewDependent = false;
};

} // namespace QEL::Graphics
