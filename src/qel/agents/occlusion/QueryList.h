#pragma once

#include <qel/platform/objects/support/FunctionRef.h>
#include <qel/toolkit/traversal/TraversalState.h>

namespace QEL::Devices {
class ADepthStencilState;
class ADeviceQuery;
class AVirtualDevice;
class QueryCache;
} // namespace QEL::Devices

namespace QEL::Graphics {

/// Counts the samples of one shape that are in front of all drawn so far. Holds a query of the device's cache from
/// `Draw` on, and must not outlive that device.
class OcclusionTest {
public:
    /// Calls `draw` with the depth test on and every write off. False, with nothing drawn, when no query can begin.
    /// `depthState` replaces "ZLessNoW".
    bool Draw(AVirtualDevice& device, FunctionRef<void()> draw, const ADepthStencilState* depthState = nullptr);

    /// Waits for the device. Nothing for a test that was never drawn.
    std::optional<std::uint64_t> Samples() const;

private:
    struct GiveBack {
        QueryCache* cache;
        void operator()(ADeviceQuery* query) const;
    };

    std::unique_ptr<ADeviceQuery, GiveBack> mQuery;
};

/// An entry in an occlusion agent's list: a test, and the state to which its result applies.
struct QueryList {
    OcclusionTest test;
    TraversalStatePtr state;
};

/// Whether the context has a device that can test for occlusion.
bool SupportsOcclusionQueries(const ADrawContext& context);

} // namespace QEL::Graphics
