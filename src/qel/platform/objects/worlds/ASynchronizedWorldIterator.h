#pragma once

#include <qel/platform/objects/worlds/IWorldIterator.h>

namespace QEL::Objects {

/// Counts the traversal states that are still alive below an iterator. Each holds it in an `AutoPtr`; thread-safe.
class ITraversalSyncObject {
public:
    virtual void SetToTraversal() = 0;
    virtual void ClearFromTraversal() = 0;

    /// The same two under the names that `AutoPtr` calls.
    void AddRef() { SetToTraversal(); }
    void ReleaseRef() { ClearFromTraversal(); }

    /// Keeps the object of the enclosing iterator in traversal for as long as this one lives.
    void Enclosing(ITraversalSyncObject* enclosing) { mEnclosing = enclosing; }

protected:
    ~ITraversalSyncObject() = default;

private:
    AutoPtr<ITraversalSyncObject> mEnclosing;
};

/// An iterator that yields its next node only when nothing of the previous one is still in traversal, so that its nodes
/// are drawn in order even by a parallel walk. It lives until its owner and every traversal state have let go.
class ASynchronizedWorldIterator : public IWorldIterator, public ITraversalSyncObject {
public:
    bool IsNextDeferred() const override { return mHolds.load(std::memory_order_acquire) > 1; }
    ITraversalSyncObject* SyncObject() override { return this; }
    void Delete() override { ClearFromTraversal(); }

    void SetToTraversal() final { mHolds.fetch_add(1, std::memory_order_relaxed); }

    void ClearFromTraversal() final {
        if (mHolds.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

private:
    /// The owner's, and one for each traversal state.
    std::atomic<int> mHolds = 1;
};

} // namespace QEL::Objects
