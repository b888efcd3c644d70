#pragma once

#include <qel/toolkit/Forward.h>

#include <atomic>

namespace QEL::Graphics {

/// A mix-in for whatever dependency notifiers point at: worlds and groups. The nodes that carry those notifiers may
/// well outlive their owner, so the owner can end all of them at once, wherever they hang, and does so when it dies.
class NotifierOwner {
public:
    /// Every notifier made for this owner so far counts as removed from now on.
    void ClearNotifiers() {
        if (mLease) std::exchange(mLease, nullptr)->ended.store(true, std::memory_order_relaxed);
    }

protected:
    NotifierOwner() = default;
    NotifierOwner(const NotifierOwner&) = delete;
    NotifierOwner& operator=(const NotifierOwner&) = delete;
    ~NotifierOwner() { ClearNotifiers(); }

private:
    friend class DependencyNotifier;

    /// Shared with the notifiers, which a group that shares its child world reads on the thread where it goes.
    struct Lease : ARefCounted {
        std::atomic<bool> ended = false;
    };

    AutoPtr<Lease> CurrentLease() {
        if (!mLease) mLease = Make<Lease>();
        return mLease;
    }

    AutoPtr<Lease> mLease;
};

} // namespace QEL::Graphics
