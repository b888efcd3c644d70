/*
 * Captures what a walk gathered above a scene node and replays it into a later walk. The
 * constructor takes path, client states and attributes from the state, and works out the parent's
 * placement without the node's own matrix, which would otherwise count twice. `RealizeWorldBox`
 * puts placement, path and client states back, while `WorldBox` applies the same placement to the
 * node's box.
 */
#include <qel/toolkit/occurrences/AOccurrenceNode.h>

#include <qel/platform/objects/math/ALocale.h>
#include <qel/toolkit/traversal/TraversalState.h>

namespace QEL::Graphics::Occurrences {

namespace {

// Goes from the innermost group outwards, combining each group's matrix with the product so far; a
// null path leaves the identity.
LocalizedMatrix ProductOfPath(const Occurrence* path) {
    LocalizedMatrix product{ADevMatrix::Identity()};
    for (; path; path = path->Parent()) {
        const ARenderNode& group = *path->RenderNode();
        product = ALocaleStrategy::Combine(&product.matrix, product.locale, group.WorldMatrix(), group.Locale());
    }
    return product;
}

} // namespace

AOccurrenceNode::AOccurrenceNode(const TraversalState& state) : mSource(state.RenderNode()) {
    if (!mSource) return;

    mPath = state.mpOccurrence;
    mClientStates.CopyFrom(state.GetClientStates());
    CapturePathMatrix(state);

    GraphicScheme* ownScheme = mSource->LocalGraphicScheme();
    // The node's own scheme wins over the one the walk had inherited.
    LocalGraphicScheme(ownScheme ? ownScheme : state.LocalGraphicScheme());
    Priority(state.mPriority);
    AttachedStyleGraph(mSource->AttachedStyleGraph());
    AttachedBillboard(mSource->AttachedBillboard());

    // Last, so that an attachment counts only where the scene node has one too.
    Flags(mSource->Flags());
}

void AOccurrenceNode::CapturePathMatrix(const TraversalState& state) {
    const SharedMatrix* own = mSource->WorldMatrix();
    const bool onlyOwn = state.mpWorldMatrix == own && !mPath && state.mpLocale == mSource->Locale();
    // `mPathMatrix` stays null here, which stands for the identity.
    if (!state.mpWorldMatrix || onlyOwn) return;

    // Such a node adds no placement, so the state's matrix is already its parent's and can be
    // shared as it is.
    if (!own && !mSource->Locale() && !mSource->HasAny(NodeFlags::HasBillboard)) {
        mPathMatrix = state.mpWorldMatrix;
        mPathLocale = state.mpLocale;
        return;
    }
    // Neither a billboard's turn nor a matrix that flattens can be undone: the groups' own matrices stand in.
    const LocalizedMatrix parent = PlacementOfParent(*mSource, state).value_or(ProductOfPath(state.mpOccurrence.Get()));
    mPathMatrix = Make<SharedMatrix>(parent.matrix);
    mPathLocale = parent.locale;
}

SBox3 AOccurrenceNode::WorldBox() {
    const SBox3 box = mSource ? mSource->WorldBox() : SBox3();
    // An empty box is returned unplaced.
    return box.IsEmpty() ? box : PlaceBox(box, PathMatrix(), mPathLocale);
}

EBoxStatus AOccurrenceNode::RealizeWorldBox(ADrawContext& context, TraversalState& state) {
    state.ComposeMatrix(PathMatrix(), mPathLocale);
    state.mpOccurrence = mPath;
    state.Merge(context, state, mClientStates);
    return EBoxStatus::NoBox;
}

} // namespace QEL::Graphics::Occurrences
