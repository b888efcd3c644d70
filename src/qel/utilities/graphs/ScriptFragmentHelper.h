#pragma once

#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/toolkit/Forward.h>
#include <qel/utilities/graphs/GraphBuildState.h>

namespace QEL::Graphics {
class FragmentManager;
}

namespace QEL::Utilities {

/// Gets fragments by name, and assembles the graph of a whole frame from them; see docs/rendering-graphs.md.
///
///     GraphBuildState request{.mBackground = GraphBuildState::Gradient | GraphBuildState::ClearDepth,
///                             .mBeautyPass = GraphBuildState::EBeautyPass::Draw3D,
///                             .mSilhouetteWidth = 3};
///     const auto graph = ScriptFragmentHelper::MakeRenderingGraph(request);
///     interpreter.RenderFrame(graph.Get(), camera, world, target);
///
/// Nothing is reported. Getting a fragment that is not yet in the class factory is for one thread at a time.
class ScriptFragmentHelper {
public:
    using Fragment = AutoPtr<Devices::AFragment>;

    /// A new fragment: from the class factory, else from the file handler's fragment library, else a built-in one. From
    /// then on the factory knows the name. Null when nobody has it.
    static Fragment AcquireFragment(const UString* name);

    /// Makes the manager of the file handler's fragment library, unless there is one; `AcquireFragment` sees to that.
    static void InitializeFragmentManager();
    /// Ends that manager. The toolkit's last shut-down calls this.
    static void Shutdown();

    /// The input to set; null when the fragment shows none of that name.
    static Devices::InParameter* SetInParameter(Devices::AFragment* fragment, const UString* name);
    static Devices::InParameter* SetInParameter(Devices::AFragment* fragment, const wchar_t* name);

    /// Makes a fragment draw into a target of its own: its "final" is emptied, and no graph merges it with others.
    /// False when it has no such input.
    static bool SetFinalToNULL(Devices::AFragment* fragment);

    /// The graph of all that feeds the fragment's first output; null when it has none.
    static AutoPtr<Devices::FragmentGraph> FragmentToFragmentGraph(Devices::AFragment* fragment, const UString* name);

    /// The graph "QEL_SFH_BeautyAndNPR". Null when the request draws nothing, or a step fails as told below.
    static Fragment MakeRenderingGraph(GraphBuildState& state);

    // Its steps. Each takes the head of the chain so far and answers the new head, which is the old one if the request
    // has nothing for it. Null when a fragment or one of its parameters is missing, or an image pass has no head.

    static Fragment CreateBackgroundGraph(GraphBuildState& state);
    static Fragment AppendBeautyGraph(GraphBuildState& state, Fragment head);
    /// The next two.
    static Fragment AppendEffectsGraph(GraphBuildState& state, Fragment head);
    static Fragment AppendSSAOGraph(GraphBuildState& state, Fragment head);
    /// The next four, always wrapped in a graph.
    static Fragment AppendNPRGraph(GraphBuildState& state, Fragment head);
    static Fragment AppendBeautyPostProcessGraph(GraphBuildState& state, Fragment head);
    static Fragment MakeImageLineAndMergeGraph(GraphBuildState& state, Fragment head);
    static Fragment AppendStrokeGraph(GraphBuildState& state, Fragment head);
    /// Always wrapped in a graph.
    static Fragment AppendImageProcessGraph(GraphBuildState& state, Fragment head);

private:
    static AutoPtr<Graphics::FragmentManager> mFragmentMgr;
};

} // namespace QEL::Utilities
