#pragma once

#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/platform/objects/math/SharedMatrix.h>
#include <qel/platform/objects/worlds/ASynchronizedWorldIterator.h>
#include <qel/platform/objects/worlds/ISpatialNode.h>
#include <qel/toolkit/traversal/ClientTraversalState.h>

#include <array>
#include <cassert>
#include <optional>
#include <span>

namespace QEL::Graphics {

/// What the culling agents have found out about a node. Children start from their parent's word.
enum class TraversalFlags : std::uint32_t {
    None = 0,
    /// Bit i: the box straddles view plane i, so that its children must still be tested against that plane.
    StraddlesViewPlanes = 0x3f,
    StraddlesClippingPlanes = 0x40,
    Untested = StraddlesViewPlanes | StraddlesClippingPlanes,
    /// Wholly inside the view or the region: no further test is needed.
    Inside = 0x80,
    /// In the walk that makes the occurrences of an occurrence world: the node or a node above it is changing.
    ///
    /// Shares its bit with `Inside`. That walk culls nothing, so no agent of it reads the bit as `Inside`; an agent
    /// that stands in both kinds of walk must know which one it is in before it reads the bit.
    ChangeMark = Inside,
    Outside = 0x100,
    /// Waits for the answer of an occlusion query; the agents behind pass it over.
    HeldBack = 0x200,
    /// Too small to be drawn at its level of detail.
    Invisible = 0x400,
};
QEL_FLAGS(TraversalFlags);

struct TraversalStateRecycler {
    void operator()(TraversalState* state) const;
};

/// Owns a traversal state, and gives it back to the pool.
using TraversalStatePtr = std::unique_ptr<TraversalState, TraversalStateRecycler>;

/// The plain values of a traversal state, which a child takes from its parent in one copy.
struct TraversalValues {
    /// The level that the LOD strategy computed, and the schema level to which that maps.
    int mRawLOD = kFinestLOD;
    int mSchemaLOD = kFinestLOD;
    /// The two levels in effect. `mActiveLOD` is the one at which the node is realized, cached and drawn.
    int mActiveRawLOD = kFinestLOD;
    int mActiveLOD = kFinestLOD;
    int mStylizationThreshold = -1;

    // Of the sphere around the world box.
    float mViewDistance = 0;
    float mScreenFraction = 0;
    float mScreenArea = 0;
    float mPixelSize = 0;

    int mPriority = 0;
    TraversalFlags mFlags = TraversalFlags::Untested;
    /// Belongs to the consolidation agents, and is cleared for every node.
    std::uint8_t mConsolidationFlags = 0;
    bool mReceiveShadows = true;

    /// The node or cell being visited. Not held.
    ISpatialNode* mpNode = nullptr;
    /// The locale into which the world matrix maps; null for world coordinates.
    ALocale* mpLocale = nullptr;
    /// The attribute under which the node's cache is read and written.
    const UString* mAttributeID = "BaseData"_id;

    /// In world coordinates.
    SBox3 mWorldBox;
    /// RGBA. Applied only if no component is negative and alpha is at most 1.
    std::optional<vec4f> mOverrideColor;
};

/// The draw state that a walk carries from a node to its children, and that drawing replays later.
///
/// One thread at a time uses a state. States come from a pool in which every thread has a stock of its own, so a
/// steady walk neither allocates nor locks; any thread may give one back.
/// A client state's prototype found in the class factory by name, for code that attaches the same class to every walk.
/// It is looked up again whenever the factory has changed since, so it is always the one that the factory holds now.
class RememberedPrototype {
public:
    explicit RememberedPrototype(const UString* className) : mClassName(className) {}

    const UString* ClassName() const { return mClassName; }
    /// Null when the factory has none of that name, or one that is no client state.
    const ClientTraversalState* Find();

private:
    const UString* mClassName;
    AutoPtr<ClientTraversalState> mPrototype;
    std::uint64_t mFactoryChanges = 0;
    bool mIsFound = false;
};

class TraversalState : public TraversalValues {
public:
    /// A root state, with a client state cloned from the class factory for each name. Null if one is unknown there.
    static TraversalStatePtr NewTraversalState(std::span<const UString* const> clientStates = {});
    /// The parent's values and client states, without its render items.
    static TraversalStatePtr NewTraversalState(const TraversalState& parent);
    /// A state whose values are whatever its last use left, for `BeginNode` to set.
    static TraversalStatePtr NewUnsetState();
    /// A full copy.
    TraversalStatePtr Clone() const;
    /// A copy that holds only that render item; null when there is no such index.
    TraversalStatePtr CreateItemState(int index) const;

    /// Destroys the pooled states, while no other thread uses any. The device library's shut-down does the same.
    static void Release();

    TraversalState();
    TraversalState(const TraversalState&) = delete;
    TraversalState& operator=(const TraversalState&) = delete;
    ~TraversalState();

    /// Reuses this state for `node`, a child of the parent's node: as `NewTraversalState(parent)`, without the pool.
    void BeginNode(const TraversalState& parent, ISpatialNode& node);
    /// Lets go of all that the state holds, as recycling does; `BeginNode` may then reuse it.
    void DropReferences();
    /// Makes this state, which its node needs no more, the state of `cell`, a child of that node, with the cell's world
    /// box: a child of the cell then starts from it as from a state begun for the cell. The client states stay as
    /// they are; a walk uses this where each of them keeps alike with its own reset (`KeepsAlike`).
    void EnterCell(ISpatialNode& cell, const SBox3& box) {
        mRenderItems.clear();
        mConsolidationFlags = 0;
        mpNode = &cell;
        mWorldBox = box;
    }
    /// `EnterCell` for a state that entered a cell or was begun for one, and that nothing has written since: it holds
    /// no render items and no consolidation flags, so that only the node and the box change. For a walk that turns one
    /// state from cell to cell and shows it to no agent.
    void EnterNextCell(ISpatialNode& cell, const SBox3& box) {
        assert(mRenderItems.empty() && mConsolidationFlags == 0);
        mpNode = &cell;
        mWorldBox = box;
    }
    /// Whether this state and `other` may trade places for any later use: what `BeginNode` from this state and
    /// `DropReferences` leave of a state, the data that its active client states keep, is the same in both.
    bool KeepsAlike(const TraversalState& other) const { return mClientStates.KeepsAlike(other.mClientStates); }

    /// Null for a cell, and when there is no node.
    ARenderNode* RenderNode() const { return mpNode ? mpNode->RenderNode() : nullptr; }
    bool HasAny(TraversalFlags mask) const { return Objects::HasAny(mFlags, mask); }

    /// Puts `inner`, which maps into `innerLocale`, in front of the state's world matrix. Either may be null. A product
    /// turns z towards the viewer (`SharedMatrix::TurnsZToTheViewer`) where either factor does, as it mirrors with it.
    void ComposeMatrix(SharedMatrix* inner, ALocale* innerLocale);
    void ComposeMatrix(const mat4f& inner, ALocale* innerLocale);

    GraphicScheme* LocalGraphicScheme() const { return mpLocalGraphicScheme.Get(); }
    void LocalGraphicScheme(GraphicScheme* scheme);

    /// The synchronized iterator below which the node lies. It counts as in traversal while a state holds it.
    ITraversalSyncObject* SyncObject() const { return mpSyncObject.Get(); }
    void SyncObject(ITraversalSyncObject* object) { mpSyncObject = object; }

    // Client states.

    /// The active one of that class, else one set from the class factory's prototype; null when there is none.
    ClientTraversalState* Attach(const UString* className);
    /// The same through a prototype that the caller keeps from one walk to the next.
    ClientTraversalState* Attach(RememberedPrototype& prototype);
    /// This state's own client state of the source's class, reset from the source.
    ClientTraversalState& Attach(const ClientTraversalState& source);
    /// Merges each active state of `sources` into this state's own of that class.
    void Merge(ADrawContext& context, TraversalState& other, const ClientStateChain& sources);

    const ClientStateChain& GetClientStates() const { return mClientStates; }

    /// Null unless one of exactly that class is active.
    template <class T>
    T* FindClientState() const {
        return static_cast<T*>(mClientStates.Find(T::InterfaceID()));
    }

    // Drawing.

    /// Gives the context what holds for all the items.
    void Activate(ADrawContext& context) const;
    /// Makes one item current in the context, with its matrix and locale. A null item changes nothing.
    void ActivateItem(ADrawContext& context, int index) const;
    /// Activates the state, then activates and draws each item.
    void Draw(ADrawContext& context) const;

    /// The matrix under which the item is drawn; null for the identity. A new one only if a product is needed, which
    /// turns z towards the viewer where either factor does.
    AutoPtr<SharedMatrix> GetItemMatrix(const IRenderItem& item) const;
    /// The two factors of that matrix, lent, either of which may be null: the item's own, unless it is the node's that
    /// the state's holds already, and the state's.
    std::pair<SharedMatrix*, SharedMatrix*> ItemMatrixFactors(const IRenderItem& item) const;

    /// Accumulated down to the node, its own matrix included once its box is realized. Null is the identity.
    AutoPtr<SharedMatrix> mpWorldMatrix;
    /// The path of groups above the node; null at the top, and when the walk keeps no paths.
    AutoPtr<Occurrence> mpOccurrence;
    /// What is to be drawn for the node. Entries may be null.
    ListOfRenderables mRenderItems;

private:
    friend TraversalStateRecycler;

    void CopyValues(const TraversalState& source);
    SharedMatrix& UnsharedMatrix();

    AutoPtr<GraphicScheme> mpLocalGraphicScheme;
    AutoPtr<ITraversalSyncObject> mpSyncObject;
    ClientStateChain mClientStates;
    /// Earlier products, written again once nobody else holds them. Two, since the last may still be in use.
    std::array<AutoPtr<SharedMatrix>, 2> mProducts;
};

} // namespace QEL::Graphics
