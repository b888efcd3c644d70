#include <qel/platform/devices/picking/IIntersectionList.h>
#include <qel/platform/objects/support/CodePlacement.h>

#include <limits>
#include <new>
#include <typeinfo>
#include <utility>

namespace QEL::Devices {

AutoPtr<ItemIntersection> IIntersectionCreator::NewItemIntersection() const {
    return Make<ItemIntersection>();
}

AutoPtr<VertexIntersection> IIntersectionCreator::NewVertexIntersection() const {
    return Make<VertexIntersection>();
}

AutoPtr<FacetIntersection> IIntersectionCreator::NewFacetIntersection() const {
    return Make<FacetIntersection>();
}

AutoPtr<EdgeIntersection> IIntersectionCreator::NewEdgeIntersection() const {
    return Make<EdgeIntersection>();
}

bool IIntersectionCreator::MakesItemsLike(const ItemIntersection& record) const {
    return typeid(*this) == typeid(IIntersectionCreator) && typeid(record) == typeid(ItemIntersection);
}

constinit const IIntersectionCreator IIntersectionList::mDefaultCreator;

QEL_PICK_ROAD int IIntersectionList::Count() const {
    const std::lock_guard lock(mLock);
    return static_cast<int>(mHits.size());
}

int IIntersectionList::Capacity() const {
    const std::lock_guard lock(mLock);
    return static_cast<int>(mHits.capacity());
}

bool IIntersectionList::SetCapacity(int capacity) {
    const std::lock_guard lock(mLock);
    return capacity >= 0 && static_cast<std::size_t>(capacity) >= mHits.size() &&
           Reserve(static_cast<std::size_t>(capacity));
}

/// The caller holds the lock.
bool IIntersectionList::Reserve(std::size_t capacity) {
    if (capacity > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
    try {
        mHits.reserve(capacity);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

QEL_PICK_ROAD void IIntersectionList::Clear() {
    // Released after the lock: a record may be the last owner of a whole node.
    std::vector<AutoPtr<IIntersection>> dropped;
    {
        const std::lock_guard lock(mLock);
        dropped.swap(mHits);
    }
    // A record that no one else holds gives up what it holds now, as if it were destroyed, and serves the next hit.
    AutoPtr<ItemIntersection> spare;
    if (dropped.size() == 1 && dropped[0]->RefCount() == 1) {
        // The list's reference passes to the spare.
        if (ItemIntersection* emptied = dropped[0]->EmptiedItem()) {
            spare = AutoPtr<ItemIntersection>::Adopt(emptied);
            static_cast<void>(dropped[0].Detach());
        }
    }
    dropped.clear();
    // The room of one record that a pick of the nearest hit made is kept for the next such pick, out of sight: the
    // list's own capacity is none, as it always was after this.
    if (dropped.capacity() != 1 && !spare) return;
    const std::lock_guard lock(mLock);
    if (dropped.capacity() == 1) mSpareRoom.swap(dropped);
    // The one kept before, if any, holds nothing and goes with `spare`.
    if (spare) std::swap(mSpareRecord, spare);
}

QEL_PICK_ROAD AutoPtr<ItemIntersection> IIntersectionList::NewItemIntersection() {
    AutoPtr<ItemIntersection> spare;
    {
        const std::lock_guard lock(mLock);
        std::swap(spare, mSpareRecord);
    }
    // One that the creator would not make is let go.
    if (spare && mpCreator->MakesItemsLike(*spare)) return spare;
    return mpCreator->NewItemIntersection();
}

std::vector<AutoPtr<IIntersection>> IIntersectionList::TakeSpareRoom() {
    const std::lock_guard lock(mLock);
    return std::exchange(mSpareRoom, {});
}

/// A record without a depth hides nothing.
float IIntersectionList::FirstDepth() const {
    return mHits.empty() || mHits[0]->Depth() == IIntersection::kNoDepth ? kNoDepthLimit : mHits[0]->Depth();
}

bool IIntersectionList::FirstStaysBefore(const IIntersection& hit) const {
    const float first = FirstDepth();
    if (hit.Depth() != first) return hit.Depth() > first;
    // Of hits as near, the later is kept unless both offsets were measured and the earlier's is the smaller.
    const float firstOffset = mHits[0]->AxisOffset();
    const float offset = hit.AxisOffset();
    return firstOffset != IIntersection::kNoAxisOffset && offset != IIntersection::kNoAxisOffset &&
           offset > firstOffset;
}

QEL_PICK_ROAD float IIntersectionList::DepthLimit(const SelectionContext& selection) const {
    if (!selection.NearestOnly()) return kNoDepthLimit;

    const std::lock_guard lock(mLock);
    return FirstDepth();
}

bool IIntersectionList::Append(AutoPtr<IIntersection> hit) {
    const std::lock_guard lock(mLock);
    if (mHits.size() == mHits.capacity() && !Reserve(2 * mHits.size() + 2)) return false;

    mHits.push_back(std::move(hit));
    return true;
}

QEL_PICK_ROAD bool IIntersectionList::KeepNearest(AutoPtr<IIntersection> hit) {
    {
        // An empty list without room of its own takes the kept room of one record, which needs no allocation.
        const std::lock_guard lock(mLock);
        if (!mHits.empty() && FirstStaysBefore(*hit)) return false;
        if (mHits.capacity() == 0 && mSpareRoom.capacity() == 1) {
            mHits.swap(mSpareRoom);
            mHits.push_back(std::move(hit));
            return true;
        }
    }

    // Room for exactly one, made outside the lock where none was kept.
    std::vector<AutoPtr<IIntersection>> hits = TakeSpareRoom();
    if (hits.capacity() == 1)
        hits.push_back(std::move(hit));
    else
        hits = std::vector<AutoPtr<IIntersection>>{std::move(hit)};

    const std::lock_guard lock(mLock);
    if (!mHits.empty() && FirstStaysBefore(*hits.front())) return false;

    hits.swap(mHits);
    return true;
}

QEL_PICK_ROAD void IIntersectionList::Report(AutoPtr<IIntersection>&& hit, const SelectionContext& selection,
                                             NodeState* node) {
    if (selection.mHitCallback) return Report(std::as_const(hit), selection, node);

    if (selection.NearestOnly() && hit->Depth() != IIntersection::kNoDepth)
        KeepNearest(std::move(hit));
    else
        Append(std::move(hit));
}

void IIntersectionList::Report(const AutoPtr<IIntersection>& hit, const SelectionContext& selection, NodeState* node) {
    if (selection.NearestOnly() && hit->Depth() != IIntersection::kNoDepth)
        KeepNearest(hit);
    else
        Append(hit);

    selection.NotifyHit(hit.Get(), node);
}

} // namespace QEL::Devices
