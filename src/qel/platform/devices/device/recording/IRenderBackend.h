#pragma once

#include <qel/platform/devices/device/recording/CommandBatch.h>
#include <qel/platform/devices/device/resources/ShaderProgram.h>

namespace QEL::Devices {

/// The side of a device that talks to a graphics API. It is made, used and destroyed on the render thread only.
class IRenderBackend {
public:
    virtual ~IRenderBackend() = default;

    virtual const ADeviceCaps& Caps() const = 0;

    virtual void Execute(const CommandBatch& batch) = 0;
    /// Waits until everything executed has been drawn.
    virtual void Finish() = 0;
    /// Deletes the twin of a resource, if it has one here.
    virtual void DeleteTwin(std::uint64_t resourceId) = 0;

    virtual ProgramInfo Compile(const ShaderProgram& program) = 0;
    virtual std::optional<PixelImage> ReadBack(const TextureData& texture, int face, int level) = 0;
    /// Waits for, and completes, the counters of all queries that have ended.
    virtual void CompleteCounters() = 0;

    /// Windows are presented into between Attach and Detach, at the size they had at Attach. Detach throws nothing: a
    /// swap chain detaches as it dies.
    virtual bool AttachWindow(unsigned long window) = 0;
    virtual void DetachWindow(unsigned long window) = 0;
    virtual bool Present(const TextureData& picture, unsigned long window) = 0;
};

} // namespace QEL::Devices
