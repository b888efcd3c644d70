#pragma once

#include <qel/platform/objects/worlds/IWorld.h>
#include <qel/toolkit/changes/ChangeNotice.h>
#include <qel/toolkit/changes/ChangePacket.h>
#include <qel/toolkit/nodes/ARenderNode.h>

#include <optional>
#include <vector>

namespace QEL::Graphics {

/// The door through which a world that may be drawn is edited: requests wait in a queue until `SyncChanges`.
class IObjectManager {
public:
    using ChangedCallback = void (*)(IBaseInterface*);

    virtual ~IObjectManager() = default;

    /// Held; may be null.
    virtual IWorld* World() const = 0;
    virtual void World(IWorld* world) = 0;

    /// These four may be called from any thread, also during a frame. Null is ignored.
    virtual void AddNode(AutoPtr<ARenderNode> node) = 0;
    virtual void RemoveNode(AutoPtr<ARenderNode> node) = 0;
    virtual void ChangeNode(AutoPtr<IChangePacket> packet) = 0;
    virtual int ChangePacketCount() const = 0;

    /// Applies the queue in order, on the calling thread. No walk of the world may be running.
    virtual void SyncChanges() = 0;

    /// The callbacks run in the order registered, once in each `SyncChanges` that finds work, before any of it.
    virtual void RegisterChangedCallback(ChangedCallback function, IBaseInterface* object) = 0;
    /// Takes out one registration; false when there is none.
    virtual bool UnregisterChangedCallback(ChangedCallback function, IBaseInterface* object) = 0;
};

/// The manager of one world. A packet is merged into the waiting one of its class and node, so that a node which is
/// edited many times between two frames is updated once. A node may be in a world more than once: an addition or a
/// removal that follows another of its kind waits as a packet of its own, so that each moves one copy.
///
/// Every group that holds a changed node hears of it through its notifier, and so does a world that supports
/// notification. Any other world is told directly.
class StandardObjectManager : public IObjectManager {
public:
    static const UString* CHANGE_PACKET_INTERFACE_ID() { return "QEL.ChangePacket"_id; }

    explicit StandardObjectManager(AutoPtr<IWorld> world);

    IWorld* World() const override { return mpWorld.Get(); }
    void World(IWorld* world) override { mpWorld = world; }

    void AddNode(AutoPtr<ARenderNode> node) override;
    void RemoveNode(AutoPtr<ARenderNode> node) override;
    void ChangeNode(AutoPtr<IChangePacket> packet) override { AddChangePacket(std::move(packet)); }
    int ChangePacketCount() const override;

    void SyncChanges() override;

    void RegisterChangedCallback(ChangedCallback function, IBaseInterface* object) override;
    bool UnregisterChangedCallback(ChangedCallback function, IBaseInterface* object) override;

protected:
    void AddChangePacket(AutoPtr<IChangePacket> packet);
    void CallChangedCallbacks();

    virtual void AddToWorld(ARenderNode& node);
    /// For a manager whose world keeps an order; this one adds the node as it would any other.
    virtual void AddToWorld(ARenderNode& node, ARenderNode* reference, bool side);
    virtual void RemoveFromWorld(ARenderNode& node);

    /// The two notices around the update of one packet.
    virtual void WorldAboutToChange(IChangePacket& packet);
    virtual void WorldChanged(IChangePacket& packet);

private:
    using ListOfChangePacket = std::vector<AutoPtr<IChangePacket>>;

    /// For each node, the waiting packet of each class, by open addressing on the node. Emptied in the time of its
    /// entries, and let go after a batch that used little of it, so that one large batch costs no later frame.
    class PacketTable {
    public:
        /// The slot of the packet for the same node and of the same class; where there is none, files this one and
        /// answers null.
        IChangePacket** FindOrInsert(IChangePacket& packet);
        void Clear();

    private:
        struct Slot {
            const ARenderNode* node = nullptr;
            IChangePacket* packet = nullptr;
        };

        std::size_t Start(const ARenderNode* node) const;
        void Place(const Slot& entry);
        void Grow();

        std::vector<Slot> mSlots;
        /// The slots in use, for `Clear`.
        std::vector<std::size_t> mUsed;
    };
    using Registration = std::pair<ChangedCallback, IBaseInterface*>;

    void Request(ARenderNode* node, ChangeFlags flags);
    ListOfChangePacket TakePackets();
    /// Keeps the emptied list of a batch for the next, so that a batch of edits does not grow a list anew.
    void GiveBack(ListOfChangePacket&& packets);
    /// Lets the world fetch what the packets will touch.
    void PrefetchChanges(const ListOfChangePacket& packets);
    void Apply(IChangePacket& packet);
    void Add(IChangePacket& packet);

    AutoPtr<IWorld> mpWorld;
    std::vector<Registration> mChangedCallbacks;
    std::optional<ChangeNotice> mNotice;
    /// Kept for their capacity.
    std::vector<ISpatialNode*> mUpcomingNodes;
    std::vector<SBox3> mUpcomingBoxes;

    /// Guards the four members below. Held for a few steps at a time, once for every packet that a host queues.
    mutable Threads::SpinMutex mQueueMutex;
    ListOfChangePacket mPackets;
    /// Empty, with the capacity of an earlier batch.
    ListOfChangePacket mSparePackets;
    /// Points into `mPackets`: for each node, one packet of each class.
    PacketTable mPacketsByNode;
    /// Once a packet asks for a place in the order, additions and removals no longer merge, which would reorder them.
    bool mReplacePackets = false;
};

} // namespace QEL::Graphics
