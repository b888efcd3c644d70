#include <qel/pipeline/DrawContextPool.h>

#include <qel/platform/devices/context/DeviceContextCache.h>
#include <qel/platform/devices/device/AVirtualDevice.h>

namespace QEL::Graphics {

DrawContextPool::DrawContextPool(ADrawContext& context)
    : mRunContext(context), mPattern(context.MultiThreaded() ? context.Clone() : nullptr) {}

DrawContextPool::~DrawContextPool() {
    for (const AutoPtr<ADrawContext>& context : mAll)
        if (AVirtualDevice* device = context->VirtualDevice()) device->DeviceContexts().Release(*device);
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

ADrawContext& DrawContextPool::TakeSpare() {
    const std::lock_guard lock(mMutex);
    if (!mSpare.empty()) {
        ADrawContext* spare = mSpare.back();
        mSpare.pop_back();
        return *spare;
    }

    ADrawContext& context = *mAll.emplace_back(mPattern->Clone());
    if (AVirtualDevice* device = context.VirtualDevice())
        context.VirtualDevice(device->DeviceContexts().Acquire().Get());
    return context;
}

void DrawContextPool::Release(ADrawContext& context) {
    if (!mPattern) return;
    if (AVirtualDevice* device = context.VirtualDevice()) device->Flush();

    const std::lock_guard lock(mMutex);
    mSpare.push_back(&context);
}

} // namespace QEL::Graphics
