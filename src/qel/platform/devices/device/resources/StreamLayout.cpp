/*
 * Keeps one shared object per distinct stream layout, in a locked set that only grows.
 */
#include <qel/platform/devices/device/resources/StreamLayout.h>

#include <mutex>
#include <set>

namespace QEL::Devices {

const StreamLayout* StreamLayout::Intern(std::span<const StreamAttribute> attributes, std::uint32_t stride,
                                         std::uint32_t instanceStep) {
    static std::mutex sMutex;
    static auto* const sLayouts = new std::set<StreamLayout>; // Outlives every static object that draws.

    const std::lock_guard lock(sMutex);
    // An equal layout already there is found instead of added; set nodes never move, so the
    // address stays good.
    return &*sLayouts->insert({{attributes.begin(), attributes.end()}, stride, instanceStep}).first;
}

} // namespace QEL::Devices
