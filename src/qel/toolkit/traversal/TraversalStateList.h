#pragma once

#include <qel/platform/objects/support/FunctionRef.h>
#include <qel/platform/objects/threads/Mutex.h>
#include <qel/toolkit/traversal/TraversalState.h>

namespace QEL::Graphics {

/// Owns states that were held back from drawing, to be sorted and drawn in one go.
///
/// `Add`, `Count`, `operator[]` and `SwapStates` may run on several threads at once; everything else needs the list
/// to itself.
class TraversalStateList : public Prototype<TraversalStateList, ARefCounted, "TraversalStateList"> {
public:
    /// Any other value sorts nothing.
    enum class ESortMode : int {
        None = 0,
        /// By the sort key of each state's first render item.
        ByItemKey = 1,
        /// By how far the centre of the world box lies along `mSortDirection`.
        ByDepth = 3,
    };

    TraversalStateList() = default;
    /// A copy is a new, empty list.
    TraversalStateList(const TraversalStateList&) : TraversalStateList() {}

    /// Null is ignored.
    void Add(TraversalStatePtr state);
    int Count() const;
    TraversalState& operator[](int index) const;
    void Clear();

    /// Exchanges the states only. `other` is the caller's alone.
    void SwapStates(TraversalStateList& other);

    /// Both put larger keys first and states without a key last, and keep the order of equals.
    void Sort();
    void Sort(FunctionRef<float(const TraversalStateList&, const TraversalState&)> key);

    /// Stops before the next state once the context is aborted.
    void Draw(ADrawContext& context) const;

    ESortMode mSortMode = ESortMode::None;
    bool mParallelSort = false;
    vec3f mSortDirection{0, 0, 1};

private:
    template <class KeyFunction>
    void SortBy(const KeyFunction& keyOf);

    std::vector<TraversalStatePtr> mStates;
    mutable Threads::SpinMutex mMutex;
};

} // namespace QEL::Graphics
