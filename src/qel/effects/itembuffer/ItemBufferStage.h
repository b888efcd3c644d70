#pragma once

#include <qel/stages/IStage.h>

#include <memory>

namespace QEL::Objects {
class IWorld;
}

namespace QEL::Devices {
class AFragment;
}

namespace QEL::Graphics {

class AAgent;
class ScriptInterpreter;

namespace Parameters::Stages::ItemBufferStage {
inline constexpr auto LineInputType = Interned<"lineInputType">;
inline constexpr auto IBWorld = Interned<"IBWorld">;
inline constexpr auto IBCamera = Interned<"IBCamera">;
inline constexpr auto IBDBGColor = Interned<"IBDBGColor">;
} // namespace Parameters::Stages::ItemBufferStage

/// Finds, to a pixel or two, the stretches of a world's line lists that are visible, and caches them on their nodes as
/// `ItemBufferSwapAgent` tells. It draws every polyline in a colour of its own, and has the device walk each segment
/// across that picture; a pass finds one run of every segment, and there are at most ten passes. Its walks meet the
/// nodes as the host added them, also in a world that draws merged copies of them.
///
/// Arguments: "World" and "Camera"; "Target", of which only the size counts; "DepthStencil", which holds the depth of
/// what hides lines; "lineInputType", the attribute under which the nodes cache the lines, by default their own.
/// The properties "IBWorld", "IBCamera" and "IBDBGColor" are for the host.
///
/// A failed run reports nothing. No run keeps a target.
class ItemBufferStage : public Identified<ItemBufferStage, IStage, "ItemBufferStage"> {
public:
    /// The interpreter must outlive the stage, which draws with its context.
    ItemBufferStage(AVirtualDevice* device, ScriptInterpreter& interpreter);
    ~ItemBufferStage() override;

    /// Gets those of "VE_ItemBufferRender" and "VE_ItemBufferGeomRender" that the stage still lacks: from the class
    /// factory, else from the system's fragment library.
    void ConstructFragments();

    bool Initialize(bool attach) override;
    bool RunInternal(double time, void* data, bool draw) override;

    bool GetIsAborted() const override;
    void SetIsAborted(bool aborted) override;

    /// The stage itself reads its arguments when it runs.
    virtual bool InterpretParameters() { return true; }

    // The steps of a run, for hosts that drive one themselves. They read "Camera" and "lineInputType" when they need
    // them; a target that a step needs and lacks gives it nothing to do, or answers false.

    /// Gives the fragment "VE_ItemBufferRender" the item buffer, `depthStencil` and "lineInputType".
    void SetIBParameters(ATarget* depthStencil);
    /// Gives the fragment "VE_ItemBufferGeomRender" the three segment textures, the run starts and the item buffer.
    void SetIBGeomParameters();
    /// Gathers the segments in view into textures that hold `segmentCount` of them, and acquires the targets of the
    /// passes in their size. False when an agent, a texture, the colour format or a target is not to be had.
    bool GenerateSegmentTexture(IWorld* world, int segmentCount);
    /// Collects the runs that pass `pass` found. False without its targets or its agent.
    bool ProcessPass(IWorld* world, int pass);
    /// Whether the last pass found every segment finished.
    bool IsDone() const;
    /// Gives the four targets back, and leaves nothing of the stage's referring to them.
    void ReleaseTargets();

private:
    struct Work;

    bool AcquireItemBuffer(const ATarget& target);
    /// Pass `pass` of "VE_ItemBufferGeomRender", from where the last one stopped.
    bool RenderPass(int pass, IRenderCamera* camera, IWorld* world, ATarget* target);
    void Walk(IWorld* world, const AutoPtr<AAgent>& agent);

    ScriptInterpreter& mInterpreter;
    AutoPtr<AFragment> mRenderFragment;
    AutoPtr<AFragment> mGeometryFragment;
    std::unique_ptr<Work> mWork;
};

/// `value` when it is 0 or a power of two, else the least power of two above it.
unsigned ResizeValue(unsigned value);

/// The size of the textures that hold so many segments: one row while that fits, else a square.
vec2i SegmentTextureSize(int segmentCount, int maxTextureSize);

/// Empties a fragment's input "final", if it has one, and keeps a graph from merging it with the others of that name.
void SetFinalToNULL(AFragment* fragment);

} // namespace QEL::Graphics
