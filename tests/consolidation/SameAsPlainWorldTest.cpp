/*
 * Puts the same nodes into a plain world and into one that merges or instances their meshes, and
 * demands matching pictures, picks or triangles. EditedScene feeds the random test: two scenes
 * with equal seeds take the same edits, and picks are compared by node numbers because the nodes
 * themselves differ. TriangleReader ends a walk over the merged world and turns what would be
 * drawn into comparable triangles. The test parameter picks the merging world in NewWorld, which
 * for the LOD worlds also writes to a shared options instance, so a test that wants the defaults
 * assigns them after that call.
 */
#include "ConsolidationTest.h"

#include <qel/consolidation/buckets/ConsolidatedWorld.h>
#include <qel/consolidation/instancing/LODInstancingWorld.h>
#include <qel/consolidation/lod/LODConsolidatedWorld.h>
#include <qel/consolidation/lod/LODConsolidationOption.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/BasicMaterialEffectInstance.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/effects/stock/StockEffectNames.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/lighting/LightInstance.h>
#include <qel/platform/devices/meshes/InstancedMesh.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/states/RenderStateCache.h>
#include <qel/platform/objects/math/GridLocaleStrategy.h>
#include <qel/platform/objects/support/Containers.h>
#include <qel/startup/DefaultStyles.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/stylization/styles/LineStroke.h>
#include <qel/stylization/styles/LineStyleCache.h>
#include <qel/stylization/tessellation/LineStrips.h>
#include <qel/toolkit/changes/GroupChangePacket.h>
#include <qel/toolkit/changes/ItemChangePacket.h>
#include <qel/toolkit/changes/StandardObjectManager.h>
#include <qel/toolkit/occurrences/OccurrenceFilterWorld.h>
#include <support/Cameras.h>
#include <support/CapturedReports.h>
#include <support/LiveObjects.h>
#include <support/Realized.h>

#include <cstring>
#include <random>
#include <set>

namespace QEL::Testing {
namespace {

/// A scene of leaves and nested, shared groups under random edits. Two of them with one seed stay alike.
///
/// Every placement has a depth of its own and keeps edges off the pixel centres, so that the picture depends neither on
/// the order of drawing nor on rounding.
class EditedScene {
public:
    EditedScene(const AutoPtr<IWorld>& world, std::vector<AutoPtr<EffectInstance>> effects)
        : mManager(world), mEffects(std::move(effects)) {
        // Otherwise a world does not hear that a group has gained children, and culls it by its old box.
        world->SupportsNotification(true);

        // The inner group stands under both left and right, so its two leaves are drawn twice, at
        // two places, from the start.
        const auto inner = NewGroup({NewLeaf(), NewLeaf()});
        const auto left = NewGroup({inner, NewLeaf()});
        const auto right = NewGroup({inner, NewLeaf()});
        // The empty group starts with no children and so with nothing to measure; AddChild may
        // fill it later.
        for (const auto& group : {left, right, NewGroup({})})
            AddToTop(group);
        for (int i = 0; i < 20; ++i)
            AddToTop(NewLeaf());
        mManager.SyncChanges();
    }

    IWorld& World() const { return *mManager.World(); }

    // Syncs after each edit, so that the world takes the edits one by one and not as a batch. A
    // count of zero leaves the world as it was for the next frame.
    void Edit(int count) {
        for (int i = 0; i < count; ++i) {
            EditOnce();
            mManager.SyncChanges();
        }
    }

    // Empties the world without the manager, so mTop has to be emptied too, or RemoveFromTop would
    // ask for nodes that are gone. The groups, leaves and links stay: later edits still change
    // them, and ShowGroup can bring a group back with its children.
    void Clear() {
        World().Clear();
        mTop.clear();
    }

    /// The numbers of the node and of the groups above it.
    std::vector<int> NameOf(const IIntersection& hit) const {
        // Pointers differ between two scenes, but places in mNodes agree, as both create their
        // nodes in the same order. The first leaf, number 0, lies in inner, number 2: hit by way
        // of left it is named {0, 2, 4}, by way of right {0, 2, 6}.
        std::vector<int> name{IndexOf(mNodes, hit.HitNode())};
        for (const Occurrence* link = hit.HitPath(); link; link = link->Parent())
            name.push_back(IndexOf(mNodes, link->RenderNode()));
        return name;
    }

private:
    // Gives 0 to end - 1; end must not be zero. The numbers of std::mt19937 are laid down by the
    // standard and the remainder adds nothing that varies by library, unlike
    // std::uniform_int_distribution.
    int Below(std::size_t end) { return int(mRandom() % end); }

    template <class T>
    T& AnyOf(std::vector<T>& list) {
        // The list must not be empty. The constructor fills the lists of nodes, leaves and groups,
        // and nothing is taken out of them afterwards.
        return list[Below(list.size())];
    }

    mat4f NewPlace(int reach, float depthStep) {
        // The braces fix the order of the random draws. With a reach of 50, x and y are whole
        // numbers from -50 to 49. The depth grows by one step per place given out, moves included,
        // so a moved node gets a fresh depth too.
        const vec3f offset{float(Below(2 * reach) - reach), float(Below(2 * reach) - reach), ++mPlaces * depthStep};
        return mat4f::Scaling({float(1 + Below(2)), 1, 1}) * mat4f::Translation(offset);
    }
    // The small shift comes before the scaling. Groups move by whole numbers in x and y and
    // stretch x by 1 or 2, so the fraction in x runs through .1, .2, .4, .8 and .6 with each
    // doubling and does not reach 0 or .5; in y it stays .2.
    mat4f LeafPlace() { return mat4f::Translation({0.1f, 0.2f, 0}) * NewPlace(50, 0.01f); }
    // The step shares no small multiple with the leaves' 0.01: 0.003713 times n is a multiple of
    // 0.01 only if n is a multiple of 10000. A leaf shifted by its group therefore does not land
    // on the depth of another leaf.
    mat4f GroupPlace() { return NewPlace(8, 0.003713f); }

    AutoPtr<SimpleMesh> NewMesh() {
        using enum EPrimitiveType;
        const std::vector<vec3f> square{{0, 0, 0}, {0, 5, 0}, {5, 0, 0}, {5, 5, 0}};
        // Mixes strips with lists, indexed meshes with unindexed ones, and triangles with lines
        // and points, which cannot share a draw with them. Two rolls in eight give the quad.
        switch (Below(8)) {
        case 0: return MeshOf(TriangleStrip, square);
        case 1: return MeshOf(TriangleStrip, square, {0, 1, 2, 3});
        case 2: return MeshOf(TriangleList, {{0, 0, 0}, {0, 6, 0}, {6, 0, 0}});
        case 3: return MeshOf(LineStrip, square, {0, 1, 3});
        case 4: return MeshOf(PointList, square);
        case 5: return MeshOf(PointList, square, {0, 3});
        default: return QuadMesh({0, 0}, {4, 3});
        }
    }

    AutoPtr<ARenderNode> NewLeaf() {
        const auto mesh = NewMesh();
        const auto effect = AnyOf(mEffects);
        const auto leaf = NodeOf(mesh, effect, LeafPlace());

        // Behind a filter world, an instancing world takes some of the leaves.
        const bool isFiltered = InterfaceCast<Occurrences::OccurrenceFilterWorld>(&World()) != nullptr;
        // Takes leaves 0, 4, 8 and so on, counted before this one is added. The choice uses no
        // random number; otherwise the plain scene, where the cast gives null, would drift away
        // from the merged one.
        leaf->SetFlags(NodeFlags::InstancingCandidate, isFiltered && mLeaves.size() % 4 == 0);
        return mNodes.emplace_back(mLeaves.emplace_back(leaf));
    }

    AutoPtr<ARenderNode> NewGroup(const ListOfNodes& children) {
        // The children are held in a BSP world in both scenes, so just the outermost world differs
        // between them.
        const auto group = GroupOf(BSPWorldOf(), children, GroupPlace());
        // RemoveChild and AddChild look up parents and children in mLinks, so each child given
        // here has to be entered there.
        for (const auto& child : children)
            mLinks.emplace_back(group, child);
        return mNodes.emplace_back(mGroups.emplace_back(group));
    }

    // Enters the node in mTop and hands it to the manager together, so that mTop mirrors what
    // stands directly in the world. The callers sync.
    void AddToTop(const AutoPtr<ARenderNode>& node) { mManager.AddNode(mTop.emplace_back(node)); }

    void EditOnce() {
        using enum ChangeFlags;
        // Four rolls in fourteen, 10 to 13, add a leaf and one takes something from the top, so
        // the scene tends to grow. An edit that turns out to do nothing still uses up the same
        // random numbers in both scenes.
        switch (Below(14)) {
        case 0: return RemoveFromTop();
        case 1: return Move(*AnyOf(mGroups), GroupPlace());
        case 2:
        case 3: return Move(*AnyOf(mLeaves), LeafPlace());
        case 4: return Recolor();
        // Two rolls in three show, so that hidden nodes do not pile up until there is little left
        // to compare.
        case 5: return Switch(Below(3) ? Show : Hide);
        case 6: return Switch(Below(3) ? MakeSelectable : MakeUnselectable);
        case 7: return AddChild();
        case 8: return RemoveChild();
        case 9: return ShowGroup();
        default: return AddToTop(NewLeaf());
        }
    }

    void Move(ARenderNode& node, const mat4f& place) { mManager.ChangeNode(MovePacket(node, place)); }

    void Switch(ChangeFlags flags) {
        // One roll in three goes straight to a group. There are four groups among a growing number
        // of leaves, so they would seldom be hit otherwise, although hiding one affects everything
        // below it.
        ARenderNode& node = Below(3) ? *AnyOf(mNodes) : *AnyOf(mGroups);
        mManager.ChangeNode(PacketOf(node, flags));
    }

    void Recolor() {
        const auto packet = StaticCast<ItemChangePacket>(PacketOf(*AnyOf(mLeaves), ChangeFlags::Effect));
        // May pick the effect the leaf already has, or the other of two equal ones; the picture
        // then has to stay the same.
        packet->NewEffect(AnyOf(mEffects).Get());
        mManager.ChangeNode(packet);
    }

    void RemoveFromTop() {
        if (mTop.empty()) return;
        const int index = Below(mTop.size());
        // The node is read from mTop here, so it leaves the list afterwards. What the removal does
        // to the order of mTop is the same in both scenes.
        mManager.RemoveNode(mTop[index]);
        RemoveUnorderedAt(mTop, index);
    }

    /// Also one that stands under other groups.
    void ShowGroup() {
        // A group on top is not added a second time, but one may stand both on top and under a
        // parent: inner, once shown, is drawn at its own place besides those under left and right.
        if (const auto group = AnyOf(mGroups); !Contains(mTop, group)) AddToTop(group);
    }

    /// A new leaf, or a group that is older than its new parent, which keeps cycles out.
    void AddChild() {
        const int parent = Below(mGroups.size());
        // Groups are created in the constructor alone, children first, so a link always runs from
        // a higher index in mGroups to a lower one. Parent 2, for example, can take group 0 or 1
        // but not 2 or 3; parent 0 gets leaves only.
        const AutoPtr<ARenderNode> child = parent > 0 && Below(3) == 0 ? mGroups[Below(parent)] : NewLeaf();
        // Stops at a group that is already a child there, so that a pair stands once in mLinks and
        // one removal undoes it. A new leaf passes.
        if (Contains(mLinks, Link(mGroups[parent], child))) return;

        const auto packet = StaticCast<GroupChangePacket>(mGroups[parent]->NewChangePacket());
        packet->ChildToAdd(child.Get());
        mManager.ChangeNode(packet);
        mLinks.emplace_back(mGroups[parent], child);
    }

    void RemoveChild() {
        if (mLinks.empty()) return;
        const int index = Below(mLinks.size());

        // The packet takes both ends of the link from mLinks, so the entry is removed last.
        const auto packet = StaticCast<GroupChangePacket>(mLinks[index].first->NewChangePacket());
        packet->ChildToRemove(mLinks[index].second.Get());
        mManager.ChangeNode(packet);
        RemoveUnorderedAt(mLinks, index);
    }

    using Link = std::pair<AutoPtr<GroupNode>, AutoPtr<ARenderNode>>;

    StandardObjectManager mManager;
    std::vector<AutoPtr<EffectInstance>> mEffects;
    std::mt19937 mRandom{6};
    int mPlaces = 0;
    // Grows but does not shrink, so that an index stays the name of its node even after the node
    // has left the world.
    ListOfNodes mNodes;
    ListOfNodes mTop;
    std::vector<AutoPtr<GeometryNode>> mLeaves;
    std::vector<AutoPtr<GroupNode>> mGroups;
    std::vector<Link> mLinks;
};

/// Corners on the integer grid, starting at the least, so that equal triangles of equal winding compare equal. The
/// winding is the one that faces the front: a draw under a mirroring matrix takes the other winding as its front.
using Triangle = std::array<std::array<long, 3>, 3>;

bool Mirrors(const mat4f& matrix) {
    // An odd number of flipped axes makes the determinant negative: scaling by (-1, 2, 1) gives
    // -2, while flipping two axes gives a positive value and leaves the winding as it was.
    return Determinant(matrix.Upper3x3()) < 0;
}

// Expects the corners of the mesh three to a triangle. The set keeps duplicates, so that a
// triangle drawn twice does not pass for one drawn once.
void AddTriangles(const SimpleMesh& mesh, const mat4f& placement, std::multiset<Triangle>& triangles, bool turnedOver) {
    const std::vector<vec3f> corners = CornersOf(mesh);
    for (std::size_t first = 0; first < corners.size(); first += 3) {
        Triangle triangle;
        for (int i = 0; i < 3; ++i) {
            const vec3f corner = TransformPoint(corners[first + i], placement);
            // Rounding absorbs what the matrices lose in floating point: 1.9999 and 2.0001 both
            // become 2. It needs placements that put the corners on whole numbers.
            triangle[i] = {std::lround(corner.x), std::lround(corner.y), std::lround(corner.z)};
        }
        if (turnedOver) std::swap(triangle[1], triangle[2]);
        // Turning the corners round in a circle keeps the winding, which sorting them would lose:
        // (2,0,1), (0,0,0), (0,2,0) becomes (0,0,0), (0,2,0), (2,0,1).
        std::ranges::rotate(triangle, std::ranges::min_element(triangle));
        triangles.insert(triangle);
    }
}

/// Reads back what a walk would draw, each instance by the matrix in its record; the draw's own matrix decides the
/// front.
class TriangleReader final : public AAgent {
public:
    EAgentControl Visit(ADrawContext&, TraversalState& state, IteratorPtr&) override {
        for (const AutoPtr<IRenderItem>& item : state.mRenderItems) {
            const mat4f placement = SharedMatrix::ValuesOf(state.GetItemMatrix(*item).Get());
            if (const auto* instanced = InterfaceCast<InstancedMesh>(item->RenderGeometry()))
                ReadInstances(*instanced, placement);
            else
                AddTriangles(*SimpleMeshOf(item->RenderGeometry()), placement, mTriangles, Mirrors(placement));
            // An instanced mesh counts once, however many instances it holds, so the count stands
            // for draws and not for source nodes.
            ++mItems;
        }
        return EAgentControl::Continue;
    }

    std::multiset<Triangle> mTriangles;
    int mItems = 0;

private:
    void ReadInstances(const InstancedMesh& mesh, const mat4f& placement) {
        const auto records = mesh.InstanceBuffer()->Snapshot();
        for (int instance = 0; instance < mesh.InstanceCount(); ++instance) {
            mat4f own;
            // The matrix is taken from the start of the record; the stride comes from the format,
            // so that further fields may follow it.
            std::memcpy(own[0], &records->Bytes()[instance * mesh.InstanceFormat()->SizeInMemory()], sizeof own);
            // The instance's own matrix applies first, then that of the draw. The front follows
            // from the draw alone, so a mirrored instance under a draw that does not mirror comes
            // out with the wrong winding and fails the comparison.
            AddTriangles(mesh.Mesh(), own * placement, mTriangles, Mirrors(placement));
        }
    }
};

/// Shows neither its geometry nor its effect, and cannot be cloned.
class HostItem final : public IRenderItem {
public:
    HostItem(const AutoPtr<SimpleMesh>& mesh, const AutoPtr<EffectInstance>& effect)
        : mInner(Make<RenderItem>(mesh.Get(), effect.Get())) {}

    void Draw(ADrawContext& context, bool) override { mInner->Draw(context, true); }

private:
    AutoPtr<RenderItem> mInner;
};

enum class EWorld { Buckets, LOD, LODInBackground, LODBehindFilter };

class SameAsPlainWorld : public ConsolidationTest, public testing::WithParamInterface<EWorld> {
protected:
    AutoPtr<IWorld> NewWorld() {
        if (GetParam() == EWorld::Buckets) return Make<ConsolidatedWorld>(&Device());

        // Writes false as well as true, so that a run in the background does not leave its setting
        // to the next LOD world.
        LODConsolidationOption::Instance().mBackgroundTask = GetParam() == EWorld::LODInBackground;
        // Small enough for bins to have several meshes.
        LODConsolidationOption::Instance().mMaxNodePrimitives = 12;

        const auto world = Make<LODConsolidatedWorld>();
        if (GetParam() != EWorld::LODBehindFilter) return world;
        return Make<Occurrences::OccurrenceFilterWorld>(
            Occurrences::ListOfOccurrenceWorld{Make<Instancing::LODInstancingWorld>(), world});
    }

    // Leaves the order of the hits out of the comparison but keeps duplicates: a node found twice
    // by the same path makes the sets differ.
    std::multiset<std::vector<int>> PickedIn(const EditedScene& scene, const vec3f& point) {
        std::multiset<std::vector<int>> names;
        for (const auto& hit : Pick(scene.World(), *RegionAt(point, 60)))
            names.insert(scene.NameOf(*hit));
        mHits.Clear();
        return names;
    }
};

TEST_P(SameAsPlainWorld, UnderRandomEdits) {
    // Declared before the scenes, and so destroyed after them and their lists of nodes.
    const LiveObjects<ARenderNode> nodes;
    // The two reds are equal but separate objects, so leaves can look alike without sharing an
    // effect. The last colour has an alpha of one half.
    const std::vector effects{Solid(kRed), Solid(kRed), Solid(kGreen), Solid(kBlue), Solid({1, 1, 0, 0.5f})};
    EditedScene plain(BSPWorldOf(), effects);
    EditedScene merged(NewWorld(), effects);
    std::size_t hitCount = 0;

    for (int frame = 0; frame < 70; ++frame) {
        // Culling shows a box that is out of date; without it the counts show what is drawn twice.
        mCulls = frame % 2 == 0;
        const Frame expected = Render(plain.World());
        // The level switches every third frame, and the last argument is true on frames 1, 5, 9
        // and so on, when culling is off. With culling changing every frame, the combinations
        // repeat after twelve frames.
        const Frame actual = Render(merged.World(), kSomeLevel + frame / 3 % 2, frame % 4 == 1);
        // With culling, the two worlds may drop different amounts by their own boxes, so the
        // numbers of primitives are compared on the other frames alone.
        ASSERT_TRUE(mCulls || actual.primitives == expected.primitives) << "frame " << frame;
        ASSERT_EQ(CountDifferences(actual.picture, expected.picture), 0) << "frame " << frame;
        ASSERT_EQ(merged.World().Count(), plain.World().Count());

        // Five values of x and three of y with no common factor visit fifteen different points in
        // fifteen frames, starting at (-40, -30).
        const vec3f point(float(frame % 5 * 20 - 40), float(frame % 3 * 30 - 30), 0);
        const auto hits = PickedIn(plain, point);
        ASSERT_EQ(PickedIn(merged, point), hits) << "frame " << frame;
        hitCount += hits.size();

        for (EditedScene* scene : {&plain, &merged}) {
            // Both scenes are emptied after frame 50 has been compared. That frame's three edits
            // follow, so frame 51 shows a world that has just begun to fill again.
            if (frame == 50) scene->Clear();
            scene->Edit(frame % 7 * 3);
        }
    }
    // Two empty sets of hits are equal too; this makes sure that the picks found something.
    EXPECT_GT(hitCount, 200u);

    // The stage holds the last world that it was given.
    Pick(*BSPWorldOf(), *RegionAt({}));
}

TEST_P(SameAsPlainWorld, TheTrianglesAreThoseOfTheSourcesInPlace) {
    using enum EPrimitiveType;
    const std::vector<vec3f> band{{0, 0, 0}, {0, 2, 0}, {2, 0, 1}, {2, 2, 0}, {4, 0, 0}, {4, 3, 2}};
    // As a strip the six points make four triangles whose winding alternates, as a list two. The
    // strip of five indices and the list of one triangle use just some of the vertices.
    const std::vector meshes{MeshOf(TriangleStrip, band), MeshOf(TriangleStrip, band, {5, 4, 3, 2, 1}),
                             MeshOf(TriangleList, band), MeshOf(TriangleList, band, {0, 5, 2}), BoxMesh()};
    // The second parent mirrors, so the shared leaves appear once with each winding.
    const std::vector parents{mat4f::Translation({0, 20, 9}), mat4f::Scaling({-1, 2, 1})};
    const auto red = Solid(kRed);
    const auto world = NewWorld();
    LODConsolidationOption::Instance() = {};

    std::multiset<Triangle> expected;
    ListOfNodes shared;
    for (int i = 0; i < 60; ++i) {
        const auto& mesh = meshes[i % meshes.size()];
        // Whole scales, quarter turns and whole shifts keep whole corners whole, as the rounding
        // in AddTriangles requires.
        const mat4f place = mat4f::Scaling({1.0f + i % 3, 1, 2}) * mat4f::Rotation(i % 3, kPi<float> / 2 * i) *
                            mat4f::Translation({i - 30.0f, float(i % 7), 20});
        const auto leaf = NodeOf(mesh, red, place);
        leaf->SetFlags(NodeFlags::InstancingCandidate, GetParam() == EWorld::LODBehindFilter && i % 2);

        // The first five leaves, one for each mesh, go into the shared group; the other 55 go
        // straight into the world.
        const bool isShared = i < 5;
        isShared ? shared.push_back(leaf) : void(world->Add(leaf.Get()));
        // A shared leaf is expected once under each parent, any other once at its own place.
        for (const mat4f& parent : isShared ? parents : std::vector{mat4f()})
            AddTriangles(*mesh, place * parent, expected, Mirrors(place * parent));
    }
    const auto group = GroupOf(BSPWorldOf(), shared);
    for (const mat4f& parent : parents)
        world->Add(GroupOf(BSPWorldOf(), {group}, parent).Get());

    Render(*world);
    const auto reader = Make<TriangleReader>();
    ListOfAgents agents = CreateAgents({"DrawFilterAgent"_id, "RealizeBoxAgent"_id});
    // The reader comes last, so that it sees the render items as the agents before it leave them.
    agents.insert(agents.end(), {Make<FixedLevelAgent>(kSomeLevel), CreateAgent("SwapAgent"_id), reader});
    Walk(agents, *world);

    EXPECT_EQ(reader->mTriangles, expected);
    // There are 55 leaves on their own and five under two parents, 65 placed meshes in all, so
    // staying below 25 items takes merging or instancing.
    EXPECT_LT(reader->mItems, 25);
}

TEST_P(SameAsPlainWorld, AHardwarePickFindsTheSourceNode) {
    const auto world = NewWorld();
    const auto mesh = QuadMesh({0, 0}, {4, 4});
    const auto red = Solid(kRed);
    ListOfNodes row;
    for (int i = 0; i < 6; ++i) {
        const auto& leaf = row.emplace_back(NodeOf(mesh, red, mat4f::Translation({5.0f * i, 0, 0})));
        leaf->SetFlags(NodeFlags::InstancingCandidate, GetParam() == EWorld::LODBehindFilter && i % 2);
        // The last two quads get a group of their own. The temporary group lives until the end of
        // the whole statement, so its raw pointer holds during the call.
        world->Add(i < 4 ? leaf.Get() : GroupOf(BSPWorldOf(), {leaf}).Get());
    }
    Render(*world);

    mSelection.mHardwarePick = true;
    mSelection.mRegionFlags = ESelectionFlags::NearestOnly;
    // Quad i covers x from 5i to 5i + 4, with a gap of one to the next, and is aimed at in its
    // middle. All six share mesh and material, so the draw alone does not tell which node was hit.
    for (int i = 0; i < 6; ++i)
        EXPECT_THAT(PickedNodes(*world, *RegionAt({5.0f * i + 2, 2, 0})), testing::ElementsAre(row[i].Get())) << i;
}

TEST_P(SameAsPlainWorld, WhatOnlyTheHostCanDrawOrLacksNormalsLooksAsEver) {
    const auto material = NewEffectInstance<BasicMaterialEffectInstance>(&Device(), StockEffectNames::BasicMaterial());
    material->DiffuseColor({0.9f, 0.6f, 0.2f});
    // Takes over the corners of a sphere and nothing else, so the lit material finds no normals.
    const auto bare = MeshOf(EPrimitiveType::TriangleList, CornersOf(*SphereMesh({}, 9, 8)));

    const auto fill = [&](const AutoPtr<IWorld>& world) {
        for (int i = 0; i < 4; ++i) {
            const auto leaf = NodeOf(bare, material);
            if (i >= 2) leaf->RenderItem(Make<HostItem>(QuadMesh({0, 0}, {9, 9}), Solid(kGreen)).Get());
            leaf->SetFlags(NodeFlags::InstancingCandidate, GetParam() == EWorld::LODBehindFilter);
            // The box is given by hand, since the item offers no geometry to measure.
            if (i >= 2) leaf->WorldBox(SBox3({0, 0, 0}, {9, 9, 0}));
            world->Add(GroupOf(BSPWorldOf(), {leaf}, mat4f::Translation({20.0f * i - 40, 0, 20})).Get());
        }
        return world;
    };

    const auto world = fill(NewWorld());
    LODConsolidationOption::Instance() = {};
    const Frame actual = Render(*world);
    // Looks at the merged frame, as the plain one is rendered in the next statement. The last
    // node's green square covers x from 20 to 29 and y from 0 to 9.
    EXPECT_THAT(ColorAt({24, 4, 20}), IsColor(kGreen));
    // A few pixels may differ, since merged vertices can reach the screen by other arithmetic and
    // an edge may round the other way.
    EXPECT_LE(CountDifferences(actual.picture, Render(*fill(BSPWorldOf())).picture), 4);
}

TEST_P(SameAsPlainWorld, LitAndClippedPartsInLocalesTakeFewDraws) {
    GridLocaleStrategy locales(64);
    const auto planes = AutoPtr(new XPlaneSet<float>{{0, 1, 0, 20.2f}});
    const auto material = NewEffectInstance<BasicMaterialEffectInstance>(&Device(), StockEffectNames::BasicMaterial());
    material->DiffuseColor({0.9f, 0.6f, 0.2f});

    const auto sun = Make<LightInstance>(ELightType::Directional);
    sun->EditDescription().mDirection.mValue = {0.4f, -0.5f, 1};
    const auto lighting = Make<GraphicScheme>();
    lighting->AddInstance(sun.Get());
    Context().GlobalGraphicScheme(lighting.Get());

    const auto sphere = SphereMesh({}, 3, 8);
    const auto fill = [&](const AutoPtr<IWorld>& world) {
        ListOfNodes inGroup;
        for (int i = 0; i < 100; ++i) {
            const auto node = NodeOf(sphere, material);
            // The centres span 99 units each way, more than one locale of 64 holds. Node 37, for
            // instance, stands at (26.7, -19.1).
            const vec3d place(i % 10 * 11 - 50.3, i / 10 * 11 - 52.1, 20);
            // The scaling is unequal, so normals carried over like positions would tilt and the
            // light would show it.
            node->WorldMatrix(mat4d::Scaling({1.6, 1, 0.5}) * mat4d::Rotation(2, i) * mat4d::Translation(place),
                              &locales);
            // Every other node is clipped, so that neighbours with the same mesh and material
            // differ in this one state.
            if (i % 2) node->ClippingPlanes(planes.Get());
            i < 90 ? void(world->Add(node.Get())) : inGroup.push_back(node);
        }
        world->Add(GroupOf(BSPWorldOf(), inGroup, mat4f::Translation({9, 8, 40})).Get());
        return world;
    };

    const auto world = fill(NewWorld());
    LODConsolidationOption::Instance() = {};
    const Frame expected = Render(*fill(BSPWorldOf()));
    const Frame actual = Render(*world);

    DumpPicture(actual.picture, "merged-spheres");
    EXPECT_LE(CountDifferences(actual.picture, expected.picture), 4);
    // Two black pictures would agree as well, so the spheres have to cover a fair part of the
    // view.
    EXPECT_GT(CountDifferences(actual.picture, FilledImage(kSize, kSize, kBlack)), 2000);
    EXPECT_LT(actual.draws, expected.draws / 3);
}

// Boxes placed by mirroring matrices around squares of another colour: if a box's inside faces were taken for its
// front, the square would show through the box's near face.
TEST_P(SameAsPlainWorld, AMirroredSolidShowsItsOutside) {
    const auto box = BoxMesh({0, 0, 10}, {20, 20, 30});
    const auto fill = [&](const AutoPtr<IWorld>& world) {
        // The first matrix puts its box at x from -25 to -5, the second at x from 5 to 25, both at
        // y from -25 to -5. Each square lies at depth 20, halfway between the near and far faces
        // at 10 and 30.
        const std::pair<mat4f, vec2f> boxes[] = {
            {mat4f::Scaling({-1, 1, 1}) * mat4f::Translation({-5, -25, 0}), {-20, -20}},
            {mat4f::Scaling({1, -1, 1}) * mat4f::Translation({5, -5, 0}), {10, -20}}};
        for (const auto& [place, square] : boxes) {
            for (const auto& node : {NodeOf(box, Solid(kRed), place),
                                     NodeOf(QuadMesh(square, square + vec2f(10, 10), 20), Solid(kGreen))}) {
                node->SetFlags(NodeFlags::InstancingCandidate, GetParam() == EWorld::LODBehindFilter);
                world->Add(node.Get());
            }
        }
        return world;
    };

    const auto world = fill(NewWorld());
    LODConsolidationOption::Instance() = {};
    // Set before both renders. Without culling, both sides of a box would be drawn and a wrong
    // winding would not show.
    Device().SetRasterizerState(Device().States().Acquire<ARasterizerState>("FillCullCCW"_id));
    const Frame expected = Render(*fill(BSPWorldOf()));
    // Checks the plain picture itself, in the middle of each square, before the merged one is
    // measured against it.
    EXPECT_THAT(ColorAt({-15, -15, 0}), IsColor(kRed));
    EXPECT_THAT(ColorAt({15, -15, 0}), IsColor(kRed));
    EXPECT_EQ(CountDifferences(Render(*world).picture, expected.picture), 0);
}

// Merged with others, an index beyond the mesh's vertices would point into their vertices, or have them all refused.
TEST_P(SameAsPlainWorld, AMeshWithAnIndexBeyondItsVerticesSpoilsNoOther) {
    const std::vector<vec3f> square{{0, 0, 20}, {0, 9, 20}, {9, 0, 20}, {9, 9, 20}};
    const auto sound = MeshOf(EPrimitiveType::TriangleList, square, {0, 1, 2, 2, 1, 3});
    const auto unsound = MeshOf(EPrimitiveType::TriangleList, square, {0, 1, 2, 2, 1, 40});
    const auto red = Solid(kRed);
    const auto world = NewWorld();
    LODConsolidationOption::Instance() = {};
    for (int i = 0; i < 6; ++i)
        world->Add(NodeOf(i == 2 ? unsound : sound, red, mat4f::Translation({10.0f * i - 30, 0, 0})).Get());

    // Stands before the render, to catch what is reported during the frame.
    const CapturedReports reports;
    Render(*world);
    for (int i = 0; i < 6; ++i)
        EXPECT_THAT(ColorAt({10.0f * i - 27, 6, 20}), IsColor(i == 2 ? kBlack : kRed)) << i;
    EXPECT_THAT(reports.Errors(), testing::Contains(testing::HasSubstr("beyond")));
}

TEST_P(SameAsPlainWorld, AWideStrokeOfALineBelowTheViewReachesIn) {
    // One unit to the pixel, y downward: a stroke 20 pixels wide along a line 2 pixels below the view shows 8 rows.
    // The far triangles give the trees cells of their own, one of them below the view.
    UseCamera(PixelCamera(kSize, kSize));
    InitStyleGraphs();
    const auto graph = ObjModel::Factory().Create<StyleGraph>(StyleGraphs::ScreenSymbolizationGraph());
    const auto stroke = Make<LineStroke>();
    stroke->LineWeightInDeviceUnits(20);
    graph->Input(StyleParameters::LineStroke())->AsObject(stroke);
    graph->Input(StyleParameters::LineStyle())
        ->AsObject(
            LineStyleCache::Current()->Acquire(L":/symbols/Dashed.xml", 1, 1, ESymbolWrapMode::AsDefined, false, true));
    const std::vector<vec3f> line{{20, kSize + 2.0f, 0.5f}, {100, kSize + 2.0f, 0.5f}};
    const auto red = Solid(kRed);
    const auto fill = [&](IWorld& world) {
        for (int i = 0; i < 16; ++i)
            world.Add(Triangles(1, {1000.0f + 10 * float(i % 4), 1000.0f + 10 * float(i / 4), 0.5f}).Get());
        // The line itself lies wholly outside the view, so a world that culls by the bare line,
        // without the width of its stroke, loses the node.
        const auto node = NodeOf(LineStripOf<float>(line), red);
        node->AttachedStyleGraph(graph.Get());
        world.Add(node.Get());
    };
    const auto plain = ListWorldOf();
    const auto merged = NewWorld();
    fill(*plain);
    fill(*merged);

    const Frame expected = Render(*plain);
    // Solid, the stroke would fill 8 rows of 80 pixels; the dashes must leave more than half of
    // that.
    EXPECT_GT(CountPixels(expected.picture, kRed), 8 * 40);
    EXPECT_EQ(CountDifferences(Render(*merged).picture, expected.picture), 0);
}

// Merged nodes draw with one material. One that all their sources share shows an edit in place at once, as a plain
// world does; of equal materials, an edit of one shows on its own node once that node changes, and never on the others.
TEST_P(SameAsPlainWorld, AMaterialEditedInPlaceShowsOnNoOtherNode) {
    const vec3f left{-20, 0, 20};
    const vec3f right{20, 0, 20};
    // The right square may come after a frame, and so into a mesh merged before.
    const struct {
        bool shared;
        bool editLeft;
        // Without sharing, both sides are edited in turn, because the one material of the merged
        // mesh may stem from either node.
        bool rightLater;
    } cases[] = {{true, true, false}, {false, true, false}, {false, false, false}, {false, true, true}};

    for (const auto& [shared, editLeft, rightLater] : cases) {
        SCOPED_TRACE(testing::Message() << "shared " << shared << ", left edited " << editLeft << ", right later "
                                        << rightLater);
        const auto leftEffect = Solid(kRed);
        const auto rightEffect = shared ? leftEffect : Solid(kRed);
        const auto world = NewWorld();
        StandardObjectManager manager(world);
        // Squares, small enough for a merged mesh to take in the second after the first.
        const auto leftSquare = NodeOf(QuadMesh({-30, -10}, {-10, 10}, 20), leftEffect);
        const auto rightSquare = NodeOf(QuadMesh({10, -10}, {30, 10}, 20), rightEffect);
        world->Add(leftSquare.Get());
        if (rightLater) {
            Render(*world);
            manager.AddNode(rightSquare);
            manager.SyncChanges();
        } else {
            world->Add(rightSquare.Get());
        }
        Render(*world);

        const vec3f edited = editLeft ? left : right;
        const vec3f other = editLeft ? right : left;
        // The colour changes on the effect itself, with no packet to tell the world about it.
        StaticCast<SolidEffectInstance>(editLeft ? leftEffect : rightEffect)->Color({0, 1, 0});
        Render(*world);
        EXPECT_THAT(ColorAt(other), IsColor(shared ? kGreen : kRed));
        // With separate materials the edited node may still show either colour here, so nothing is
        // asked of it until it has changed.
        if (shared) {
            EXPECT_THAT(ColorAt(edited), IsColor(kGreen));
        }

        // Announces a change of the edited node; from then on its new colour has to show, and the
        // other node must still keep its own.
        manager.ChangeNode(PacketOf(editLeft ? *leftSquare : *rightSquare, ChangeFlags::HostAppearance1));
        manager.SyncChanges();
        Render(*world);
        EXPECT_THAT(ColorAt(edited), IsColor(kGreen));
        EXPECT_THAT(ColorAt(other), IsColor(shared ? kGreen : kRed));
    }
}

// Runs each test above once per world. A new value has to be listed here and handled in NewWorld,
// which treats one it does not name as a plain LOD world.
INSTANTIATE_TEST_SUITE_P(Worlds, SameAsPlainWorld,
                         testing::Values(EWorld::Buckets, EWorld::LOD, EWorld::LODInBackground,
                                         EWorld::LODBehindFilter));

} // namespace
} // namespace QEL::Testing
