/*
 * Keeps the upward sweep's left-to-right order of cut edges up to date and reports each change to
 * the subclass. `AddContours` turns contours into vertices and corners, and must come before
 * `Run`, since vertices made at crossings follow those of the corners. `Run` then merges two
 * streams of events: the sorted corners, and a queue of crossings that grows as it goes. Each
 * event makes new neighbours, and `CheckCrossing` tests them to predict later crossings. A
 * corner's `mOutgoing` links an edge to the slot that holds it now.
 */
#include <qel/edges/contour/ContourSweep.h>

#include <algorithm>

namespace QEL::Korvi {

namespace {

/// A contour whose points are all this near to one level is dropped.
constexpr double kLevelTolerance = 1e-6;

bool IsSweptBefore(const vec2d& a, const vec2d& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
}

} // namespace

// True while the edge lies left of the point, so `lower_bound` finds the first edge that passes
// through the point or right of it.
bool ContourSweep::SlotOrder::operator()(Slot slot, const vec2d& point) const {
    const Edge& edge = mSweep->EdgeIn(slot);
    return Orientation(mSweep->mVertices[edge.mBottom].mAt, mSweep->mVertices[edge.mTop].mAt, point) < 0;
}

bool ContourSweep::Crossing::operator<(const Crossing& other) const {
    return IsSweptBefore(other.mAt, mAt); // The queue serves the greatest first.
}

void ContourSweep::AddContours(const KT_Contour_Set_Data& set, int setNumber) {
    for (const KT_Contour contour : set.contours()) {
        const auto leavesFirstLevel = [&](const KT_Point& point) {
            return std::abs(mProjection(point).y - mProjection(contour.front()).y) >= kLevelTolerance;
        };
        // The size test comes first, so the lambda never reads the front of an empty contour.
        if (contour.size() >= 3 && IsFinite(contour) && std::ranges::any_of(contour, leavesFirstLevel))
            AddContour(contour, int(contour.data() - set.points), setNumber);
    }
}

void ContourSweep::AddContour(KT_Contour contour, int firstSource, int setNumber) {
    const int first = int(mVertices.size());
    for (int i = 0; i < int(contour.size()); ++i) {
        const vec2d at = mProjection(contour[i]);
        // Repeated points are skipped, but sources keep counting them: A, A, B, C, A from source
        // 10 leave A 10, B 12 and C 13, the closing A being removed below. Testing `i == 0` avoids
        // a comparison with the contour before.
        if (i == 0 || at != mVertices.back().mAt) mVertices.push_back({at, contour[i], {firstSource + i}});
    }
    if (mVertices.back().mAt == mVertices[first].mAt) mVertices.pop_back();

    const int last = int(mVertices.size()) - 1;
    // Corner and vertex numbers agree, which the rest of the class relies on. For vertices 4 to 6,
    // corner 4 has previous 6 and next 5.
    for (int corner = first; corner <= last; ++corner)
        mCorners.push_back({corner == first ? last : corner - 1, corner == last ? first : corner + 1, setNumber});
}

// The number breaks ties between coincident points, so every edge has a definite bottom and top.
bool ContourSweep::Precedes(int a, int b) const {
    return mVertices[a].mAt != mVertices[b].mAt ? IsSweptBefore(mVertices[a].mAt, mVertices[b].mAt) : a < b;
}

// Positive when the vertex is left of the edge seen from bottom to top, negative when right, zero
// on its line.
double ContourSweep::SideOf(const Edge& edge, int vertex) const {
    return Orientation(mVertices[edge.mBottom].mAt, mVertices[edge.mTop].mAt, mVertices[vertex].mAt);
}

ContourSweep::Slot ContourSweep::LeftOf(Slot slot) const {
    const auto place = mSlots[slot].mPlace;
    return place == mOrder.begin() ? kNoSlot : *std::prev(place);
}

ContourSweep::Slot ContourSweep::RightOf(Slot slot) const {
    const auto next = std::next(mSlots[slot].mPlace);
    return next == mOrder.end() ? kNoSlot : *next;
}

void ContourSweep::Run() {
    // The order of `Precedes`. Sorting the keys themselves spares a look-up into the vertices at every comparison. The
    // corners' coordinates are those of their points, so floats hold them exactly.
    struct Key {
        float y, x;
        int corner;
        auto operator<=>(const Key&) const = default;
    };
    std::vector<Key> order;
    order.reserve(mCorners.size());
    for (int corner = 0; corner < int(mCorners.size()); ++corner)
        order.push_back({float(mVertices[corner].mAt.y), float(mVertices[corner].mAt.x), corner});
    std::ranges::sort(order);

    for (const Key& key : order) {
        const int corner = key.corner;
        // A crossing at the corner's own place is met before it. The top is read anew each time,
        // as `MeetCrossing` can queue more.
        while (!mCrossings.empty() && !IsSweptBefore(mVertices[corner].mAt, mCrossings.top().mAt)) {
            const Crossing crossing = mCrossings.top();
            mCrossings.pop();
            MeetCrossing(crossing);
        }
        MeetCorner(corner);
    }
}

// Corners.

void ContourSweep::MeetCorner(int corner) {
    mNow = mVertices[corner].mAt;
    const auto [previous, next, set, outgoing] = mCorners[corner];
    const bool comesFromBelow = Precedes(previous, corner);
    const bool goesBelow = Precedes(next, corner);
    if (comesFromBelow == goesBelow) return goesBelow ? EndAt(corner) : BeginAt(corner);

    // When the contour comes from above, the edge that ends here is this corner's own outgoing
    // one, which runs down to `next`.
    const Slot slot = comesFromBelow ? mCorners[previous].mOutgoing : outgoing;
    Pass(slot, corner);
    // Clearing the link makes crossings still queued for the finished edge void.
    mCorners[CornerOf(EdgeIn(slot))].mOutgoing = kNoSlot;
    Place(slot, {corner, comesFromBelow ? next : previous, comesFromBelow, set});
    CheckCrossing(LeftOf(slot), slot);
    CheckCrossing(slot, RightOf(slot));
}

void ContourSweep::BeginAt(int corner) {
    Edge leftEdge{corner, mCorners[corner].mPrevious, false, mCorners[corner].mSet};
    Edge rightEdge{corner, mCorners[corner].mNext, true, mCorners[corner].mSet};
    if (SideOf(rightEdge, leftEdge.mTop) < 0) std::swap(leftEdge, rightEdge);

    // Both edges go in before the same place, so the one inserted first stands to the left.
    const auto place = mOrder.lower_bound(mNow);
    const Slot left = Insert(place, leftEdge);
    const Slot right = Insert(place, rightEdge);
    Begin(left, right, corner);
    CheckCrossing(LeftOf(left), left);
    CheckCrossing(right, RightOf(right));
}

void ContourSweep::EndAt(int corner) {
    Slot left = mCorners[mCorners[corner].mPrevious].mOutgoing;
    Slot right = mCorners[corner].mOutgoing;

    // Searches from both, so that the time taken is that for the edges between them.
    for (Slot afterLeft = left, afterRight = right; afterLeft != right;) {
        // Which of the two is left is only guessed. With slots ordered 4, 9, 2 and `left` 2, the
        // walk from 2 runs off the end, so they are exchanged.
        if (afterLeft == kNoSlot || afterRight == left) {
            std::swap(left, right);
            break;
        }
        afterLeft = RightOf(afterLeft);
        if (afterRight != kNoSlot) afterRight = RightOf(afterRight);
    }

    // Edges that lie between the two run through the corner, and are crossed there.
    const Slot before = LeftOf(left);
    // The ending edge moves right one slot at a time: edges a, m, b become m, a, b, and `left`
    // follows a until it is next to `right`.
    for (Slot between = RightOf(left); between != right; left = between, between = RightOf(left))
        Swap(left, between, corner);

    End(left, right, corner);
    const Slot last = LeftOf(left);
    const Slot after = RightOf(right);
    for (const Slot slot : {left, right}) {
        mCorners[CornerOf(EdgeIn(slot))].mOutgoing = kNoSlot;
        mOrder.erase(mSlots[slot].mPlace);
        mFreeSlots.push_back(slot);
    }
    // If edges were moved aside, `before` has a new right neighbour. Otherwise `before` equals
    // `last`, and the check below is enough.
    if (before != last && before != kNoSlot) CheckCrossing(before, RightOf(before));
    CheckCrossing(last, after);
}

ContourSweep::Slot ContourSweep::Insert(Order::iterator before, const Edge& edge) {
    if (mFreeSlots.empty()) {
        mFreeSlots.push_back(Slot(mSlots.size()));
        mSlots.emplace_back();
    }
    const Slot slot = mFreeSlots.back();
    mFreeSlots.pop_back();
    mSlots[slot].mPlace = mOrder.insert(before, slot);
    Place(slot, edge);
    return slot;
}

void ContourSweep::Place(Slot slot, const Edge& edge) {
    mSlots[slot].mEdge = edge;
    mCorners[CornerOf(edge)].mOutgoing = slot;
}

// `Cross` is called while both edges are still in their old slots. The left edge is copied because
// the first `Place` overwrites it.
void ContourSweep::Swap(Slot left, Slot right, int vertex) {
    Cross(left, right, vertex);
    const Edge wasLeft = EdgeIn(left);
    Place(left, EdgeIn(right));
    Place(right, wasLeft);
}

// Crossings.

/// Two neighbours must swap when the one that ends first does so on the other's far side.
void ContourSweep::CheckCrossing(Slot left, Slot right) {
    if (left == kNoSlot || right == kNoSlot) return;

    const bool leftEndsFirst = Precedes(EdgeIn(left).mTop, EdgeIn(right).mTop);
    const Edge& shorter = EdgeIn(leftEndsFirst ? left : right);
    const Edge& longer = EdgeIn(leftEndsFirst ? right : left);
    const double toFarSide = leftEndsFirst ? -1.0 : 1.0;
    // Positive when the shorter edge's top is past the longer edge. Zero, a mere touch, queues
    // nothing.
    const double beyondAtTop = toFarSide * SideOf(longer, shorter.mTop);
    if (!(beyondAtTop > 0)) return;

    const Vertex& bottom = mVertices[shorter.mBottom];
    const Vertex& top = mVertices[shorter.mTop];
    // Clamped in case the bottom already seems to be on the far side, so the share stays within 0
    // and 1. Values 1 at the bottom and 3 beyond at the top give 1 / (1 + 3) = 0.25.
    const double shortAtBottom = std::max(-toFarSide * SideOf(longer, shorter.mBottom), 0.0);
    double share = shortAtBottom / (shortAtBottom + beyondAtTop);

    // Rounding must not put the crossing below the line, or above the end of the edge.
    if (top.mAt.y > bottom.mAt.y) share = std::max(share, (mNow.y - bottom.mAt.y) / (top.mAt.y - bottom.mAt.y));
    vec2d at = Lerp(bottom.mAt, top.mAt, share);
    at.y = std::max(at.y, mNow.y);
    // A crossing after the edge's top would be met too late. One step down in y puts it before the
    // top, except on a level edge, where y cannot move and the top itself is taken.
    if (IsSweptBefore(top.mAt, at)) at.y = std::nextafter(top.mAt.y, bottom.mAt.y);
    if (IsSweptBefore(top.mAt, at)) at = top.mAt;

    const KT_Point point(Lerp(vec3d(bottom.mPoint), vec3d(top.mPoint), share));
    // Edges are named by corner, not slot, because they may change slots before the crossing is
    // met.
    mCrossings.push({at, point, CornerOf(EdgeIn(left)), CornerOf(EdgeIn(right))});
}

void ContourSweep::MeetCrossing(const Crossing& crossing) {
    // The two may have been parted since, or have crossed by an event that was queued again.
    const Slot left = mCorners[crossing.mLeftEdge].mOutgoing;
    const Slot right = mCorners[crossing.mRightEdge].mOutgoing;
    if (left == kNoSlot || right == kNoSlot || RightOf(left) != right) return;

    mNow = crossing.mAt;
    Swap(left, right, VertexFor(crossing, EdgeIn(left), EdgeIn(right)));
    CheckCrossing(LeftOf(left), left);
    CheckCrossing(right, RightOf(right));
}

/// An edge that crosses where it starts needs no new vertex.
int ContourSweep::VertexFor(const Crossing& crossing, const Edge& left, const Edge& right) {
    if (SideOf(right, left.mBottom) == 0) return left.mBottom;
    if (SideOf(left, right.mBottom) == 0) return right.mBottom;

    // Made vertices get sources -1, -2 and so on: with 8 corners and 10 vertices, the next is
    // vertex 10 with source -3.
    const int madeSoFar = int(mVertices.size() - mCorners.size());
    mVertices.push_back({crossing.mAt, crossing.mPoint, {-1 - madeSoFar}});
    return int(mVertices.size()) - 1;
}

} // namespace QEL::Korvi
