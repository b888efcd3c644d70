#include <qel/toolkit/changes/StandardObjectManager.h>

#include <qel/platform/objects/support/Containers.h>
#include <qel/toolkit/changes/ChangeMark.h>
#include <qel/toolkit/nodes/GroupNode.h>

#include <algorithm>
#include <cstdint>
#include <typeinfo>

namespace QEL::Graphics {

namespace {

constexpr ChangeFlags kMembership = ChangeFlags::Add | ChangeFlags::Remove | ChangeFlags::NextToReference;
/// Everything that a packet of `AddNode`, or of an addition next to a reference node, carries.
constexpr ChangeFlags kAddition = kMembership | ChangeFlags::ReferenceSide;

/// A second addition, or a second removal, of a node that waits: each moves a copy of its own, which one packet cannot
/// count.
bool RepeatsMembership(const IChangePacket& waiting, const IChangePacket& later) {
    return Objects::HasAny(waiting.Flags() & later.Flags(), ChangeFlags::Add | ChangeFlags::Remove);
}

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

    if (IChangePacket** const waiting = mPacketsByNode.FindOrInsert(*packet)) {
        if (packet == *waiting) return;
        const bool ownPacket =
            packet->HasAny(kMembership) && (mReplacePackets || RepeatsMembership(**waiting, *packet));
        if (!ownPacket) {
            (*waiting)->MergeChanges(*packet);
            return;
        }
        *waiting = packet.Get();
    }
    mPackets.push_back(std::move(packet));
}

std::size_t StandardObjectManager::PacketTable::Start(const ARenderNode* node) const {
    // Nodes lie at least 16 bytes apart; the multiplier spreads what is left over the high bits.
    const std::uint64_t key = reinterpret_cast<std::uintptr_t>(node) >> 4;
    return std::size_t((key * 0x9E3779B97F4A7C15u) >> 32) & (mSlots.size() - 1);
}

IChangePacket** StandardObjectManager::PacketTable::FindOrInsert(IChangePacket& packet) {
    // At most half full, so that probes stay short; grown ahead of the probe, which then files the packet where it
    // ends.
    if (2 * (mUsed.size() + 1) > mSlots.size()) Grow();

    const ARenderNode* const node = packet.Node();
    const std::size_t mask = mSlots.size() - 1;
    for (std::size_t slot = Start(node);; slot = (slot + 1) & mask) {
        Slot& entry = mSlots[slot];
        if (!entry.node) {
            entry = {node, &packet};
            mUsed.push_back(slot);
            return nullptr;
        }
        if (entry.node == node && typeid(*entry.packet) == typeid(packet)) return &entry.packet;
    }
}

void StandardObjectManager::PacketTable::Place(const Slot& entry) {
    std::size_t slot = Start(entry.node);
    while (mSlots[slot].node)
        slot = (slot + 1) & (mSlots.size() - 1);
    mSlots[slot] = entry;
    mUsed.push_back(slot);
}

void StandardObjectManager::PacketTable::Grow() {
    constexpr std::size_t kFewestSlots = 256;
    std::vector<Slot> entries;
    entries.reserve(mUsed.size());
    for (const std::size_t slot : mUsed)
        entries.push_back(mSlots[slot]);

    mSlots.assign(std::max(kFewestSlots, 2 * mSlots.size()), Slot());
    mUsed.clear();
    for (const Slot& entry : entries)
        Place(entry);
}

void StandardObjectManager::PacketTable::Clear() {
    constexpr std::size_t kKeptSlots = 4096;
    if (mSlots.size() > kKeptSlots && 8 * mUsed.size() < mSlots.size()) {
        mSlots = {};
        mUsed = {};
        return;
    }
    for (const std::size_t slot : mUsed)
        mSlots[slot] = Slot();
    mUsed.clear();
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
        GiveBack(std::move(packets));
    }
}

StandardObjectManager::ListOfChangePacket StandardObjectManager::TakePackets() {
    const std::lock_guard lock(mQueueMutex);
    if (mPackets.empty()) mReplacePackets = false;

    mPacketsByNode.Clear();
    return std::exchange(mPackets, std::exchange(mSparePackets, {}));
}

void StandardObjectManager::GiveBack(ListOfChangePacket&& packets) {
    // A list of one very large batch is let go, so that it costs no later frame its memory.
    constexpr std::size_t kMostKept = 4096;
    packets.clear();
    if (packets.capacity() > kMostKept) return;

    const std::lock_guard lock(mQueueMutex);
    if (packets.capacity() > mSparePackets.capacity()) mSparePackets = std::move(packets);
}

void StandardObjectManager::PrefetchChanges(const ListOfChangePacket& packets) {
    if (!mpWorld) return;
    mUpcomingNodes.clear();
    for (const AutoPtr<IChangePacket>& packet : packets)
        mUpcomingNodes.push_back(packet->Node());
    // The world's fetch reads the nodes, and the packets' steps then read what those lines name.
    mpWorld->PrefetchChanges(mUpcomingNodes);
    for (const int step : {0, 1}) {
        for (const AutoPtr<IChangePacket>& packet : packets)
            packet->PrefetchUpdate(step);
    }
    // With the render items come, the packets can tell where most nodes go, and the world fetches what filing them
    // there reads.
    if (!mpWorld->PrefetchesFilings()) return;
    mUpcomingBoxes.clear();
    for (const AutoPtr<IChangePacket>& packet : packets)
        mUpcomingBoxes.push_back(packet->UpcomingWorldBox());
    mpWorld->PrefetchFilings(mUpcomingNodes, mUpcomingBoxes);
}

void StandardObjectManager::Apply(IChangePacket& packet) {
    const ChangeMark mark(*packet.Node(), ChangesOnlyChildren(packet) ? NodeFlags::AboutToChange : NodeFlags::Changing);

    if (packet.HasAny(ChangeFlags::Remove)) {
        RemoveFromWorld(*packet.Node());
        return;
    }

    if (packet.HasAny(ChangeFlags::Add)) {
        // A change that came with the addition may be one of a node that the world holds already, and its worlds and
        // groups must hear of it as of any other; one that holds only the addition tells nobody.
        if (packet.HasAny(~kAddition)) {
            WorldAboutToChange(packet);
            packet.UpdateNode();
            WorldChanged(packet);
        } else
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
    // Also of a packet that only adds or removes a group's children: the group's box changes with them, and a world
    // without notifiers files the group and keeps its own box by what it hears here.
    const bool tellDirectly = mpWorld && !mpWorld->SupportsNotification();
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
