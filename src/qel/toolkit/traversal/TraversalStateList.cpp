/*
 * Gathers states from several threads under a lock, then orders them by a key and draws them in
 * sequence. Both ways of sorting end in `SortBy`, which takes the keys first, sorts them together
 * with their states, and moves the states back. Drawing leaves the states in the list, so it can
 * be repeated until they are cleared or swapped out.
 */
#include <qel/toolkit/traversal/TraversalStateList.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/objects/threads/Parallel.h>

#include <algorithm>
#include <cmath>

namespace QEL::Graphics {

namespace {

std::optional<std::int64_t> ItemKey(const TraversalState& state) {
    if (state.mRenderItems.empty() || !state.mRenderItems.front()) return std::nullopt;
    return state.mRenderItems.front()->SortKey();
}

/// Not a number when the box is empty or unbounded.
float Depth(const TraversalStateList& list, const TraversalState& state) {
    // A box from (0, 0, 2) to (0, 0, 6) has its centre at z = 4. Along (0, 0, 1) its key is 4,
    // which puts it before a state with key 2.
    const vec3d center = (state.mWorldBox.mMin + state.mWorldBox.mMax) * 0.5;
    const vec3f terms(center * vec3d(list.mSortDirection));
    return (terms.z + terms.x) + terms.y;
}

} // namespace

void TraversalStateList::Add(TraversalStatePtr state) {
    const std::lock_guard lock(mMutex);
    if (state) mStates.push_back(std::move(state));
}

int TraversalStateList::Count() const {
    const std::lock_guard lock(mMutex);
    return static_cast<int>(mStates.size());
}

TraversalState& TraversalStateList::operator[](int index) const {
    const std::lock_guard lock(mMutex);
    // The reference outlives the lock, since a growing vector moves the pointers and not the
    // states. The index is not checked.
    return *mStates[index];
}

void TraversalStateList::Clear() {
    mStates.clear();
}

void TraversalStateList::SwapStates(TraversalStateList& other) {
    const std::lock_guard lock(mMutex);
    mStates.swap(other.mStates);
}

/// `keyOf` answers an optional, whose empty value compares below every other.
template <class KeyFunction>
void TraversalStateList::SortBy(const KeyFunction& keyOf) {
    if (mStates.size() < 2) return;

    struct Record {
        std::invoke_result_t<KeyFunction, const TraversalState&> key;
        TraversalStatePtr state;
    };
    // Storing the key beside its state means it is computed once for each state, not at each
    // comparison.
    std::vector<Record> records;
    records.reserve(mStates.size());

    // All keys first: a key function may look at the list.
    for (const TraversalStatePtr& state : mStates)
        records.push_back({keyOf(*state), nullptr});
    // From here until the last loop the list holds null pointers, so nothing may read it
    // meanwhile.
    for (std::size_t i = 0; i < records.size(); ++i)
        records[i].state = std::move(mStates[i]);

    const auto largerFirst = [](const Record& a, const Record& b) { return a.key > b.key; };
    if (mParallelSort)
        ParallelSort(records.begin(), records.end(), largerFirst);
    else
        std::stable_sort(records.begin(), records.end(), largerFirst);

    for (std::size_t i = 0; i < records.size(); ++i)
        mStates[i] = std::move(records[i].state);
}

void TraversalStateList::Sort() {
    if (mSortMode == ESortMode::ByItemKey) SortBy(&ItemKey);
    if (mSortMode == ESortMode::ByDepth) Sort(&Depth);
}

void TraversalStateList::Sort(FunctionRef<float(const TraversalStateList&, const TraversalState&)> key) {
    SortBy([&](const TraversalState& state) {
        const float value = key(*this, state);
        // A value that is not a number compares false with everything, which would break the
        // strict ordering that sorting relies on. As an empty key it has a definite place at the
        // end.
        return std::isnan(value) ? std::nullopt : std::optional(value);
    });
}

void TraversalStateList::Draw(ADrawContext& context) const {
    for (std::size_t i = 0; i < mStates.size() && !context.IsAborted(); ++i)
        mStates[i]->Draw(context);
}

} // namespace QEL::Graphics
