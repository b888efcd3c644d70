#pragma once

// The agents of a software pick, up to the realization of the nodes. They need what the selection stage sets up: their
// parameters, a region in the draw context and a `SelectionState`. Lacking any of it they pass every node on.

#include <qel/agents/lod/LODAgent.h>
#include <qel/selection/SelectionParameters.h>
#include <qel/toolkit/occurrences/DrawnByFilterWorlds.h>

namespace QEL::Devices {
class ISelectionRegion;
class NodeState;
struct RegionFaceQuads;
enum class EBoxContainment;
} // namespace QEL::Devices

namespace QEL::Graphics {

/// Chooses the form of the scene that is picked in, realizes attributes, and prunes what cannot be selected.
class SelectionFilterAgent : public AgentPrototype<SelectionFilterAgent, AAgent, "SelectionFilterAgent"> {
public:
    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

private:
    /// The undrawn nodes of filter worlds are not picked.
    Occurrences::DrawnByFilterWorlds mDrawn;
};

/// Prunes the nodes and cells whose box lies outside the region, and marks those that lie wholly inside.
///
/// Where nothing that a host installed could tell, it settles the members and cells of a tree by the boxes they keep,
/// before any agent sees them: when no miss callback is set, no hook realizes boxes or attributes, the agents ahead are
/// the filter and box agents, and the node is a library's geometry node or tree cell. The walk then passes over those
/// that lie outside, and when the entity agent comes next it enters a cell that straddles the region's border without
/// showing it to the agents, which would do no more than give it its box. It prunes the same nodes, with fewer visits.
///
/// The screen is its first base, so that the walk's judgements, which it asks of every node, reach it without a step.
///
/// Parameter: "Selection Context".
class RegionCullingAgent : private INodeScreen,
                           public AgentPrototype<RegionCullingAgent, AAgent, "RegionCullingAgent"> {
public:
    RegionCullingAgent();

    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
    const INodeScreen* Screen(ADrawContext& context, std::span<const AutoPtr<AAgent>> ahead,
                              std::span<const AutoPtr<AAgent>> behind) override;

private:
    EVerdict Judge(const TraversalState& parent, ISpatialNode& node, SBox3& box) const override;
    EVerdict JudgeMember(const TraversalState& parent, ARenderNode& member, SBox3& box) const override;
    EVerdict JudgeTreeCell(const TraversalState& parent, BSPCell& cell, SBox3& box) const override;
    /// Its own walk of a tree's cells, for its own class only: a derived class's judgements go through the table.
    TreeDescentFunction* TreeDescent() const override;
    /// Where the region hands its faces in wide lanes, so that its first box test is taken in line.
    [[gnu::visibility("hidden")]] static void DescendInWideLanes(TreeCellDescent& walk, const INodeScreen& screen,
                                                                 BSPCell& cell);
    /// The same test in line for a tree's cell that the general walk judges, as the root's cell of a tree world.
    [[gnu::visibility("hidden")]] EVerdict JudgeTreeCellInWideLanes(const TraversalState& parent, BSPCell& cell,
                                                                    SBox3& box) const;
    /// The region's test of a box in the world's coordinates by the faces of the pass that screens, in line: where
    /// the screen has them and the view's locale is the world's.
    [[gnu::visibility("hidden")]] EBoxContainment TestOnScreenInWideLanes(const SBox3& box) const;
    /// What the agent's own walk asks of it: the judgements of members and tree cells as direct calls, each box tested
    /// by `Test`; the overrides take them in line too.
    template <class Test>
    struct TreeJudgements;
    /// The region's test of a box, through its table and in line.
    struct RegionTest;
    struct FacesTest;
    /// For a node whose box is known and not empty; `mayEnter` for a cell that the screen enters.
    template <class Test>
    static EVerdict JudgeKeptBox(const SBox3& box, bool mayEnter, const Test& test);

    RememberedLookup mSelectionParameter{SelectionNames::SelectionContext()};
    /// The read that gave `mSelection`, which the next pass need not make again while it stays current.
    RememberedReads mSelectionRead;
    const SelectionContext* mSelection = nullptr;
    /// Of the pass that screens; the locale may be null.
    const ISelectionRegion* mScreenRegion = nullptr;
    const ALocale* mScreenLocale = nullptr;
    /// The region's faces, where its first test runs in wide lanes, and whether a box within them is `Partly`. Null
    /// from the start of every pass until it screens.
    const RegionFaceQuads* mScreenFaces = nullptr;
    bool mScreenHasDepth = false;
    bool mEntersCells = false;
};

/// The frame of the agents that report hits. They look at original nodes only, and at the children of all others.
///
/// Parameters: "Selection Context"; "Intersection List".
class APickAgent : public AAgent {
public:
    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) final;

protected:
    APickAgent();

    virtual EAgentControl Pick(ARenderNode& node, ADrawContext& context, TraversalState& state,
                               NodeState& selecting) const = 0;

    /// Whether what lies wholly inside the region may be reported without a test.
    bool TakesWholeItems() const;
    /// Whether the host has asked for the walk to end at the hits made so far.
    bool IsFinished(const NodeState& selecting) const;

    const SelectionContext* mSelection = nullptr;
    IIntersectionList* mHits = nullptr;

private:
    RememberedLookup mSelectionParameter{SelectionNames::SelectionContext()};
    RememberedLookup mHitsParameter{SelectionNames::IntersectionList()};
    /// The reads that gave `mSelection` and `mHits`, which the next pass need not make again while they stay current.
    RememberedReads mInputsRead;
};

/// Picks nodes without realizing them: reports one that lies wholly inside the region, or lets it test itself. When
/// parts of items or hit points are asked for, it leaves all but points and symbols to the `SWPickAgent`.
///
/// Further parameter: "ViewportIndex" (0), the viewport in which a symbol must be visible.
class EntityAgent : public AgentPrototype<EntityAgent, APickAgent, "EntityAgent"> {
public:
    static const UString* ViewportIndexID() { return "ViewportIndex"_id; }

    EntityAgent();

    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;

private:
    EAgentControl Pick(ARenderNode& node, ADrawContext& context, TraversalState& state,
                       NodeState& selecting) const override;
    EAgentControl ReportWhole(ARenderNode& node, const TraversalState& state, NodeState& selecting) const;
    EAgentControl Test(ARenderNode& node, ADrawContext& context, TraversalState& state,
                       const NodeState& selecting) const;

    RememberedLookup mViewportParameter{ViewportIndexID()};
    RememberedReads mViewportRead;
    int mViewport = 0;
};

/// Gives nodes the level of detail at which they are drawn, and never prunes: what is too small to be drawn gets the
/// coarsest level that is. The nodes are those with levels of their own: by their flag, and geometry nodes whose
/// geometry is a `LODMesh`; the others keep the level that they inherit.
///
/// While the device has no target, the size of the picture is taken from a point region; with any other region the
/// nodes keep the finest level.
class SelectionLODAgent : public AgentPrototype<SelectionLODAgent, LODAgent, "SelectionLODAgent"> {
public:
    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

private:
    bool mHasPicture = false;
};

} // namespace QEL::Graphics
