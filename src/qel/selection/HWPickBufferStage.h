#pragma once

#include <qel/agents/lod/ILODStrategy.h>
#include <qel/stages/BaseStage.h>
#include <qel/toolkit/nodes/RenderNodeList.h>
#include <qel/toolkit/occurrences/DrawnByFilterWorlds.h>
#include <qel/toolkit/traversal/Occurrence.h>

namespace QEL::Devices {
class ARenderEffect;
class EffectInstance;
class SolidEffectInstance;
} // namespace QEL::Devices

namespace QEL::Graphics {

/// Where the node of an item in the pick picture stands in the scene, as a software pick's hit gives it.
struct PickPlace {
    /// The groups above the node, innermost first; null at the top of the world.
    AutoPtr<Occurrence> path;
    AutoPtr<SharedMatrix> worldMatrix;
};
using ListOfPickPlaces = std::vector<PickPlace>;

/// Appends each item to a list, and its node to a second, and draws it in the colour of its index there, over the
/// pixels that the item's own draw shows: where its effect drops a texture's texels by their alpha (a glyph's, or an
/// image's texels of no alpha), so does the colour. For serial walks only; without one of its first three parameters it
/// does nothing.
///
/// Parameters: "RenderItems List", a `ListOfRenderables`; "RenderNodes List", a `ListOfNodes`, which gets null for an
/// item of a cell; "Effect", the stock solid effect with an alpha cut-off (with another solid effect, every item is
/// drawn whole); "RenderPlaces List", a `ListOfPickPlaces` which, where it is given, gets the node's place beside each
/// item, empty for an item of a cell.
class HWPickAgent : public AgentPrototype<HWPickAgent, AAgent, "HWPickAgent"> {
public:
    static const UString* EffectID() { return "Effect"_id; }

    /// Red holds the low eight bits, then come green and blue.
    static vec3f Color(int id);
    /// The reverse. White, the largest id, is left for the background.
    static int IDOf(const vec3f& color);

    HWPickAgent();
    ~HWPickAgent() override;

    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
    void EndPass(ADrawContext& context, IWorld* world) override;

private:
    /// Lets the colour drop the texels that the item's own effect drops (a glyph's empty texels), and no others.
    void CutLike(const EffectInstance* own);

    ListOfRenderables* mItems = nullptr;
    ListOfNodes* mNodes = nullptr;
    /// May be null.
    ListOfPickPlaces* mPlaces = nullptr;
    /// The context's override effect, for the length of a pass.
    AutoPtr<SolidEffectInstance> mColor;
    /// Whether it has an alpha cut-off.
    bool mCutsByAlpha = false;
    /// The undrawn nodes of filter worlds are not picked.
    Occurrences::DrawnByFilterWorlds mDrawn;
};

/// Draws the picture from which a hardware pick reads. It asks no node whether it is hidden or selectable, and passes
/// over what the host excluded (`NodeFlags::Excluded`), which is never picked.
///
/// Further arguments: "RenderItems List", "RenderNodes List" and "RenderPlaces List", for its `HWPickAgent`.
class HWPickBufferStage : public CountedStage<HWPickBufferStage, BaseStage> {
public:
    explicit HWPickBufferStage(AVirtualDevice* device);
    ~HWPickBufferStage() override;

protected:
    void InitializeParameterSets() override;
    void InitializePipeline() override;
    bool InterpretParameters() override;

private:
    const AutoPtr<ARenderEffect> mSolid;
    /// The picture's levels of detail, less its pruning: no node is left out as too small or drawn as an imposter.
    const AutoPtr<ILODStrategy> mLevels;
};

} // namespace QEL::Graphics
