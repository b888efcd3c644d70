#pragma once

#include <qel/pipeline/AAgent.h>
#include <qel/pipeline/Lanes.h>

#include <cstdint>
#include <span>

namespace QEL::Devices {
class InstancedMesh;
}

namespace QEL::Graphics {

/// Prunes every node at the imposter level and draws its world box in its place, all the boxes of a walk in one
/// instanced draw. Also prunes states that are held back. Comes after the `LODAgent`.
///
/// A `BSPCell` at that level whose members, and those of the cells below it, are all hidden or excluded draws no box:
/// their flags are read as they stand, so that while `ARenderNode::mRealizeAttributesCB` is set, since it may change
/// them, such a cell draws its box as any other.
///
/// Parameters, read again whenever they are marked as changed; the first pass fills in those that were never set:
/// - "ImposterEffect": a `BasicMaterialEffectInstance`, by default a grey one;
/// - "ImposterMesh": a `SimpleMesh` within the unit cube, by default that cube;
/// - "ImposterPassEffect": false by default. Set by a pass that draws what lies under each pixel (ids, places, normals)
///   with its override effect: the boxes are drawn with that effect rather than the imposter effect, and each box's
///   record carries the object id of the item that it stands for, which the effect reads where it is instanced.
///   Only a `GeometryNode`, whose one item gives the id, is drawn so; any other node draws its own geometry.
///
/// While either is unusable the nodes pass, and draw their own geometry.
///
/// The records of a pass effect's boxes are four rows that fit the unit mesh to the box, then a colour whose red is
/// the id's low 16 bits and whose green its high 16 bits, each a whole number; the effect is drawn as the instanced
/// one (`EffectInstance::InstancedFlag`) for those boxes alone.
class ImposterAgent : public AgentPrototype<ImposterAgent, AAgent, "ImposterAgent"> {
public:
    static const UString* EffectID() { return "ImposterEffect"_id; }
    static const UString* MeshID() { return "ImposterMesh"_id; }
    static const UString* PassEffectID() { return "ImposterPassEffect"_id; }

    ImposterAgent();
    ~ImposterAgent() override;

    /// Answers whether imposters can be drawn.
    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
    /// Draws the boxes gathered so far, and answers null.
    TraversalStatePtr GetDeferred(ADrawContext& context) override;

private:
    /// A box to draw, and in a pass effect's walk the object id of the item that it stands for.
    struct Imposter {
        SBox3 box;
        std::uint32_t id = 0;
    };

    void DrawWithPassEffect(ADrawContext& own, EffectInstance& effect, std::span<const Imposter> imposters);
    void UpdateEffect(const ADrawContext& context);
    void UpdateMesh();
    bool IsReady() const { return mEffect && mInstances; }

    AutoPtr<EffectInstance> mEffect;
    AutoPtr<InstancedMesh> mInstances;
    LaneList<Imposter> mImposters;
    bool mUsesPassEffect = false;
};

} // namespace QEL::Graphics
