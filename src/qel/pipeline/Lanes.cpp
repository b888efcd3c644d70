#include <qel/pipeline/Lanes.h>

namespace QEL::Graphics {

std::size_t OwnLane() {
    static std::atomic<std::size_t> sThreadsSeen = 0;
    thread_local const std::size_t tLane = sThreadsSeen.fetch_add(1, std::memory_order_relaxed) % kLaneCount;
    return tLane;
}

} // namespace QEL::Graphics
