/*
 * Wraps the calling thread's slot into the lane range; slots kLaneCount apart share a lane.
 */
#include <qel/pipeline/Lanes.h>

#include <qel/platform/objects/threads/ThreadSlot.h>

namespace QEL::Graphics {

std::size_t OwnLane() {
    return Threads::ThisThreadSlot() % kLaneCount;
}

} // namespace QEL::Graphics
