#include <qel/selection/SelectionAgents.h>

#include <qel/agents/culling/RealizeBoxAgent.h>
#include <qel/nodes/points/PointNodes.h>
#include <qel/nodes/symbols/SymbolNode.h>
#include <qel/pipeline/TreeCellDescent.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/meshes/LODMesh.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/devices/picking/IIntersectionList.h>
#include <qel/platform/devices/picking/SelectionRegions.h>
#include <qel/platform/objects/math/ALocale.h>
#include <qel/platform/objects/math/XPlaneSet.h>
#include <qel/platform/objects/support/CodePlacement.h>
#include <qel/selection/SelectionParameters.h>
#include <qel/toolkit/cells/BSPCell.h>
#include <qel/toolkit/nodes/GeometryNode.h>
#include <qel/toolkit/nodes/GroupNode.h>
#include <qel/toolkit/traversal/SelectionState.h>
#include <qel/toolkit/worlds/BSPWorld.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace QEL::Graphics {

namespace {

/// Keeps what the agent read for the passes that follow, while reading it again could give nothing else: `isKept` says
/// that each value was found and is read without asking the object held.
void RememberRead(RememberedReads& reads, const AAgent& agent, bool isKept) {
    if (isKept)
        reads.Remember(agent.Parameters());
    else
        reads.Forget();
}

EAgentControl Miss(const SelectionContext& selection) {
    // Most misses of a walk have no callback to call.
    return selection.mMissCallback && selection.NotifyMiss() ? EAgentControl::Abort : EAgentControl::Prune;
}

/// Whether the node's own clipping planes leave nothing of it: its box lies wholly beyond one of them, as the frustum
/// agent finds for a frame. The planes, like the box, are in world coordinates.
bool IsClippedAway(const ARenderNode& node, const TraversalState& state) {
    const XPlaneSet<float>* planes = node.ClippingPlanes();
    return planes && !state.mWorldBox.IsEmpty() && planes->Excludes(state.mWorldBox);
}

bool HoldsNaN(const SBox3& box) {
    return std::isnan(box.mMin.x) || std::isnan(box.mMin.y) || std::isnan(box.mMin.z) || std::isnan(box.mMax.x) ||
           std::isnan(box.mMax.y) || std::isnan(box.mMax.z);
}

/// By the class ids, each a few comparisons; a cast to their common base would search the whole hierarchy of every
/// node that is none.
bool IsPointNode(ARenderNode& node) {
    return InterfaceCast<PointNode<float>>(&node) || InterfaceCast<PointNode<double>>(&node) ||
           InterfaceCast<PointArrayNode<float>>(&node) || InterfaceCast<PointArrayNode<double>>(&node);
}

/// The comparison by name, apart, so that a node whose class has the library's own record needs no frame for it. A
/// group's own record is known first, without reading the names.
[[gnu::noinline]] bool IsGeometryNodeClass(const std::type_info& type) {
    if (&type == &typeid(GroupNode)) return false;
    return type == typeid(GeometryNode) || type == typeid(GeometryNodeDouble);
}

/// Of the class GeometryNode or GeometryNodeDouble itself, and nothing derived from them.
[[gnu::always_inline]] inline bool IsGeometryNodeItself(const ARenderNode& node) {
    const std::type_info& type = typeid(node);
    // The class's own record first: only another's makes the comparison read the names.
    return &type == &typeid(GeometryNode) || &type == &typeid(GeometryNodeDouble) || IsGeometryNodeClass(type);
}

/// Apart from the common case, so that it costs nothing there: the box is copied only to be carried into the locale.
[[gnu::noinline]] EBoxContainment TestInLocale(const ISelectionRegion& region, SBox3 box, const ALocale& locale) {
    ALocaleStrategy::ConvertBox(box, nullptr, &locale);
    return region.TestBox(box);
}

[[gnu::always_inline]] inline EBoxContainment Place(const ISelectionRegion& region, const SBox3& box,
                                                    const ALocale* locale) {
    return locale ? TestInLocale(region, box, *locale) : region.TestBox(box);
}

/// Whether the agent is one of those that may see a node ahead of the culling agent without a trace, for a node whose
/// steps are plain.
bool LeavesNoTrace(const AAgent& agent) {
    const std::type_info& type = typeid(agent);
    // The class's own record first: only another's makes the comparison read the names.
    if (&type == &typeid(SelectionFilterAgent) || &type == &typeid(RealizeBoxAgent)) return true;
    return type == typeid(SelectionFilterAgent) || type == typeid(RealizeBoxAgent);
}

/// Whether realizing the node's attributes does nothing and realizing its box only places the box that the node
/// keeps, once the hooks are known to be unset: classes of the library's own that nobody derived from.
[[gnu::always_inline]] inline bool HasPlainSteps(const ARenderNode& node) {
    return IsGeometryNodeItself(node) && !node.HasAny(NodeFlags::NotCulled | NodeFlags::HasBillboard);
}

/// `box`, which the node keeps, placed as the box agent would place it in the node's state; false when it is empty.
[[gnu::always_inline]] inline bool PlaceKeptBox(const TraversalState& parent, SBox3& box) {
    if (box.IsEmpty()) return false;
    if (parent.mpWorldMatrix) box = PlaceBox(box, parent.mpWorldMatrix.Get(), parent.mpLocale);
    return !box.IsEmpty();
}

/// Into `box`, the box that the box agent would give the state of the member, the render node of a node; false, with
/// `box` as it may be, when that is not known or is empty. The screen asks this of the nodes that it judges whose box
/// has to be made or placed, so the box goes where it is wanted at once, and the classes are known, so it is read in
/// place.
[[gnu::always_inline]] inline bool FindMemberBox(const TraversalState& parent, ARenderNode& member, SBox3& box) {
    if (!HasPlainSteps(member)) return false;
    static_cast<GeometryNode&>(member).ReadWorldBox(box);
    return PlaceKeptBox(parent, box);
}

/// The same for a cell of a tree, of that class and no other.
[[gnu::always_inline]] inline bool FindTreeCellBox(const TraversalState& parent, BSPCell& cell, SBox3& box) {
    cell.ReadWorldBox(box);
    return PlaceKeptBox(parent, box);
}

/// The same for a group of that class and no other, once it keeps its box: realizing its attributes does nothing
/// and realizing its box only places the box that it keeps, once the hooks are known to be unset. A group without
/// children has no box for the agents, and one that is not culled or turns as a billboard is left to them.
[[gnu::always_inline]] inline bool FindGroupBox(const TraversalState& parent, GroupNode& group, SBox3& box) {
    if (group.HasAny(NodeFlags::NotCulled | NodeFlags::HasBillboard) || !group.GroupNode::HasWorldBox()) return false;
    const SBox3* kept = group.KeptWorldBox();
    if (!kept) return false;
    box = *kept;
    return PlaceKeptBox(parent, box);
}

/// The same for any node, of which `member` is the render node.
bool FindKeptBox(const TraversalState& parent, ISpatialNode& node, ARenderNode* member, SBox3& box) {
    // A group is known by its class's own record, before the comparison of names that a geometry node's test makes
    // for any other class.
    if (member && &typeid(*member) == &typeid(GroupNode))
        return FindGroupBox(parent, static_cast<GroupNode&>(*member), box);
    if (member) return FindMemberBox(parent, *member, box);
    return typeid(node) == typeid(BSPCell) && FindTreeCellBox(parent, static_cast<BSPCell&>(node), box);
}

/// The node as a geometry node, of the library's classes or derived from them; null if it is none. A group, which most
/// walks meet beside geometry nodes, is known by its class's own record, without a search through its class's ids.
const GeometryNode* AsGeometryNode(const ARenderNode& node) {
    if (IsGeometryNodeItself(node)) return static_cast<const GeometryNode*>(&node);
    if (&typeid(node) == &typeid(GroupNode)) return nullptr;
    return InterfaceCast<const GeometryNode>(&node);
}

/// Whether the node is drawn at a level of its own: by its flag, or as a geometry node that draws a mesh with levels,
/// which the flag does not tell since whoever holds the node's item may give it any geometry.
bool HasOwnLevels(const ARenderNode& node) {
    if (node.HasLODs()) return true;
    const GeometryNode* geometryNode = AsGeometryNode(node);
    const IRenderGeom* geometry = geometryNode ? geometryNode->RenderGeometry() : nullptr;
    // A plain mesh, as most are, by its class's own record: without asking the geometry for the class's id.
    if (!geometry || &typeid(*geometry) == &typeid(SimpleMesh)) return false;
    return InterfaceCast<LODMesh>(geometry) != nullptr;
}

bool IsShownIn(const SymbolNode& symbol, int viewport) {
    return viewport >= 0 && viewport < SymbolNode::kViewportCount && symbol.IsVisibleIn(viewport);
}

} // namespace

QEL_PICK_ROAD bool SelectionFilterAgent::BeginPass(ADrawContext& context, IWorld* world, bool) {
    // A tree world of the library's own class has no stand-ins: known without a search through its class's ids.
    const bool isPlainTree = world && &typeid(*world) == &typeid(BSPWorld);
    const bool hasStandIns = world && !isPlainTree && world->GetInterface("LODConsolidatedWorld"_id);
    context.SceneFilter(hasStandIns ? ESceneFilter::Selection : ESceneFilter::Raw);
    mDrawn.BeginPass(isPlainTree ? nullptr : world);
    return false;
}

QEL_PICK_ROAD EAgentControl SelectionFilterAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr&) {
    ARenderNode* node = state.RenderNode();
    if (!node) return EAgentControl::Continue;
    if (node->HasAny(NodeFlags::Excluded)) return EAgentControl::Prune;
    if (mDrawn.Asks() && !mDrawn.Draws(state)) return EAgentControl::Prune;

    NodeState* selecting = state.FindClientState<SelectionState>();
    if (!selecting) return EAgentControl::Continue;

    // The host's hook has the last word.
    if (node->HasAny(NodeFlags::NotSelectable)) selecting->mFlags &= ~ENodeStateFlags::Selectable;
    if (node->IsOriginal()) node->RealizeAttributes(context, state);
    return selecting->HasAny(ENodeStateFlags::Selectable) ? EAgentControl::Continue : EAgentControl::Prune;
}

RegionCullingAgent::RegionCullingAgent() {
    Parameters().Declare(SelectionNames::SelectionContext(), EParameterType::Object);
}

QEL_PICK_ROAD bool RegionCullingAgent::BeginPass(ADrawContext&, IWorld*, bool) {
    // Until the pass asks for the screen: the faces are the region's as it was then.
    mScreenFaces = nullptr;
    if (mSelectionRead.AreCurrent(Parameters())) return true;

    const AParameter* selection = mSelectionParameter.In(Parameters());
    mSelection = selection ? selection->AsObject<SelectionContext>() : nullptr;
    RememberRead(mSelectionRead, *this, selection && selection->HoldsObjectAs<SelectionContext>());
    return true;
}

QEL_PICK_ROAD EAgentControl RegionCullingAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr&) {
    const ISelectionRegion* region = context.SelectionRegion();
    if (!mSelection || !region || state.HasAny(TraversalFlags::Inside)) return EAgentControl::Continue;

    const ARenderNode* node = state.RenderNode();
    if (node && node->HasAny(NodeFlags::NotCulled)) return EAgentControl::Continue;

#if defined(__x86_64__)
    // The region and the view's locale stay those of the screen for the pass.
    const bool isOnScreen = mScreenFaces && region == mScreenRegion && !mScreenLocale;
    const EBoxContainment place =
        isOnScreen ? TestOnScreenInWideLanes(state.mWorldBox) : Place(*region, state.mWorldBox, context.ViewLocale());
#else
    const EBoxContainment place = Place(*region, state.mWorldBox, context.ViewLocale());
#endif
    if (place == EBoxContainment::Outside) {
        state.mFlags = TraversalFlags::Outside;
        return Miss(*mSelection);
    }

    if (place == EBoxContainment::Inside) state.mFlags = TraversalFlags::Inside;
    return EAgentControl::Continue;
}

QEL_PICK_ROAD const INodeScreen* RegionCullingAgent::Screen(ADrawContext& context,
                                                            std::span<const AutoPtr<AAgent>> ahead,
                                                            std::span<const AutoPtr<AAgent>> behind) {
    mScreenRegion = context.SelectionRegion();
    // Without a view the locale's accessor reports an error, once for each visit, which a screen would spare.
    const bool isQuiet = typeid(*this) == typeid(RegionCullingAgent) && mSelection && !mSelection->mMissCallback &&
                         mScreenRegion && context.HasView() && !ARenderNode::mRealizeBoxCB &&
                         !ARenderNode::mRealizeAttributesCB &&
                         std::ranges::all_of(ahead, [](const auto& agent) { return LeavesNoTrace(*agent); });
    if (!isQuiet) return nullptr;

    mScreenLocale = context.ViewLocale();
    // What the first box test reads stays the same for the pass: the region is set up before it and not changed in it.
    mScreenFaces = mScreenRegion->FaceQuadsInWideLanes();
    mScreenHasDepth = mScreenFaces && mScreenRegion->HasDepth();
    // It goes on to the children of every cell.
    const AAgent* next = behind.empty() ? nullptr : behind.front().Get();
    mEntersCells = !next || typeid(*next) == typeid(EntityAgent);
    return this;
}

/// The region's own test, through its table.
struct RegionCullingAgent::RegionTest {
    const ISelectionRegion& region;
    const ALocale* locale;

    [[gnu::always_inline]] EBoxContainment operator()(const SBox3& box) const { return Place(region, box, locale); }
    /// Whether it tests a box in the world's coordinates in a view with `locale`, null for the world's: in any.
    static constexpr bool TestsInAnyView(const ALocale*) { return true; }
};

#if defined(__x86_64__)
/// The region's test with its first part, against the faces, in line: only where the region hands its faces in wide
/// lanes, from code built for the lanes, and only for a box in the world's coordinates: in a view whose locale is not
/// the world's, every node is judged apart, as `Judge` judges it. The box is never empty. Not forced in line, which
/// code built for the common instructions could not take: the judgements that call it are, into the descent built for
/// the lanes, which then takes it in line too.
struct RegionCullingAgent::FacesTest {
    const ISelectionRegion& region;
    const RegionFaceQuads& faces;
    bool hasDepth;

    /// Only in the world's.
    static constexpr bool TestsInAnyView(const ALocale* locale) { return !locale; }

    __attribute__((target("avx2"))) EBoxContainment operator()(const SBox3& box) const {
        if (IsBeyondAFaceInWideLanes(faces, box)) return EBoxContainment::Outside;
        return hasDepth ? EBoxContainment::Partly : region.TestBoxWithinFaces(box);
    }
};
#endif

template <class Test>
[[gnu::always_inline]] inline INodeScreen::EVerdict RegionCullingAgent::JudgeKeptBox(const SBox3& box, bool mayEnter,
                                                                                     const Test& test) {
    const EBoxContainment place = test(box);
    if (place == EBoxContainment::Outside) return EVerdict::PassOver;
    return place == EBoxContainment::Partly && mayEnter ? EVerdict::Enter : EVerdict::Visit;
}

// Apart, for the nodes whose box has to be made or placed: the judgements of the kept boxes below need no frame.
[[gnu::noinline]] INodeScreen::EVerdict RegionCullingAgent::Judge(const TraversalState& parent, ISpatialNode& node,
                                                                  SBox3& box) const {
    if (parent.HasAny(TraversalFlags::Inside)) return EVerdict::Visit;

    ARenderNode* const member = node.RenderNode();
    if (!FindKeptBox(parent, node, member, box)) return EVerdict::Visit;
    return JudgeKeptBox(box, mEntersCells && !member, RegionTest{*mScreenRegion, mScreenLocale});
}

template <class Test>
struct RegionCullingAgent::TreeJudgements {
    const RegionCullingAgent& screen;
    Test test;

    /// The judgements of the nodes of the cells whose parent state is `parent`. The parent's flags and matrix, the
    /// view's locale and the screen's choice of entering cells are read once for them: where the parent is not inside
    /// and places nothing, and the test takes a box in the view as it lies, a box that the node keeps is judged as it
    /// lies, since a member's box is not wanted after its judgement, and a cell's only when it is entered, which most
    /// cells of a walk are not. Any other node, and every node of another parent, is judged as `Judge` judges it.
    struct InCell {
        const RegionCullingAgent& screen;
        const Test test;
        const TraversalState& parent;
        bool asKept;
        bool entersCells;

        [[gnu::always_inline]] EVerdict Member(ARenderNode& member, SBox3& box) const {
            // The flags read once, for the steps and the kept box.
            const NodeFlags flags = member.Flags();
            const SBox3* kept =
                asKept && IsGeometryNodeItself(member) && !HasAny(flags, NodeFlags::NotCulled | NodeFlags::HasBillboard)
                    ? static_cast<GeometryNode&>(member).KeptWorldBox(flags)
                    : nullptr;
            if (!kept) return screen.RegionCullingAgent::Judge(parent, member, box);
            const EVerdict verdict = kept->IsEmpty() ? EVerdict::Visit : JudgeKeptBox(*kept, false, test);
            // The visit follows at once and reads the item and the realized data, which lie apart from the node:
            // asked for together, their misses overlap where the visit would meet them one after the other.
            if (verdict != EVerdict::PassOver) static_cast<const GeometryNode&>(member).PrefetchForVisit();
            return verdict;
        }
        /// Into `judged`, the box that the cell is judged by: the box that it keeps, or `box` where none is kept and
        /// the judgement writes it there.
        [[gnu::always_inline]] EVerdict TreeCell(BSPCell& cell, SBox3& box, const SBox3*& judged) const {
            const SBox3* kept = asKept ? cell.KeptWorldBox() : nullptr;
            judged = kept ? kept : &box;
            if (!kept) return screen.RegionCullingAgent::Judge(parent, cell, box);
            if (kept->IsEmpty()) return EVerdict::Visit;
            return JudgeKeptBox(*kept, entersCells, test);
        }
    };

    [[gnu::always_inline]] InCell In(const TraversalState& parent) const {
        return {screen, test, parent,
                !parent.HasAny(TraversalFlags::Inside) && !parent.mpWorldMatrix &&
                    Test::TestsInAnyView(screen.mScreenLocale),
                screen.mEntersCells};
    }
};

INodeScreen::EVerdict RegionCullingAgent::JudgeMember(const TraversalState& parent, ARenderNode& member,
                                                      SBox3& box) const {
    const TreeJudgements<RegionTest> judge{*this, {*mScreenRegion, mScreenLocale}};
    return judge.In(parent).Member(member, box);
}

QEL_PICK_ROAD INodeScreen::EVerdict RegionCullingAgent::JudgeTreeCell(const TraversalState& parent, BSPCell& cell,
                                                                      SBox3& box) const {
#if defined(__x86_64__)
    // The faces are handed only where their test runs: the descent takes them alike.
    if (mScreenFaces) return JudgeTreeCellInWideLanes(parent, cell, box);
#endif
    const TreeJudgements<RegionTest> judge{*this, {*mScreenRegion, mScreenLocale}};
    const SBox3* judged = nullptr;
    const EVerdict verdict = judge.In(parent).TreeCell(cell, box, judged);
    if (verdict == EVerdict::Enter && judged != &box) box = *judged;
    return verdict;
}

#if defined(__x86_64__)
QEL_PICK_ROAD __attribute__((target("avx2"))) void
RegionCullingAgent::DescendInWideLanes(TreeCellDescent& walk, const INodeScreen& screen, BSPCell& cell) {
    const auto& self = static_cast<const RegionCullingAgent&>(screen);
    const FacesTest test{*self.mScreenRegion, *self.mScreenFaces, self.mScreenHasDepth};
    DescendTreeCells(walk, TreeJudgements<FacesTest>{self, test}, cell);
}
#endif

#if defined(__x86_64__)
QEL_PICK_ROAD __attribute__((target("avx2"))) INodeScreen::EVerdict
RegionCullingAgent::JudgeTreeCellInWideLanes(const TraversalState& parent, BSPCell& cell, SBox3& box) const {
    const FacesTest test{*mScreenRegion, *mScreenFaces, mScreenHasDepth};
    const SBox3* judged = nullptr;
    const EVerdict verdict = TreeJudgements<FacesTest>{*this, test}.In(parent).TreeCell(cell, box, judged);
    if (verdict == EVerdict::Enter && judged != &box) box = *judged;
    return verdict;
}
#endif

#if defined(__x86_64__)
/// As `ISelectionRegion::TestBox` tests it, which answers `Outside` for an empty box.
QEL_PICK_ROAD __attribute__((target("avx2"))) EBoxContainment
RegionCullingAgent::TestOnScreenInWideLanes(const SBox3& box) const {
    if (box.IsEmpty()) return EBoxContainment::Outside;
    return FacesTest{*mScreenRegion, *mScreenFaces, mScreenHasDepth}(box);
}
#endif

QEL_PICK_ROAD INodeScreen::TreeDescentFunction* RegionCullingAgent::TreeDescent() const {
#if defined(__x86_64__)
    if (mScreenFaces && typeid(*this) == typeid(RegionCullingAgent)) return &RegionCullingAgent::DescendInWideLanes;
#endif
    return nullptr;
}

APickAgent::APickAgent() {
    Parameters().Declare(SelectionNames::SelectionContext(), EParameterType::Object);
    Parameters().Declare(SelectionNames::IntersectionList(), EParameterType::Object);
}

QEL_PICK_ROAD bool APickAgent::BeginPass(ADrawContext&, IWorld*, bool) {
    // A parameter that a host took away leaves the agent without its input, so that it reports nothing.
    if (mInputsRead.AreCurrent(Parameters())) return false;

    const AParameter* selection = mSelectionParameter.In(Parameters());
    const AParameter* hits = mHitsParameter.In(Parameters());
    mSelection = selection ? selection->AsObject<SelectionContext>() : nullptr;
    mHits = hits ? hits->AsObject<IIntersectionList>() : nullptr;
    RememberRead(mInputsRead, *this,
                 selection && hits && selection->HoldsObjectAs<SelectionContext>() &&
                     hits->HoldsObjectAs<IIntersectionList>());
    return false;
}

QEL_PICK_ROAD EAgentControl APickAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr&) {
    ARenderNode* node = state.RenderNode();
    if (!node || !node->IsOriginal()) return EAgentControl::SkipAgents;

    NodeState* selecting = state.FindClientState<SelectionState>();
    if (!mSelection || !mHits || !selecting || !context.SelectionRegion()) return EAgentControl::Continue;
    if (node->HasAny(NodeFlags::HasClippingPlanes) && IsClippedAway(*node, state)) return Miss(*mSelection);
    // A tree files a node whose box is not a number in a cell whose box does not hold it: the node is tested rather
    // than taken as lying inside with its cell.
    if (state.HasAny(TraversalFlags::Inside) && HoldsNaN(state.mWorldBox)) state.mFlags &= ~TraversalFlags::Inside;
    return Pick(*node, context, state, *selecting);
}

bool APickAgent::TakesWholeItems() const {
    return HasAny(mSelection->mSelectionType, ESelectionType::Item) && !mSelection->mForceGeometryTest;
}

QEL_PICK_ROAD bool APickAgent::IsFinished(const NodeState& selecting) const {
    return selecting.HasAny(ENodeStateFlags::Stop) || (mSelection->mStopAtFirstHit && mHits->Count() > 0);
}

EntityAgent::EntityAgent() {
    Parameters().Declare(ViewportIndexID(), 0);
}

QEL_PICK_ROAD bool EntityAgent::BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) {
    if (!mViewportRead.AreCurrent(Parameters())) {
        const AParameter* viewport = mViewportParameter.In(Parameters());
        mViewport = viewport ? viewport->AsInt() : 0;
        RememberRead(mViewportRead, *this, viewport != nullptr);
    }
    return APickAgent::BeginPass(context, world, multiThreaded);
}

QEL_PICK_ROAD EAgentControl EntityAgent::Pick(ARenderNode& node, ADrawContext& context, TraversalState& state,
                                              NodeState& selecting) const {
    // A geometry node of the library's own classes is neither a symbol nor a point: its class answers the casts by its
    // bases alone, a dozen calls that most picks would make for nothing.
    const bool isGeometryNode = IsGeometryNodeItself(node);
    if (!isGeometryNode) {
        if (const auto* symbol = InterfaceCast<SymbolNode>(&node))
            return IsShownIn(*symbol, mViewport) ? Test(node, context, state, selecting) : Miss(*mSelection);
        if (IsPointNode(node)) return Test(node, context, state, selecting);
    }

    if (!TakesWholeItems() || mSelection->WantsHitPoint()) return EAgentControl::Continue;
    // What its own planes cut away is not taken with it: its items' tests keep only what they keep.
    if (state.HasAny(TraversalFlags::Inside) && !node.HasAny(NodeFlags::HasClippingPlanes))
        return ReportWhole(node, state, selecting);
    // Those classes have no test of their own, and leave the node to the test of its render items: `Test` as it
    // answers for `NotHandled`.
    if (isGeometryNode) return IsFinished(selecting) ? EAgentControl::Abort : EAgentControl::Continue;
    return Test(node, context, state, selecting);
}

EAgentControl EntityAgent::ReportWhole(ARenderNode& node, const TraversalState& state, NodeState& selecting) const {
    const auto hit = mHits->Creator().NewItemIntersection();
    hit->HitNode(&node);
    hit->HitPath(state.mpOccurrence.Get());
    hit->WorldMatrix(state.mpWorldMatrix.Get());

    mHits->Report(hit, *mSelection, &selecting);
    return IsFinished(selecting) ? EAgentControl::Abort : EAgentControl::Prune;
}

EAgentControl EntityAgent::Test(ARenderNode& node, ADrawContext& context, TraversalState& state,
                                const NodeState& selecting) const {
    const ESelectResult result = node.SelectTest(context, *mSelection, state, mHits);
    if ((result == ESelectResult::Miss && mSelection->NotifyMiss()) || IsFinished(selecting))
        return EAgentControl::Abort;
    return result == ESelectResult::NotHandled ? EAgentControl::Continue : EAgentControl::Prune;
}

QEL_PICK_ROAD bool SelectionLODAgent::BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) {
    const bool seesCells = LODAgent::BeginPass(context, world, multiThreaded);
    mHasPicture = context.LODScreenSize() > 1;

    if (const auto* point = mHasPicture ? nullptr : InterfaceCast<PointRegion>(context.SelectionRegion())) {
        FitToPicture(context, vec2i(point->TargetSize()));
        mHasPicture = true;
    }
    return seesCells;
}

QEL_PICK_ROAD EAgentControl SelectionLODAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr&) {
    const ARenderNode* node = state.RenderNode();
    if (!mHasPicture || (node && (node->HasAny(NodeFlags::NotCulled) || !HasOwnLevels(*node))))
        return EAgentControl::Continue;

    const TraversalFlags found = state.mFlags;
    CalculateLOD(context, state, *state.mpNode);
    state.mFlags = found;
    state.mActiveLOD = std::max(state.mActiveLOD, kCoarsestDrawnLOD);
    return EAgentControl::Continue;
}

} // namespace QEL::Graphics
