#pragma once

#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/device/targets/TargetCache.h>

namespace QEL::Devices {

/// Holds a target of a device's cache, and gives it back when it is replaced or at the end of its own life.
class BorrowedTarget {
public:
    BorrowedTarget() = default;
    BorrowedTarget(AVirtualDevice& device, const TargetDesc& desc) { Require(device, desc); }
    BorrowedTarget(const BorrowedTarget&) = delete;
    BorrowedTarget& operator=(const BorrowedTarget&) = delete;
    ~BorrowedTarget() { GiveBack(); }

    /// Keeps the target if it is such a one, else exchanges it. False, with a report, when the device has none.
    bool Require(AVirtualDevice& device, const TargetDesc& desc) {
        if (Matches(desc)) return true;

        GiveBack();
        mTarget = device.Targets().AcquireTarget(desc);
        return mTarget != nullptr;
    }

    void GiveBack() {
        if (mTarget) mTarget->ReleaseToCache();
        mTarget.Reset();
    }

    bool Matches(const TargetDesc& desc) const { return mTarget && mTarget->Desc() == desc; }

    ATarget* Get() const { return mTarget.Get(); }
    ATarget* operator->() const { return mTarget.Get(); }
    explicit operator bool() const { return mTarget != nullptr; }

private:
    AutoPtr<ATarget> mTarget;
};

} // namespace QEL::Devices
