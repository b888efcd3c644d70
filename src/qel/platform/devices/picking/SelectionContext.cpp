/*
 * Hands the host's callbacks a record that lives only for the call; a callback that is null counts
 * as one that answers false.
 */
#include <qel/platform/devices/picking/SelectionContext.h>

#include <qel/platform/devices/picking/NodeState.h>

namespace QEL::Devices {

void SelectionContext::NotifyHit(IIntersection* hit, NodeState* node) const {
    SelectionCBData data{hit, mClientData};
    if (mHitCallback && mHitCallback(&data) && node) node->mFlags |= ENodeStateFlags::Stop;
}

bool SelectionContext::NotifyMiss() const {
    SelectionCBData data{nullptr, mClientData};
    return mMissCallback && mMissCallback(&data);
}

} // namespace QEL::Devices
