/*
 * Carries draw state down a scene walk and replays it into a draw context. A state is taken from
 * the pool, filled from its parent or from root defaults, given a node, matrices and client
 * states, and later drawn item by item. Its owning pointer hands it back to the pool, stripped of
 * references but with its plain values left over. Whoever takes a state must therefore set those
 * values before reading them. World matrices are composed into products that the state keeps and
 * writes again once nobody else holds them.
 */
#include <qel/toolkit/traversal/TraversalState.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/objects/math/ALocale.h>
#include <qel/platform/objects/support/CodePlacement.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/toolkit/traversal/Occurrence.h>
#include <qel/toolkit/traversal/TraversalStatePool.h>

namespace QEL::Graphics {

namespace {

/// Siblings share most of their references, and a count that many threads touch is dear.
template <class T>
void Share(AutoPtr<T>& target, const AutoPtr<T>& source) {
    if (target != source) target = source;
}

// The pool hands out a pointer with the default deleter. Moving the state into a
// `TraversalStatePtr` makes its destruction a return to the pool.
TraversalStatePtr TakeFromPool() {
    return TraversalStatePtr(TraversalStatePool::Take().release());
}

// Red, green and blue may exceed 1: (2, 0, 0, 1) passes, while an alpha of 1.5 does not. A
// component that is not a number fails its comparison, so such a color is refused too.
bool IsUsableColor(const vec4f& color) {
    return color.x >= 0 && color.y >= 0 && color.z >= 0 && color.w >= 0 && color.w <= 1;
}

} // namespace

QEL_PICK_ROAD void TraversalStateRecycler::operator()(TraversalState* state) const {
    // Must come before the state is given back, or a pooled state would keep scene objects alive
    // until its next use.
    state->DropReferences();
    TraversalStatePool::Give(std::unique_ptr<TraversalState>(state));
}

TraversalState::TraversalState() = default;

TraversalState::~TraversalState() = default;

QEL_PICK_ROAD TraversalStatePtr TraversalState::NewTraversalState(std::span<const UString* const> clientStates) {
    // Copied from one made once, rather than from one made for each walk.
    static const TraversalValues kRootValues;
    TraversalStatePtr state = TakeFromPool();
    // Overwrites what the last use left in the plain values. References and client states need no
    // such step, since recycling has cleared them.
    static_cast<TraversalValues&>(*state) = kRootValues;

    for (const UString* name : clientStates)
        if (!state->Attach(name)) return nullptr;
    return state;
}

TraversalStatePtr TraversalState::NewTraversalState(const TraversalState& parent) {
    TraversalStatePtr state = TakeFromPool();
    state->CopyValues(parent);
    state->mClientStates.Reset(parent.mClientStates);
    return state;
}

TraversalStatePtr TraversalState::NewUnsetState() {
    return TakeFromPool();
}

TraversalStatePtr TraversalState::Clone() const {
    TraversalStatePtr state = TakeFromPool();
    state->CopyValues(*this);
    // `CopyValues` empties the render items, so they can be copied only after it.
    state->mRenderItems = mRenderItems;
    state->mClientStates.CopyFrom(mClientStates);
    return state;
}

TraversalStatePtr TraversalState::CreateItemState(int index) const {
    if (index < 0 || index >= std::ssize(mRenderItems)) return nullptr;

    TraversalStatePtr state = TakeFromPool();
    state->CopyValues(*this);
    // The item becomes number 0 of the copy, whatever its index was here, so the client states are
    // told the old index to pick out what belongs to it.
    state->mRenderItems.push_back(mRenderItems[index]);
    state->mClientStates.CopyItemState(mClientStates, index);
    return state;
}

void TraversalState::Release() {
    TraversalStatePool::ResetPool();
}

QEL_PICK_ROAD void TraversalState::BeginNode(const TraversalState& parent, ISpatialNode& node) {
    CopyValues(parent);
    mClientStates.Reset(parent.mClientStates);
    // The copy above has brought the parent's flags and node along, so both are set after it. The
    // world box remains the parent's until it is written for this node.
    mConsolidationFlags = 0;
    mpNode = &node;
}

// Assigns the plain base as a whole, then the references one by one. Client states are left to the
// caller, because a child resets them while a clone copies them. `mProducts` stays with its state.
QEL_PICK_ROAD void TraversalState::CopyValues(const TraversalState& source) {
    static_cast<TraversalValues&>(*this) = source;
    Share(mpSyncObject, source.mpSyncObject);
    Share(mpLocalGraphicScheme, source.mpLocalGraphicScheme);
    Share(mpOccurrence, source.mpOccurrence);
    Share(mpWorldMatrix, source.mpWorldMatrix);
    mRenderItems.clear();
}

// Keeps `mProducts`, so the matrices can be written again in the next use. Letting go of the world
// matrix also gives up this state's second hold on the product that it may be.
QEL_PICK_ROAD void TraversalState::DropReferences() {
    mRenderItems.clear();
    mpWorldMatrix.Reset();
    mpLocalGraphicScheme.Reset();
    mpOccurrence.Reset();
    mpSyncObject.Reset();
    mClientStates.Clear();
}

void TraversalState::ComposeMatrix(SharedMatrix* inner, ALocale* innerLocale) {
    if (!mpWorldMatrix) {
        // Without a world matrix there is nothing to multiply, so the inner one is shared as it
        // is. If that is null as well, only the locale changes.
        mpWorldMatrix = inner;
        mpLocale = innerLocale;
    } else if (inner) {
        const bool turnsZToTheViewer = inner->TurnsZToTheViewer();
        ComposeMatrix(inner->Values(), innerLocale);
        // The other overload gets bare values and knows the flag of the outer factor only, so that
        // of the inner one is added here.
        if (turnsZToTheViewer) mpWorldMatrix->TurnsZToTheViewer(true);
    }
}

void TraversalState::ComposeMatrix(const mat4f& inner, ALocale* innerLocale) {
    const bool turnsZToTheViewer = mpWorldMatrix && mpWorldMatrix->TurnsZToTheViewer();
    const LocalizedMatrix product = mpWorldMatrix
                                        ? ALocaleStrategy::Combine(&inner, innerLocale, mpWorldMatrix.Get(), mpLocale)
                                        : LocalizedMatrix{inner, innerLocale};
    SharedMatrix& composed = UnsharedMatrix() = product.matrix;
    // Set even when false, since a matrix used before may still bear the flag of its earlier
    // product.
    composed.TurnsZToTheViewer(turnsZToTheViewer);
    // This second reference keeps `UnsharedMatrix` from handing the matrix out again while it is
    // the world matrix.
    mpWorldMatrix = &composed;
    mpLocale = product.locale;
}

SharedMatrix& TraversalState::UnsharedMatrix() {
    for (const auto& matrix : mProducts)
        if (matrix && matrix->RefCount() == 1) return *matrix;

    // Both products are in use or not yet made. With A in front and B behind, a new C goes to the
    // front, A moves back, and B lives on only with its other holders.
    mProducts.back() = std::exchange(mProducts.front(), Make<SharedMatrix>());
    return *mProducts.front();
}

void TraversalState::LocalGraphicScheme(GraphicScheme* scheme) {
    mpLocalGraphicScheme = scheme;
}

// `mIsFound` tells that a lookup was made, not that it succeeded, so a null answer is remembered
// too. The change count is read before the lookup: a change in between leaves an older count, and
// the next call looks again.
QEL_PICK_ROAD const ClientTraversalState* RememberedPrototype::Find() {
    const std::uint64_t changes = ObjModel::Factory().ChangeCount();
    if (!mIsFound || changes != mFactoryChanges) {
        mPrototype = InterfaceCast<ClientTraversalState>(ObjModel::Factory().Find(mClassName));
        mFactoryChanges = changes;
        mIsFound = true;
    }
    return mPrototype.Get();
}

namespace {

ClientTraversalState* AttachPrototype(TraversalState& state, const ClientStateChain& active,
                                      const ClientTraversalState* prototype) {
    if (!prototype) return nullptr;

    // A host may have registered the prototype under another name than that of its class.
    ClientTraversalState* existing = active.Find(prototype->ClassName());
    // An active state is returned untouched, because attaching the prototype would reset it and
    // lose what it has gathered.
    return existing ? existing : &state.Attach(*prototype);
}

} // namespace

ClientTraversalState* TraversalState::Attach(const UString* className) {
    if (ClientTraversalState* active = mClientStates.Find(className)) return active;

    const auto prototype = InterfaceCast<ClientTraversalState>(ObjModel::Factory().Find(className));
    return AttachPrototype(*this, mClientStates, prototype.Get());
}

QEL_PICK_ROAD ClientTraversalState* TraversalState::Attach(RememberedPrototype& remembered) {
    if (ClientTraversalState* active = mClientStates.Find(remembered.ClassName())) return active;

    // Registered under the name of its class, the prototype has just been looked for among the active ones.
    const ClientTraversalState* prototype = remembered.Find();
    if (!prototype || prototype->ClassName() != remembered.ClassName())
        return AttachPrototype(*this, mClientStates, prototype);
    // As `Attach(*prototype)`, whose class's name was just asked.
    ClientTraversalState& state = mClientStates.Activate(*prototype, remembered.ClassName());
    state.Reset(*prototype);
    return &state;
}

// Resets in every case, even if a state of that class is active already, whereas the overloads by
// name leave an active one as it is.
ClientTraversalState& TraversalState::Attach(const ClientTraversalState& source) {
    ClientTraversalState& state = mClientStates.Activate(source);
    state.Reset(source);
    return state;
}

// Nothing is reset first, so what this state's own client states hold goes into the merge.
void TraversalState::Merge(ADrawContext& context, TraversalState& other, const ClientStateChain& sources) {
    sources.ForEach(
        [&](const ClientTraversalState& source) { mClientStates.Activate(source).Merge(context, other, source); });
}

void TraversalState::Activate(ADrawContext& context) const {
    context.CurrentLOD(mActiveLOD);
    context.SchemaLOD(mSchemaLOD);
    context.RawLOD(mActiveRawLOD);
    context.Priority(mPriority);
    context.LocalGraphicScheme(LocalGraphicScheme());
    context.ReceiveShadows(mReceiveShadows);
    // An unusable color is not passed on, and the context keeps the one it had.
    if (mOverrideColor && IsUsableColor(*mOverrideColor)) context.OverrideColor(mOverrideColor);

    mClientStates.ForEach([&](ClientTraversalState& state) { state.Activate(context); });
}

// The index is not checked and must lie within `mRenderItems`.
void TraversalState::ActivateItem(ADrawContext& context, int index) const {
    IRenderItem* item = mRenderItems[index].Get();
    if (!item) return;

    context.CurrentItem(item);
    if (const auto [inner, outer] = ItemMatrixFactors(*item); inner && outer)
        context.WorldMatrix(ADevMatrix::Multiply(*inner, *outer),
                            inner->TurnsZToTheViewer() || outer->TurnsZToTheViewer());
    else
        context.WorldMatrix(inner ? inner : outer);
    context.Locale(mpLocale);

    mClientStates.ForEach([&](ClientTraversalState& state) { state.ActivateItem(context, index); });
}

void TraversalState::Draw(ADrawContext& context) const {
    Activate(context);
    for (int i = 0; i < std::ssize(mRenderItems); ++i) {
        // Null entries are skipped but still counted, so that client states get each item's true
        // position.
        if (!mRenderItems[i]) continue;
        ActivateItem(context, i);
        mRenderItems[i]->Draw(context, false);
    }
}

AutoPtr<SharedMatrix> TraversalState::GetItemMatrix(const IRenderItem& item) const {
    const auto [inner, outer] = ItemMatrixFactors(item);
    if (inner && outer) {
        const auto product = Make<SharedMatrix>(ADevMatrix::Multiply(*inner, *outer));
        product->TurnsZToTheViewer(inner->TurnsZToTheViewer() || outer->TurnsZToTheViewer());
        return product;
    }
    return inner ? inner : outer;
}

QEL_PICK_ROAD std::pair<SharedMatrix*, SharedMatrix*> TraversalState::ItemMatrixFactors(const IRenderItem& item) const {
    SharedMatrix* own = item.WorldMatrix();
    if (item.IgnoreParentTransform()) return {own, nullptr};

    // The node's matrix is part of the state's already.
    const ARenderNode* node = RenderNode();
    // Compares pointers, not values: an equal matrix in another object is still applied. If both
    // are null, the first factor is null either way.
    const bool isNodeMatrix = node && node->WorldMatrix() == own;
    return {isNodeMatrix ? nullptr : own, mpWorldMatrix.Get()};
}

} // namespace QEL::Graphics
