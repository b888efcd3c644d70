/*
 * Recycles a device's targets: a released one joins the back of a list, and a later request with
 * an equal description takes the first idle one there or makes a new one. The ready flag and the
 * list change together under one mutex, and each release that adds a target trims the list.
 */
#include <qel/platform/devices/device/targets/TargetCache.h>

#include <qel/platform/devices/device/AFormatConvertor.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/strings/Format.h>

namespace QEL::Devices {
namespace {

/// Beyond these the oldest are dropped, so that resizing a window does not pile up targets of every size it had.
constexpr std::size_t kMaxReturnedTargets = 32;
constexpr std::uint64_t kMaxReturnedBytes = 256 << 20;

std::uint64_t BytesOf(const ATarget& target) {
    const TextureDesc& desc = target.Storage()->Desc();
    return std::uint64_t(desc.width) * desc.height * desc.samples *
           AFormatConvertor::FormatsTable(desc.format).BytesPerPixel();
}

} // namespace

AutoPtr<ATarget> TargetCache::AcquireTarget(const TargetDesc& desc) {
    if (!Validate(desc)) return nullptr;

    const std::lock_guard lock(mMutex);
    // A count of 1 is the list's own reference. A returned target that somebody still holds is
    // passed over, as its pixels may still be in use.
    const auto idle = std::ranges::find_if(
        mReturned, [&](const AutoPtr<ATarget>& target) { return target->Desc() == desc && target->RefCount() == 1; });
    if (idle == mReturned.end()) {
        auto target = Make<ATarget>(mDevice, desc);
        target->mIsPooled = true;
        return target;
    }

    AutoPtr<ATarget> target = std::move(*idle);
    mReturned.erase(idle);
    target->Flags((target->Flags() & ERasterFlags::Paging) | ERasterFlags::Ready);
    target->Name(nullptr);
    return target;
}

void TargetCache::Release(ATarget* target) {
    if (!target || !target->mIsPooled || target->VirtualDevice() != &mDevice) return;

    const std::lock_guard lock(mMutex);
    // Tested under the lock, so that only the first of two releases adds the target. A second
    // entry would hold a second reference, and the target would never count as idle.
    if (!target->IsReady()) return;

    target->Flags(target->Flags() & ~ERasterFlags::Ready);
    mReturned.emplace_back(target);
    DropOldest();
}

void TargetCache::DropOldest() {
    std::uint64_t bytes = 0;
    for (const AutoPtr<ATarget>& target : mReturned)
        bytes += BytesOf(*target);

    // Nine targets of 1920 x 1080 with 4 samples of 4 bytes take 298,598,400 bytes, over the
    // 268,435,456 allowed, so the oldest goes and 265,420,800 remain. The newest stays even if it
    // exceeds the limit alone.
    while (mReturned.size() > kMaxReturnedTargets || (mReturned.size() > 1 && bytes > kMaxReturnedBytes)) {
        bytes -= BytesOf(*mReturned.front());
        mReturned.erase(mReturned.begin());
    }
}

bool TargetCache::Validate(const TargetDesc& desc) const {
    const ADeviceCaps& caps = mDevice.Caps();
    if (std::min(desc.width, desc.height) < 1 || std::max(desc.width, desc.height) > caps.maxTextureSize) {
        Sys::Error(Format(L"A target of %d x %d pixels cannot be made: each side must be from 1 to %d.", desc.width,
                          desc.height, caps.maxTextureSize));
        return false;
    }
    if (!caps.IsFormatSupported(desc.format, ERasterUsage::ColorTarget) &&
        !caps.IsFormatSupported(desc.format, ERasterUsage::DepthTarget)) {
        Sys::Error(L"A target cannot be made in this format:",
                   TextOf(AFormatConvertor::FormatsTable(desc.format).name));
        return false;
    }
    return true;
}

} // namespace QEL::Devices
