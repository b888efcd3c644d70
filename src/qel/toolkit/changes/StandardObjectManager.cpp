#include <qel/toolkit/changes/StandardObjectManager.h>

#include <qel/platform/objects/support/Containers.h>
#include <qel/toolkit/changes/ChangeMark.h>
#include <qel/toolkit/nodes/GroupNode.h>

#include <typeinfo>

namespace QEL::Graphics {

namespace {

constexpr ChangeFlags kMembership = ChangeFlags::Add | ChangeFlags::Remove | ChangeFlags::NextToReference;

bool ChangesOnlyChildren(const IChangePacket& packet) {
    return !packet.HasAny(~ChangeFlags::Children) && InterfaceCast<BaseGroupNode>(packet.Node());
}

} // namespace

StandardObjectManager::StandardObjectManager(AutoPtr<IWorld> world) : mpWorld(std::move(world)) {}

void StandardObjectManager::AddNode(AutoPtr<ARenderNode> node) {
    Request(node.Get(), ChangeFlags::Add);
}

void StandardObjectManager::RemoveNode(AutoPtr<ARenderNode> node) {
    Request(node.Get(), ChangeFlags::Remove);
}

void StandardObjectManager::Request(ARenderNode* node, ChangeFlags flags) {
    if (!node) return;

    const auto packet = node->NewChangePacket();
    packet->Flags(flags);
    AddChangePacket(packet);
}

void StandardObjectManager::AddChangePacket(AutoPtr<IChangePacket> packet) {
    if (!packet || !packet->Node()) return;

    const std::lock_guard lock(mQueueMutex);
    if (packet->HasAny(ChangeFlags::NextToReference)) mReplacePackets = true;

    IChangePacket** waiting = FindMergeTarget(*packet);
    if (!waiting) {
        mPacketsByNode.emplace(packet->Node(), packet.Get());
    } else if (packet == *waiting) {
        return;
    } else if (mReplacePackets && packet->HasAny(kMembership)) {
        *waiting = packet.Get();
    } else {
        (*waiting)->MergeChanges(*packet);
        return;
    }
    mPackets.push_back(std::move(packet));
}

IChangePacket** StandardObjectManager::FindMergeTarget(const IChangePacket& packet) {
    for (auto [entry, end] = mPacketsByNode.equal_range(packet.Node()); entry != end; ++entry)
        if (const IChangePacket& waiting = *entry->second; typeid(waiting) == typeid(packet)) return &entry->second;
    return nullptr;
}

int StandardObjectManager::ChangePacketCount() const {
    const std::lock_guard lock(mQueueMutex);
    return static_cast<int>(mPackets.size());
}

void StandardObjectManager::SyncChanges() {
    if (ChangePacketCount() == 0) return;
    CallChangedCallbacks();

    for (ListOfChangePacket packets = TakePackets(); !packets.empty(); packets = TakePackets()) {
        PrefetchChanges(packets);
        for (AutoPtr<IChangePacket>& packet : packets)
            Apply(*std::exchange(packet, nullptr));
    }
}

StandardObjectManager::ListOfChangePacket StandardObjectManager::TakePackets() {
    const std::lock_guard lock(mQueueMutex);
    if (mPackets.empty()) mReplacePackets = false;

    // A new table: clearing the old one would cost its peak size in every later frame.
    mPacketsByNode = decltype(mPacketsByNode)();
    return std::exchange(mPackets, {});
}

void StandardObjectManager::PrefetchChanges(const ListOfChangePacket& packets) {
    if (!mpWorld) return;
    mUpcomingNodes.clear();
    for (const AutoPtr<IChangePacket>& packet : packets)
        mUpcomingNodes.push_back(packet->Node());
    mpWorld->PrefetchChanges(mUpcomingNodes);
}

void StandardObjectManager::Apply(IChangePacket& packet) {
    const ChangeMark mark(*packet.Node(), ChangesOnlyChildren(packet) ? NodeFlags::AboutToChange : NodeFlags::Changing);

    if (packet.HasAny(ChangeFlags::Remove)) {
        RemoveFromWorld(*packet.Node());
        return;
    }

    if (packet.HasAny(ChangeFlags::Add)) {
        packet.UpdateNode();
        Add(packet);
    } else {
        WorldAboutToChange(packet);
        packet.UpdateNode();
        WorldChanged(packet);
    }
    packet.UpdateFinished();
}

void StandardObjectManager::Add(IChangePacket& packet) {
    const auto* change = InterfaceCast<ChangePacket>(&packet);
    if (change && packet.HasAny(ChangeFlags::NextToReference))
        AddToWorld(*packet.Node(), change->ReferenceNode(), packet.HasAny(ChangeFlags::ReferenceSide));
    else
        AddToWorld(*packet.Node());
}

void StandardObjectManager::AddToWorld(ARenderNode& node) {
    if (mpWorld) mpWorld->Add(&node);
}

void StandardObjectManager::AddToWorld(ARenderNode& node, ARenderNode*, bool) {
    StandardObjectManager::AddToWorld(node);
}

void StandardObjectManager::RemoveFromWorld(ARenderNode& node) {
    if (mpWorld) mpWorld->Remove(&node);
}

void StandardObjectManager::WorldAboutToChange(IChangePacket& packet) {
    const bool tellDirectly = mpWorld && !mpWorld->SupportsNotification() && !ChangesOnlyChildren(packet);
    mNotice.emplace(*packet.Node(), packet.Flags(), tellDirectly ? mpWorld.Get() : nullptr);
}

void StandardObjectManager::WorldChanged(IChangePacket&) {
    mNotice.reset();
}

void StandardObjectManager::RegisterChangedCallback(ChangedCallback function, IBaseInterface* object) {
    if (function) mChangedCallbacks.emplace_back(function, object);
}

bool StandardObjectManager::UnregisterChangedCallback(ChangedCallback function, IBaseInterface* object) {
    const int index = IndexOf(mChangedCallbacks, Registration(function, object));
    if (index >= 0) mChangedCallbacks.erase(mChangedCallbacks.begin() + index);
    return index >= 0;
}

void StandardObjectManager::CallChangedCallbacks() {
    // A copy, since a callback may unregister itself.
    for (const auto& [function, object] : std::vector(mChangedCallbacks))
        function(object);
}

} // namespace QEL::Graphics
