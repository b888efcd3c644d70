#pragma once

#include <qel/edges/contour/Projection.h>

#include <queue>
#include <set>

namespace QEL::Korvi {

/// Sweeps a line upward over closed contours, keeps the edges that it cuts in their order from left to right, and
/// tells a subclass of the four things that can happen to that order. Points of one level are met from left to right,
/// as if the line were tilted a little, so level edges need no special case.
///
/// Rounding cannot derail it. The order changes only by those four events, whatever the coordinates say; and whether
/// two edges must swap depends on their input points alone, so they swap at most once. A crossing that is computed a
/// little off costs a sliver of that size.
class ContourSweep {
public:
    virtual ~ContourSweep() = default;

protected:
    /// A place in the order, which keeps its number from `Begin` to `End`. Numbers are used again.
    using Slot = int;
    static constexpr Slot kNoSlot = -1;

    struct Vertex {
        vec2d mAt;
        KT_Point mPoint;
        KT_Contour_Point_Source mSource;
    };

    struct Edge {
        int mBottom, mTop; ///< Vertex numbers.
        bool mRises;       ///< Whether the contour runs from the bottom to the top.
        int mSet;
    };

    explicit ContourSweep(const Projection& projection) : mProjection(projection) {}

    /// Leaves out the contours that can enclose nothing.
    void AddContours(const KT_Contour_Set_Data& set, int setNumber);
    void Run();

    // The events. Each names a vertex by its number, and slots that are neighbours.

    /// Two edges start at the vertex, in new slots.
    virtual void Begin(Slot left, Slot right, int vertex) = 0;
    /// The slot's edge ends at the vertex, and the contour's next edge will take its place.
    virtual void Pass(Slot slot, int vertex) = 0;
    /// The two edges are about to exchange slots.
    virtual void Cross(Slot left, Slot right, int vertex) = 0;
    /// Both edges end at the vertex, and their slots are about to go.
    virtual void End(Slot left, Slot right, int vertex) = 0;

    const Vertex& VertexAt(int vertex) const { return mVertices[vertex]; }
    const Edge& EdgeIn(Slot slot) const { return mSlots[slot].mEdge; }
    Slot LeftOf(Slot slot) const;
    Slot RightOf(Slot slot) const;
    /// All slot numbers so far are below this.
    std::size_t SlotLimit() const { return mSlots.size(); }

private:
    /// The place of an input vertex in its contour.
    struct Corner {
        int mPrevious, mNext;
        int mSet;
        /// Where the edge from here to the next corner is, while the line cuts it.
        Slot mOutgoing = kNoSlot;
    };

    /// Slots are all equivalent, and so stay where they are inserted; a point is searched for by geometry.
    struct SlotOrder {
        using is_transparent = void;
        bool operator()(Slot, Slot) const { return false; }
        bool operator()(Slot slot, const vec2d& point) const;

        const ContourSweep* mSweep;
    };
    using Order = std::multiset<Slot, SlotOrder>;

    struct SlotRecord {
        Edge mEdge;
        Order::iterator mPlace;
    };

    struct Crossing {
        vec2d mAt;
        KT_Point mPoint;
        int mLeftEdge, mRightEdge; ///< By the corner at which each starts along its contour.

        bool operator<(const Crossing& other) const;
    };

    static int CornerOf(const Edge& edge) { return edge.mRises ? edge.mBottom : edge.mTop; }

    void AddContour(KT_Contour contour, int firstSource, int setNumber);
    bool Precedes(int a, int b) const;
    double SideOf(const Edge& edge, int vertex) const;

    void MeetCorner(int corner);
    void BeginAt(int corner);
    void EndAt(int corner);
    Slot Insert(Order::iterator before, const Edge& edge);
    void Place(Slot slot, const Edge& edge);
    void Swap(Slot left, Slot right, int vertex);

    void CheckCrossing(Slot left, Slot right);
    void MeetCrossing(const Crossing& crossing);
    int VertexFor(const Crossing& crossing, const Edge& left, const Edge& right);

    Projection mProjection;
    /// The input vertices, one for each corner, and then those made at crossings.
    std::vector<Vertex> mVertices;
    std::vector<Corner> mCorners;

    Order mOrder{SlotOrder{this}};
    std::vector<SlotRecord> mSlots;
    std::vector<Slot> mFreeSlots;
    std::priority_queue<Crossing> mCrossings;
    vec2d mNow;
};

} // namespace QEL::Korvi
