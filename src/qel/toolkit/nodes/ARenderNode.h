#pragma once

#include <qel/platform/objects/math/ALocale.h>
#include <qel/platform/objects/math/SharedMatrix.h>
#include <qel/platform/objects/threads/Mutex.h>
#include <qel/platform/objects/worlds/ISpatialNode.h>
#include <qel/toolkit/Forward.h>
#include <qel/toolkit/nodes/NodeFlags.h>

#include <atomic>
#include <cstdint>
#include <optional>

namespace QEL::Graphics {

class AttributeCache;

/// How realizing a node's box ended. A host's hook may answer further values, which are passed on as they are.
enum class EBoxStatus : int { Realized = 0, NoBox = 1 };

/// A node's answer to a picking test.
enum class ESelectResult : int { NotHandled = 0, Hit = 1, Miss = 2 };

/// The attachment that holds a node's draw priority.
class DepthPriority final : public Identified<DepthPriority, IBaseInterface, "QEL.Graphics.DepthPriority"> {
public:
    explicit DepthPriority(int priority) : mPriority(priority) {}

    int Priority() const { return mPriority; }

private:
    int mPriority;
};

/// The base of everything that can stand in a world.
///
/// While a node is in a world it is changed only through its change packet, between frames; the setters here tell
/// nobody. During a walk one thread at a time visits it. Getters lend their result.
class ARenderNode : public Identified<ARenderNode, ISpatialNode, "QEL.ARenderNode"> {
public:
    // Hooks for the host, called on the walking threads. Each may be null.

    /// Runs before a node's box is realized. Any answer but `Realized` ends the step with that answer.
    static EBoxStatus (*mRealizeBoxCB)(ADrawContext&, TraversalState&, ARenderNode*);
    static void (*mRealizeAttributesCB)(ADrawContext&, TraversalState&, ARenderNode*);
    static void (*mApplyAttributesCB)(ADrawContext&, TraversalState&, ARenderNode*);
    /// Runs when only this base is left of the node: flags, entity and attachments can still be read.
    static void (*mDestroyCB)(ARenderNode*);

    ARenderNode(const ARenderNode&) = delete;
    ARenderNode& operator=(const ARenderNode&) = delete;
    ~ARenderNode() override;

    ARenderNode* RenderNode() final { return this; }
    /// A render node is never a cell, which lets a walk that knows a node's base spare the question.
    ISpatialCell* SpatialCell() final { return nullptr; }

    /// An empty packet of the class that suits this node.
    virtual AutoPtr<ChangePacket> NewChangePacket();

    // Flags. They are atomic, since a thread that splits a cell reads those of nodes that others are visiting.

    NodeFlags Flags() const { return static_cast<NodeFlags>(mFlags.load(std::memory_order_acquire)); }
    void Flags(NodeFlags flags) { mFlags.store(ToUnderlying(flags), std::memory_order_release); }
    bool HasAny(NodeFlags mask) const { return Objects::HasAny(Flags(), mask); }
    bool HasAll(NodeFlags mask) const { return Objects::HasAll(Flags(), mask); }

    void SetFlags(NodeFlags mask, bool on = true) {
        if (!on)
            ClearFlags(mask);
        else if (!HasAll(mask))
            mFlags.fetch_or(ToUnderlying(mask), std::memory_order_acq_rel);
    }
    void ClearFlags(NodeFlags mask) {
        if (HasAny(mask)) mFlags.fetch_and(~ToUnderlying(mask), std::memory_order_acq_rel);
    }

    /// Claims the node for a visit by the thread that `self` names (`Threads::ThreadMark::ThisThread()`). `HeldHere`
    /// when that thread holds it already, as a walk begun inside the node's visit (a save or a pick from an agent or
    /// a hook) finds it: the outer visit waits on that thread until the walk ends, so the walk visits the node as
    /// well, and leaves the mark to the visit that took it.
    Threads::ThreadMark::EClaim ClaimForVisit(std::uint32_t self) { return mBusy.TryLock(self); }
    /// Claims the node for the calling thread. False when a thread has it, the caller too.
    bool TryMarkBusy() { return mBusy.try_lock(); }
    void ClearBusy() { mBusy.unlock(); }

    // Placement.

    /// Places the node in its parent, in the coordinates of `Locale()`. Null is the identity.
    virtual SharedMatrix* WorldMatrix() const = 0;
    /// The same, for a node whose placement depends on the view.
    virtual SharedMatrix* WorldMatrix(ADrawContext&, TraversalState&) { return WorldMatrix(); }
    /// Places the node in plain coordinates. With `foldOrigin`, a node whose vertices are stored relative to its
    /// geometry origin adds that origin to the matrix. A node without a matrix of its own ignores both setters.
    virtual void WorldMatrix(SharedMatrix*, bool /*foldOrigin*/ = true) {}
    /// Places the node precisely, however far out, in a locale of `strategy`; without one the matrix is rounded.
    virtual void WorldMatrix(const mat4d&, ALocaleStrategy* /*strategy*/) {}

    /// Null for plain coordinates. Not owned.
    ALocale* Locale() const { return mLocale; }
    void Locale(ALocale* locale) { mLocale = locale; }

    /// The model point to which the node's vertices are relative.
    virtual vec3d GeometryOrigin() const { return {}; }
    /// The matrix for model coordinates, rather than for coordinates relative to the geometry origin.
    ADevMatrix WorldMatrixWithoutOrigin() const;
    /// Whether `WorldMatrixWithoutOrigin()` equals `values`, answered without making it: the translation, which is
    /// what a move changes, is compared first.
    bool WorldMatrixWithoutOriginIs(const mat4f& values) const;

    /// A matrix that moves by `offset` and then applies `matrix`; `matrix` itself for no offset. A node with a locale
    /// moves to the locale that suits the result.
    AutoPtr<SharedMatrix> OffsetWorldMatrix(SharedMatrix* matrix, const vec3d& offset);
    /// A new matrix that moves by the geometry origin and then applies `matrix`. Leaves the node without a locale.
    AutoPtr<SharedMatrix> CombineOriginAndWorld(const SharedMatrix* matrix);

    // Boxes, in the parent's plain coordinates.

    using ISpatialNode::WorldBox;
    virtual SBox3 WorldBox(ADrawContext&, TraversalState&) { return WorldBox(); }
    /// Overrides the computed box until the node changes. A node without a box of its own ignores it.
    virtual void WorldBox(const SBox3&) {}
    virtual bool HasWorldBox() const { return true; }
    /// How far in pixels what the node draws reaches out of its box on the screen, besides a style graph's stroke;
    /// asked only where `NodeFlags::ReachesOutOfBox` is set. Infinity for a reach without end. Any thread.
    virtual double ReachInPixels() const { return 0; }

    // The steps of a visit. `state` comes with the parent's values.

    /// Composes the node's matrix into the state and, unless the answer is `NoBox`, gives it the node's world box.
    virtual EBoxStatus RealizeWorldBox(ADrawContext& context, TraversalState& state);
    virtual void RealizeAttributes(ADrawContext& context, TraversalState& state);
    /// Makes the render items for the state's level of detail and stores them in the node's cache. Further nodes to
    /// walk may be left in `extra`.
    virtual void RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr& extra) = 0;
    virtual void ApplyAttributes(ADrawContext& context, TraversalState& state);

    /// The node's own exact test; with `NotHandled` the picker tests the render items instead. `hits` may be null.
    virtual ESelectResult SelectTest(ADrawContext&, const SelectionContext&, TraversalState&,
                                     IIntersectionList* /*hits*/) {
        return ESelectResult::NotHandled;
    }

    // Realized data.

    /// Null for a node that realizes nothing.
    AttributeLODList* AttributeList() const;
    /// Asks for the first two lines of the realized data, which a visit that draws or picks the node reads.
    void PrefetchRealized() const {
        if (!mCache) return;
        __builtin_prefetch(mCache.get());
        __builtin_prefetch(reinterpret_cast<const char*>(mCache.get()) + 64);
    }

    virtual bool HasLODs() const { return HasAny(NodeFlags::HasLODs); }
    virtual int VertexCountOfLOD(int lod) const { return RealizedVertexCountOfLOD(lod); }
    /// The vertices of the plain render items that are cached at exactly that level.
    int RealizedVertexCountOfLOD(int lod) const;

    // Attachments that a flag announces, so that a node without them pays one test. Null, or 0, removes.

    int Priority() const;
    void Priority(int priority);

    virtual XPlaneSet<float>* ClippingPlanes() const;
    virtual void ClippingPlanes(XPlaneSet<float>* planes);
    static const UString* CLIPPING_PLANES_INTERFACE_ID() { return "QEL.ClippingPlanes"_id; }

    GraphicScheme* LocalGraphicScheme() const;
    void LocalGraphicScheme(GraphicScheme* scheme);

    /// The setter leaves the cached results of the old graph alone; a change packet drops them.
    StyleGraph* AttachedStyleGraph() const;
    void AttachedStyleGraph(StyleGraph* graph);

    Billboard* AttachedBillboard() const;
    void AttachedBillboard(Billboard* billboard);

    /// Adds the attachment when the node has none under `id`, a null value included; otherwise replaces its value,
    /// or with null removes it. A plain pointer is borrowed, a counted object shared, an `IDelete` owned.
    void SetAttachmentImp(const UString* id, void* value);
    void SetAttachmentImp(const UString* id, std::unique_ptr<IDelete> value);
    void SetAttachmentImp(const UString* id, ARefCounted* value);

    /// The object that this node shows: the host's, or on a node made by consolidation the record of its sources.
    /// Not owned.
    IBaseInterface* Entity() const { return mEntity; }
    void Entity(IBaseInterface* entity) { mEntity = entity; }

    /// The word in which the cells of spatial trees record the one cell that holds the node, so that an edit finds it
    /// without a search; `BSPCell` alone reads and writes it.
    std::atomic<std::uintptr_t>& HomeCellWord() const { return mHomeCell; }
    /// The root of the tree of that cell, written before it, so that a tree can tell its own homes from another's
    /// without reading the other's cells.
    std::atomic<std::uintptr_t>& HomeTreeWord() const { return mHomeTree; }

protected:
    ARenderNode();

    /// Gives the node an empty cache. For the constructors of nodes that realize data.
    void CreateAttributeCache();

    /// The work of `WorldMatrix(mat4d, strategy)`: chooses the node's locale, invalidates its box, and answers the
    /// matrix to store, with the geometry origin folded in.
    AutoPtr<SharedMatrix> LocalizeWorldMatrix(const mat4d& world, ALocaleStrategy* strategy);

    /// For `WorldBox()` when `WorldBoxValid` is clear: stores the box and sets the flag. Safe when several threads
    /// find the box invalid at once.
    void PublishWorldBox(SBox3& cache, const SBox3& box);

    /// The work of `RealizeWorldBox` once the node's own box and matrix are known.
    EBoxStatus PlaceInState(ADrawContext& context, TraversalState& state, SBox3 box, SharedMatrix* matrix);

private:
    template <class T>
    T* FlaggedAttachment(NodeFlags flag, const UString* (*id)()) const;
    void SetFlaggedAttachment(NodeFlags flag, const UString* id, ARefCounted* value);

    std::atomic<std::uint64_t> mFlags = 0;
    std::unique_ptr<AttributeCache> mCache;
    ALocale* mLocale = nullptr;
    IBaseInterface* mEntity = nullptr;
    mutable std::atomic<std::uintptr_t> mHomeCell = 0;
    mutable std::atomic<std::uintptr_t> mHomeTree = 0;
    Threads::ThreadMark mBusy;
    Threads::SpinMutex mBoxLock;
};

/// `box` after `matrix`, which maps into `locale`, in plain coordinates. Either may be null. Not a number where a
/// projective matrix is not finite.
SBox3 PlaceBox(SBox3 box, const SharedMatrix* matrix, const ALocale* locale);

/// What placed the parent of `node`, the node of `state` whose box has been realized there: the state's matrix with
/// the node's own taken out. None where that cannot be undone: a billboard's turn, or a matrix that flattens.
std::optional<LocalizedMatrix> PlacementOfParent(const ARenderNode& node, const TraversalState& state);

} // namespace QEL::Graphics
