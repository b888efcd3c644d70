#include <qel/pipeline/DrawContextPool.h>

#include <qel/platform/devices/context/DeviceContextCache.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/system/Sys.h>

#include <new>

namespace QEL::Graphics {

DrawContextPool::DrawContextPool(ADrawContext& context)
    : mRunContext(context), mPattern(context.MultiThreaded() ? context.Clone() : nullptr) {}

DrawContextPool::~DrawContextPool() {
    // Also runs as a walk that ran out of memory unwinds, and needs none: only a clone's device is given back, through
    // its base's cache, which lent it and so exists. A context whose loan of a device failed has none to give back.
    for (const AutoPtr<ADrawContext>& context : mAll) {
        AVirtualDevice* const device = context->VirtualDevice();
        if (device && device->IsClone()) device->DeviceContexts().Release(*device);
    }
}

DrawContextPool::Loan DrawContextPool::Acquire() {
    if (!mPattern) return Loan(&mRunContext, {this});

    Loan context(&TakeSpare(), {this});
    if (AVirtualDevice* device = context->VirtualDevice()) {
        AVirtualDevice& runDevice = *mPattern->VirtualDevice();
        runDevice.Flush();
        device->CopyStateFrom(runDevice);
    }
    return context;
}

void DrawContextPool::MakeSpares(std::size_t count) {
    if (!mPattern) return;
    for (;;) {
        {
            const std::lock_guard lock(mMutex);
            if (mSpare.size() >= count) return;
        }
        ADrawContext& context = Keep(MakeContext());
        const std::lock_guard lock(mMutex);
        mSpare.push_back(&context);
    }
}

ADrawContext& DrawContextPool::TakeSpare() {
    {
        const std::lock_guard lock(mMutex);
        if (!mSpare.empty()) {
            ADrawContext* spare = mSpare.back();
            mSpare.pop_back();
            return *spare;
        }
    }
    // Made outside the lock, since the workers of a walk all make theirs at its start: a thread's first large
    // allocation merges what other threads freed into its arena, which may take a millisecond, and each would wait
    // for all the others'.
    return Keep(MakeContext());
}

AutoPtr<ADrawContext> DrawContextPool::MakeContext() const {
    AutoPtr<ADrawContext> context = mPattern->Clone();
    if (AVirtualDevice* device = context->VirtualDevice())
        context->VirtualDevice(device->DeviceContexts().Acquire().Get());
    return context;
}

ADrawContext& DrawContextPool::Keep(AutoPtr<ADrawContext> context) {
    const std::lock_guard lock(mMutex);
    // Room for it among the spares now, so that giving it back needs none.
    mSpare.reserve(mAll.size() + 1);
    return *mAll.emplace_back(std::move(context));
}

void DrawContextPool::Release(ADrawContext& context) noexcept {
    if (!mPattern) return;
    // A loan also ends as a walker that ran out of memory unwinds, so this throws nothing.
    if (AVirtualDevice* device = context.VirtualDevice()) {
        try {
            device->Flush();
        } catch (const std::bad_alloc&) {
            try {
                Sys::Error(L"Error in DrawContextPool: out of memory; what a walker drew is lost.");
            } catch (const std::bad_alloc&) { // NOLINT(bugprone-empty-catch): nothing is left to say it with.
            }
        }
    }

    const std::lock_guard lock(mMutex);
    mSpare.push_back(&context);
}

} // namespace QEL::Graphics
