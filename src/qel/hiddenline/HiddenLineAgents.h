// The agents of the hidden-line stage. They serve serial walks only, pass over items that are no simple meshes, and do
// nothing while a parameter of theirs is empty.
#pragma once

#include <qel/hiddenline/HLRControlParameter.h>
#include <qel/hiddenline/IVectorOutput.h>
#include <qel/hiddenline/raster/Points.h>
#include <qel/pipeline/AAgent.h>
#include <qel/stages/StageParameters.h>
#include <qel/toolkit/occurrences/DrawnByFilterWorlds.h>

namespace QEL::Graphics {

class DepthMapHiddenLine;

namespace Parameters::Stages::HLRStage {
inline constexpr auto HLRParameters = Interned<"HLRParameters">;
inline constexpr auto VectorOutput = Interned<"VectorOutput">;
inline constexpr auto DepthMapHiddenLine = Interned<"DepthMapHiddenLine">;
} // namespace Parameters::Stages::HLRStage

namespace HLRNames = Parameters::Stages::HLRStage;

/// An agent that borrows the depth map in its parameter "DepthMapHiddenLine".
class ADepthMapUser : public AAgent {
public:
    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;

protected:
    ADepthMapUser();

    DepthMapHiddenLine* mDepthMap = nullptr;
};

/// Heads the stage's walks in place of the draw filter. They meet the nodes as the host added them, as a pick does: a
/// world that draws merged or instanced copies gives the lines of the nodes themselves, each with its own items, object
/// ids and matrices, where one merged mesh has a single id for all that went into it, and an instanced one no simple
/// mesh at all. Has each node realize its attributes, then prunes it if it is hidden or excluded, or was made by
/// consolidation, or if it lies in a world that feeds occurrence worlds, the walk's own or that of a group, and none of
/// them draws it. Sets the context's scene filter to `Raw`. It is in no list; the class factory holds it as
/// "VE_RawSceneFilterAgent", for the passes that draw object ids. Visit may run on several threads at once.
class RawSceneFilterAgent : public AgentPrototype<RawSceneFilterAgent, AAgent, "QEL.Graphics.RawSceneFilterAgent"> {
public:
    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

private:
    Occurrences::DrawnByFilterWorlds mDrawn;
};

/// Writes each node's faces into the depth map.
class DepthMapAgent : public AgentPrototype<DepthMapAgent, ADepthMapUser, "DepthMapAgent"> {
public:
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
};

/// Replaces each node's items by one line list of their visible pieces, or by none. Drawn with the same camera, the
/// pieces lie where their lines do. Each list gets the next of six colours, in a cycle that all runs share.
class HiddenLineAgent : public AgentPrototype<HiddenLineAgent, ADepthMapUser, "HiddenLineAgent"> {
public:
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

private:
    void DrawCallBack(const HLR::Point& start, const HLR::Point& end);

    std::vector<vec3f> mVisiblePoints;
};

/// Hands each node's items to the `IVectorOutput` in "VectorOutput", in the form that the `HLRControlParameter` in
/// "HLRParameters" asks for.
class VectorSerializationAgent : public AgentPrototype<VectorSerializationAgent, AAgent, "VectorSerializationAgent"> {
public:
    VectorSerializationAgent();

    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
    void EndPass(ADrawContext& context, IWorld* world) override;

private:
    void OutputPolylines(const RenderItem& item) const;

    /// Held until the next pass replaces it.
    AutoPtr<IVectorOutput> mOutput;
    /// Held for the length of a pass.
    AutoPtr<HLRControlParameter> mSettings;
};

/// Gathers the world boxes of the nodes that a billboard turns, as the view of the context places them: a world's own
/// box leaves them out. It passes over the cells of spatial trees, which keep such nodes outside. It is in no list and
/// not in the class factory.
class TurnedBoxAgent : public AgentPrototype<TurnedBoxAgent, AAgent, "QEL.Graphics.TurnedBoxAgent"> {
public:
    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

    /// Of the last pass.
    const SBox3& Box() const { return mBox; }

private:
    SBox3 mBox;
};

/// Lets everything pass. It is in no list and not in the class factory.
class LineClippingAgent : public AgentPrototype<LineClippingAgent, AAgent, "QEL.Graphics.LineClippingAgent"> {
public:
    bool BeginPass(ADrawContext&, IWorld*, bool) override { return false; }
    EAgentControl Visit(ADrawContext&, TraversalState&, IteratorPtr&) override { return EAgentControl::Continue; }
};

} // namespace QEL::Graphics
