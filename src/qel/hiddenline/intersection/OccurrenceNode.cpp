/*
 * Mirrors a walk as a tree of boxes, finds the pairs of leaves that may cross, and computes their
 * segments. AddChild and SetState build the tree during the walk; FindIntersectionPairs then
 * collects the pairs, and CalculateIntersections works through them and hands them to IEAttribute.
 * The pairs hold plain pointers into the tree, so the tree must outlive them and stay unchanged
 * from the search on.
 */
#include <qel/hiddenline/intersection/OccurrenceNode.h>

#include <qel/edges/EdgeItems.h>
#include <qel/platform/objects/math/ALocale.h>
#include <qel/platform/objects/threads/Parallel.h>
#include <qel/toolkit/traversal/TraversalState.h>

#include <algorithm>

namespace QEL::Graphics::IntersectionEdges {

namespace {

double VolumeOf(const SBox3& box) {
    const vec3d size = box.Size();
    return size.x * size.y * size.z;
}

// A leaf paired with itself counts twice: 1000 triangles give 2000.
std::int64_t TriangleCountOf(const OccurrencePair& pair) {
    return pair.first->Geometry()->triangleCount + pair.second->Geometry()->triangleCount;
}

/// How near two corners must be to count as one.
float ToleranceFor(const SBox3& a, const SBox3& b) {
    // Taken from the longest side of either box: with longest sides of 200 and 50, the tolerance
    // is 200 / 2 * 1e-6 = 0.0001.
    constexpr double kShareOfHalfExtent = 1e-6;
    const vec3d size = Max(a.Size(), b.Size());
    return static_cast<float>(std::max({size.x, size.y, size.z}) / 2 * kShareOfHalfExtent);
}

} // namespace

// Stops at the first item with triangles, so the running total is incomplete and is dropped.
bool OccurrenceNode::HasTriangles(const TraversalState& state, int lod) {
    std::int64_t total = 0;
    return std::ranges::any_of(state.mRenderItems,
                               [&](const auto& item) { return findTriangles(item.Get(), lod, total); });
}

// The lock covers both the move of the geometry and the insertion, as siblings may be added at
// once. A forward list keeps its elements in place, so references handed out earlier stay good.
OccurrenceNode& OccurrenceNode::AddChild(bool isVisible) {
    const std::lock_guard lock(mChildLock);
    if (mGeometry) MoveGeometryToChild();
    return mChildren.emplace_front(isVisible);
}

void OccurrenceNode::SetState(const TraversalState& state) {
    // Set before the early return: a node without geometry still needs its box to let the pair
    // search reach its children.
    mBox = state.mWorldBox;
    ARenderNode* node = IEAttribute::GetNodeFromTraversalState(state);
    if (!node) return;

    const int lod = EdgeLevelOf(state);
    PlacedMeshes meshes;
    std::int64_t triangleCount = 0;
    for (const AutoPtr<IRenderItem>& item : state.mRenderItems) {
        if (SimpleMesh* mesh = findTriangles(item.Get(), lod, triangleCount))
            meshes.push_back({mesh, state.GetItemMatrix(*item)});
    }

    const bool needsComputing = !IEAttribute::Find(state);
    mGeometry = std::make_unique<GeometryNode>(GeometryNode{node, state.mpOccurrence, lod, Circumstances(state),
                                                            std::move(meshes), triangleCount, needsComputing});
    // Keeps triangles out of inner nodes even when the children came before the state.
    if (!mChildren.empty()) MoveGeometryToChild();
}

void OccurrenceNode::MoveGeometryToChild() {
    OccurrenceNode& leaf = mChildren.emplace_front(mIsVisible);
    // This node's box may also cover its children, so the leaf gets a box made from its own
    // meshes, which rules out more pairs.
    for (const auto& [mesh, matrix] : mGeometry->meshes)
        leaf.mBox.IncludeBox(PlaceBox(mesh->ModelBox(), matrix.Get(), mGeometry->circumstances.locale));
    leaf.mGeometry = std::move(mGeometry);
}

void OccurrenceNode::FindIntersectionPairs(ListOfOccurrencePairs& pairs) const {
    if (mGeometry && mGeometry->needsComputing) pairs.push_back({this, this});

    // Compares a child with its earlier siblings alone, so two siblings meet once: A, B, C give
    // B-A, C-A and C-B. Pairs inside a child come from the recursive call.
    for (auto child = mChildren.begin(); child != mChildren.end(); ++child) {
        for (auto earlier = mChildren.begin(); earlier != child; ++earlier)
            child->FindIntersectionPairs(*earlier, pairs);
        child->FindIntersectionPairs(pairs);
    }
}

void OccurrenceNode::FindIntersectionPairs(const OccurrenceNode& other, ListOfOccurrencePairs& pairs) const {
    // Drops whole subtrees at once, which relies on a node's box enclosing those of its children.
    if (!mBox.Intersects(other.mBox)) return;

    if (mGeometry && other.mGeometry) {
        if (mGeometry->needsComputing || other.mGeometry->needsComputing) pairs.push_back({this, &other});
    } else if (!mChildren.empty() && (other.mChildren.empty() || VolumeOf(other.mBox) <= VolumeOf(mBox))) {
        for (const OccurrenceNode& child : mChildren)
            child.FindIntersectionPairs(other, pairs);
    } else {
        for (const OccurrenceNode& child : other.mChildren)
            FindIntersectionPairs(child, pairs);
    }
}

void OccurrenceNode::CalculateIntersections(ListOfOccurrencePairs& pairs, bool multiThreaded) {
    // Stable, which keeps pairs that compare equal (those of one lower record) together for the cache.
    std::ranges::stable_sort(pairs,
                             [](const OccurrencePair& a, const OccurrencePair& b) { return CompareSize(a, b) < 0; });

    WorldVertexCache cache;
    if (multiThreaded) {
        // A task writes to the result of its own pair, so the cache is the one thing that the
        // tasks change in common.
        ParallelFor(0, pairs.size(), [&](std::size_t index) { IntersectPair(pairs[index], cache); });
    } else {
        for (OccurrencePair& pair : pairs)
            IntersectPair(pair, cache);
    }
    // Runs after the loop has ended, when the results are complete.
    IEAttribute::ProcessResults(pairs);
}

int OccurrenceNode::CompareSize(const OccurrencePair& a, const OccurrencePair& b) {
    const std::int64_t sizeA = TriangleCountOf(a), sizeB = TriangleCountOf(b);
    if (sizeA != sizeB) return sizeA > sizeB ? -1 : 1;
    // Uses std::less because the built-in comparison gives no dependable order for pointers to
    // unrelated objects, and the sort needs a consistent one.
    const GeometryNode* lowerA = std::min(a.first->Geometry(), a.second->Geometry(), std::less());
    const GeometryNode* lowerB = std::min(b.first->Geometry(), b.second->Geometry(), std::less());
    if (lowerA == lowerB) return 0;
    return std::less()(lowerA, lowerB) ? -1 : 1;
}

void OccurrenceNode::IntersectPair(OccurrencePair& pair, WorldVertexCache& cache) {
    const GeometryNode& first = *pair.first->mGeometry;
    const GeometryNode& second = *pair.second->mGeometry;
    // For a leaf paired with itself, both calls return the same object, and Intersect tells a
    // self-crossing by that address. Holding the two pointers also keeps the cache from freeing
    // the vertices in use.
    const auto ours = cache.GetVerts(first.meshes);
    const auto theirs = cache.GetVerts(second.meshes);

    ALocale* locale = first.circumstances.locale;
    // Leads from the second leaf's locale to the first's, in which the points and the resulting
    // node are expressed.
    const vec3d offset = ALocaleStrategy::Offset(second.circumstances.locale, locale);
    const auto points = ours->Intersect(*theirs, offset, ToleranceFor(pair.first->mBox, pair.second->mBox));
    if (!points.empty()) pair.result = Make<IERenderNode>(*LineListOf(points), locale);
}

} // namespace QEL::Graphics::IntersectionEdges
