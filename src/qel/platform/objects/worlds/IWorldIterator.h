#pragma once

#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/math/Vector.h>
#include <qel/platform/objects/memory/FixedBlockAllocator.h>

#include <memory>

namespace QEL::Devices {
class ADrawContext;
}
namespace QEL::Graphics {
class APipeline;
}

namespace QEL::Objects {

class ISpatialNode;
class ITraversalSyncObject;

/// Which form of a scene an iterator yields, where a world keeps merged copies of its nodes.
enum class ESceneFilter : int {
    Raw = 0,       ///< The nodes as they were added.
    Drawing = 1,   ///< The merged form.
    Selection = 2, ///< What stands in for merged nodes when picking; a plain world has none, and gives no iterator.
    All = 3,
};

/// Yields the children of a world, cell or node, which it borrows: they must not change meanwhile. For one thread at a
/// time. Iterators are held in an `IteratorPtr` and come from the fixed-block pools.
class IWorldIterator : public FixedBlockAllocated {
public:
    IWorldIterator() = default;
    IWorldIterator(const IWorldIterator&) = delete;
    IWorldIterator& operator=(const IWorldIterator&) = delete;

    /// Goes back to before the first node. An iterator that orders by distance measures from `eye`.
    virtual void MoveFirst(const vec3f& eye) = 0;
    /// Null at the end.
    virtual ISpatialNode* MoveNext() = 0;

    /// Whether the next node must wait until all that lies below the previous one has been visited.
    virtual bool IsNextDeferred() const { return false; }
    /// What the traversal states below this iterator hold, if it ever defers.
    virtual ITraversalSyncObject* SyncObject() { return nullptr; }
    /// Called in place of `MoveFirst` when a walk resumes an iterator that had to wait.
    virtual void Synchronized(Devices::ADrawContext&, Graphics::APipeline&) {}

    /// Ends the owner's hold.
    virtual void Delete() { delete this; }

    struct Deleter {
        void operator()(IWorldIterator* iterator) const { iterator->Delete(); }
    };

protected:
    virtual ~IWorldIterator() = default;
};

using IteratorPtr = std::unique_ptr<IWorldIterator, IWorldIterator::Deleter>;

template <class Iterator, class... Arguments>
IteratorPtr MakeIterator(Arguments&&... arguments) {
    return IteratorPtr(new Iterator(std::forward<Arguments>(arguments)...));
}

class EmptyIterator final : public IWorldIterator {
public:
    void MoveFirst(const vec3f&) override {}
    ISpatialNode* MoveNext() override { return nullptr; }
};

/// Yields one node.
class SingletonIterator final : public IWorldIterator {
public:
    explicit SingletonIterator(ISpatialNode* node) : mNode(node), mNext(node) {}

    void MoveFirst(const vec3f&) override { mNext = mNode; }
    ISpatialNode* MoveNext() override { return std::exchange(mNext, nullptr); }

private:
    ISpatialNode* mNode;
    ISpatialNode* mNext;
};

} // namespace QEL::Objects
