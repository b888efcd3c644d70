#pragma once

#include <qel/platform/devices/device/targets/ATarget.h>

#include <mutex>

namespace QEL::Devices {

/// The pool of a device's targets. Thread-safe.
///
/// Giving a target back is separate from dropping a reference: it only allows the pool to hand the target out again
/// once nobody refers to it. Until then the object and its pixels stay valid. A target that is never given back simply
/// dies with its last reference.
class TargetCache {
public:
    explicit TargetCache(AVirtualDevice* device) : mDevice(*device) {}

    /// A ready target with unspecified contents. Null, with a report, for a size or format that the device cannot draw
    /// into.
    AutoPtr<ATarget> AcquireTarget(const TargetDesc& desc);
    AutoPtr<ATarget> AcquireTarget(int width, int height, EFormat format, int multiSampleType = 1,
                                   int multiSampleQuality = 0, bool paging = false) {
        return AcquireTarget({width, height, format, multiSampleType, multiSampleQuality, paging});
    }

    /// Gives a target back and clears its ready flag. Does nothing for null, for a target that is back already, and for
    /// one that is no pool target of this device, such as a swap chain.
    void Release(ATarget* target);

    /// Whether the device can draw into such a target; reports why not.
    bool Validate(const TargetDesc& desc) const;

private:
    void DropOldest();

    AVirtualDevice& mDevice;
    std::mutex mMutex;
    std::vector<AutoPtr<ATarget>> mReturned; ///< Oldest first.
};

} // namespace QEL::Devices
