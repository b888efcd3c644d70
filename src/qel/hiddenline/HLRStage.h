#pragma once

#include <qel/hiddenline/HiddenLineAgents.h>
#include <qel/hiddenline/LinesAhead.h>
#include <qel/platform/objects/memory/SparseArena.h>
#include <qel/platform/objects/threads/Parallel.h>
#include <qel/stages/BaseStage.h>

namespace QEL::Devices {
class ARenderCamera;
}

namespace QEL::Graphics {

/// Hands the visible lines of a world to the host. It draws nothing: the faces go into a depth map on the CPU, which
/// has the shape of the device's current viewport. The walks that write and classify lines are serial, and so keep
/// the world's order. In a world of many meshes, the lines that the edge graph makes of faces are made ahead, once a
/// run, in a walk on several threads, and both those walks take them.
///
///     InitStyleGraphs();
///     const auto stage = Make<HLRStage>(device);
///     stage->Initialize(true);
///     stage->SetArgument("VectorOutput"_id, plotter);
///
/// Arguments:
/// - "World"; "Camera", an `ARenderCamera`, whose near and far planes are ignored in favour of the world's box;
/// - "HLRParameters", an `HLRControlParameter`, at first one with the defaults;
/// - "VectorOutput", an `IVectorOutput`. Without one the run has no result.
///
/// The walks meet the nodes as the host added them, as a pick does: a world that draws merged meshes or instances in
/// their place gives the lines of the nodes themselves, each placed by its own matrix and with its own item's object
/// id. A filter world's node that none of its occurrence worlds takes is not drawn, and gives no lines and hides none.
///
/// Give the render items object ids: a line is otherwise judged by depth alone, and its own faces hide it in places.
class HLRStage : public Identified<HLRStage, BaseStage, "QEL.Graphics.HLRStage"> {
public:
    explicit HLRStage(AVirtualDevice* device);
    ~HLRStage() override;

    bool Initialize(bool attach) override;
    /// False without a world, a camera, settings or the default style graph of their edge mode, and when the viewport
    /// or the depth map has no size.
    bool RunInternal(double time, void* data, bool draw) override;

    /// Fits the near and far planes around the world's box, with a margin of a hundredth. False, and they stay, when
    /// that is empty. A perspective keeps to what lies in front of the eye, however far the box reaches behind it; an
    /// orthographic view to what lies within its sides, however far the box reaches off to one side. A
    /// run also fits them around the nodes that a billboard turns, which a world's box leaves out. A view given in
    /// double, with its locale, is fitted in that locale, so that an eye far from the origin keeps its planes exact.
    static bool TightenCamera(ARenderCamera& camera, IWorld& world) {
        return TightenCamera(camera, world.WorldBox(0.0));
    }
    static bool TightenCamera(ARenderCamera& camera, const SBox3& box);

protected:
    void InitializeParameterSets() override;
    bool InterpretParameters() override;

    /// False when the class factory lacks one of the hidden-line agents.
    virtual bool InitializeAgentList();

    // The steps of a run, after `InterpretParameters`.
    virtual bool InitializeDepthMap();
    virtual bool GenerateDepthMap();
    virtual bool GenerateLineDepthMap();
    virtual bool GenerateHiddenLine();

private:
    /// `TightenCamera` in the coordinates that the camera's view takes.
    static bool FitPlanes(ARenderCamera& camera, const SBox3& box);
    HLRControlParameter* Settings() const;
    /// Makes `mEdgeGraph` that of the edge mode, or null for a mode without one. False when it cannot be had.
    bool SelectEdgeGraph();
    /// Without a graph, it meets the model's own lines.
    void WalkLines(StyleGraph* edgeGraph);
    /// Once a run, on several threads. False for a world of few meshes, and when the lists lack the agents for it.
    bool MakeLinesAhead(StyleGraph& edgeGraph);
    void Walk(APipeline& pipeline);
    /// Where the view, as the context has it, places the nodes that a billboard turns.
    SBox3 TurnedBox(IWorld& world);

    APipeline mFaces;
    APipeline mTurnedBoxes;
    TurnedBoxAgent* mTurnedBoxAgent = nullptr;
    APipeline mLines;
    /// Makes what the edge graph makes of the faces, on several threads, for the line walks of a run to take.
    APipeline mAhead;
    LinesAhead mLinesAhead;
    /// In `mLines`, when it has a swap agent.
    TakeLinesAgent* mTakeLines = nullptr;
    /// In `mLines` before `mTakeLines`: keeps the edges of a walk that makes them, for the next walk to take.
    KeepLinesAgent* mKeepLines = nullptr;
    /// Where the depth map of each run lies: the next run's takes the pages that the last one's filled, rather than
    /// have the system give them back and clear them anew.
    Objects::SparseArena mLayersRoom;
    std::unique_ptr<DepthMapHiddenLine> mDepthMap;
    AutoPtr<StyleGraph> mEdgeGraph;
    AutoPtr<ARenderCamera> mCamera;
    /// Readies the effect of the lines while the faces are scanned.
    Objects::TaskGroup mEffectLoad;
};

} // namespace QEL::Graphics
