#pragma once

#include <qel/pipeline/AAgent.h>
#include <qel/pipeline/Lanes.h>

namespace QEL::Devices {
class InstancedMesh;
}

namespace QEL::Graphics {

/// Prunes every node at the imposter level and draws its world box in its place, all the boxes of a walk in one
/// instanced draw. Also prunes states that are held back. Comes after the `LODAgent`.
///
/// Parameters, read again whenever they are marked as changed; the first pass fills in those that were never set:
/// - "ImposterEffect": a `BasicMaterialEffectInstance`, by default a grey one;
/// - "ImposterMesh": a `SimpleMesh` within the unit cube, by default that cube.
///
/// While either is unusable the nodes pass, and draw their own geometry.
class ImposterAgent : public AgentPrototype<ImposterAgent, AAgent, "ImposterAgent"> {
public:
    static const UString* EffectID() { return "ImposterEffect"_id; }
    static const UString* MeshID() { return "ImposterMesh"_id; }

    ImposterAgent();
    ~ImposterAgent() override;

    /// Answers whether imposters can be drawn.
    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
    /// Draws the boxes gathered so far, and answers null.
    TraversalStatePtr GetDeferred(ADrawContext& context) override;

private:
    void UpdateEffect(const ADrawContext& context);
    void UpdateMesh();
    bool IsReady() const { return mEffect && mInstances; }

    AutoPtr<EffectInstance> mEffect;
    AutoPtr<InstancedMesh> mInstances;
    LaneList<SBox3> mBoxes;
};

} // namespace QEL::Graphics
