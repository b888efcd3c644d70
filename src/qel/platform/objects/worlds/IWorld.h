#pragma once

#include <qel/platform/objects/worlds/ISpatialNode.h>

#include <span>

namespace QEL::Graphics {
enum class ChangeFlags : std::uint32_t;
}

namespace QEL::Objects {

/// A container of nodes that a pipeline can walk. It holds a reference to each node, and is changed by one thread,
/// never during a walk.
class IWorld : public Identified<IWorld, ARefCounted, "IWorld"> {
public:
    virtual bool Add(ISpatialNode* node) = 0;
    virtual bool Remove(ISpatialNode* node) = 0;
    virtual void Clear() = 0;
    virtual int Count() const = 0;

    /// Null when the world has nothing for that filter. The world must outlive the iterator.
    virtual IteratorPtr GetIterator(ESceneFilter filter) = 0;
    IteratorPtr GetIterator() { return GetIterator(ESceneFilter::All); }

    /// The box around the nodes, kept until they or `parameter` change.
    virtual SBox3 WorldBox(double parameter) = 0;

    /// Called before and after every change to a node of the world, with the flags of its change packet. The pairs
    /// of several nodes may overlap, and a world also hears of nodes that it does not hold, which it must ignore.
    virtual void NodeAboutToChange(ISpatialNode*, Graphics::ChangeFlags) {}
    virtual void NodeChanged(ISpatialNode*, Graphics::ChangeFlags) {}
    /// Before the changes of a run of nodes: the world may fetch into the caches what those will read. It changes
    /// nothing, and may ignore nodes that it does not hold.
    virtual void PrefetchChanges(std::span<ISpatialNode* const>) {}
    /// After `PrefetchChanges` of the same nodes: the world may fetch what filing each node again will read, where the
    /// second span gives, for each node, the box that it will have after its change, empty where that is not known.
    /// It changes nothing, and may ignore nodes that it does not hold.
    virtual void PrefetchFilings(std::span<ISpatialNode* const>, std::span<const SBox3>) {}
    /// Whether `PrefetchFilings` reads its boxes, which cost the caller some work to foretell.
    virtual bool PrefetchesFilings() const { return false; }

    /// Whether nodes tell this world of their changes themselves, through a notifier that `Add` hangs on them.
    virtual bool SupportsNotification() const = 0;
    virtual void SupportsNotification(bool supports) = 0;

    /// Whether the world draws merged copies of its nodes.
    virtual bool IsConsolidated() const { return false; }
};

} // namespace QEL::Objects
