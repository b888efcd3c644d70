#pragma once

#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/threads/Mutex.h>

#include <mutex>

namespace QEL::Devices {
class RenderItem;
}

namespace QEL::Graphics {

/// What a host implements to receive the visible lines of a hidden-line run. Stages on several threads may share one.
///
/// An item's geometry is a `SimpleMesh` without indices: a line list, or one line strip. Its vertices are in the device
/// coordinates of the view. Its world matrix takes them back into the world, after a division by w.
class IVectorOutput : public ARefCounted {
public:
    /// Outputs are not counted.
    virtual int CurObjectCount() const { return -1; }

    /// Lets one thread at a time into `OutputRenderItemImp`, and gives its answer.
    virtual bool OutputRenderItem(const Devices::RenderItem& item) {
        const std::lock_guard lock(mMutex);
        return OutputRenderItemImp(item);
    }

protected:
    virtual bool OutputRenderItemImp(const Devices::RenderItem& item) = 0;

private:
    Threads::Mutex mMutex;
};

} // namespace QEL::Graphics
