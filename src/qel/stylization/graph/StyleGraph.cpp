#include <qel/stylization/graph/StyleGraph.h>

namespace QEL::Graphics {

bool StyleGraph::Initialize() {
    if (GetFragments().empty() || IsInitialized()) return true;
    if (!FragmentGraph::Initialize()) return false;

    for (const auto& member : GetFragments()) {
        if (const auto* fragment = InterfaceCast<StyleFragment>(member.Get()))
            mViewDependent = mViewDependent || fragment->IsViewDependent();
        else if (const auto* graph = InterfaceCast<StyleGraph>(member.Get()))
            mViewDependent = mViewDependent || graph->IsViewDependent();
        else
            return false;

        if (mViewDependent) break;
    }
    return true;
}

bool StyleGraph::FromXML(const StringBuilderA& document) {
    if (!FragmentGraph::FromXML(document)) return false;

    StyleFragment::BuildCacheDependency(*this);
    return true;
}

} // namespace QEL::Graphics
