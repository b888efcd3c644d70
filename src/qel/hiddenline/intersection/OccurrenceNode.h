#pragma once

#include <qel/hiddenline/intersection/IEAttribute.h>
#include <qel/hiddenline/intersection/WorldVertices.h>

#include <forward_list>

namespace QEL::Graphics::IntersectionEdges {

class OccurrenceNode;

/// Two leaves whose boxes overlap, or one leaf twice.
struct OccurrencePair {
    const OccurrenceNode* first;
    const OccurrenceNode* second;
    /// In the first leaf's locale; null while, or when, no crossing is known.
    AutoPtr<IERenderNode> result = nullptr;
};

using ListOfOccurrencePairs = std::vector<OccurrencePair>;

/// A tree of boxes that mirrors one walk, with a node for each visit. Triangles are in its leaves only.
///
/// It is built by the walking threads: any may add a child to a node whose state has been set.
class OccurrenceNode {
public:
    /// The triangles of one occurrence.
    struct GeometryNode {
        AutoPtr<ARenderNode> node;
        AutoPtr<Occurrence> occurrence;
        int lod;
        Circumstances circumstances;
        /// Their matrices map into the locale of the circumstances.
        PlacedMeshes meshes;
        std::int64_t triangleCount;
        /// The occurrence has no valid stored edges.
        bool needsComputing;
    };

    explicit OccurrenceNode(bool isVisible) : mIsVisible(isVisible) {}

    /// Whether the visit was not outside the view.
    bool IsVisible() const { return mIsVisible; }
    /// May be null.
    const GeometryNode* Geometry() const { return mGeometry.get(); }

    /// The child lasts as long as this node.
    OccurrenceNode& AddChild(bool isVisible);
    /// Takes the box of a state, and the triangles of its items if its node has a cache for their edges.
    void SetState(const TraversalState& state);

    /// All the pairs in the tree of which at least one leaf needs computing.
    void FindIntersectionPairs(ListOfOccurrencePairs& pairs) const;
    /// Sorts the pairs by `CompareSize`, largest first so that a parallel run does not end on a long one; computes
    /// their results, and stores these with the render nodes.
    static void CalculateIntersections(ListOfOccurrencePairs& pairs, bool multiThreaded);
    /// The order of pairs, as a three-way answer: negative when `a` goes first. The larger sum of the two geometries'
    /// triangle counts first; of equal sums, the pair whose lower geometry record lies at the lower address.
    static int CompareSize(const OccurrencePair& a, const OccurrencePair& b);

    static bool HasTriangles(const TraversalState& state, int lod);

private:
    void MoveGeometryToChild();
    void FindIntersectionPairs(const OccurrenceNode& other, ListOfOccurrencePairs& pairs) const;
    static void IntersectPair(OccurrencePair& pair, WorldVertexCache& cache);

    std::forward_list<OccurrenceNode> mChildren;
    std::unique_ptr<GeometryNode> mGeometry;
    SBox3 mBox;
    bool mIsVisible;
    Threads::SpinMutex mChildLock;
};

} // namespace QEL::Graphics::IntersectionEdges
