/*
 * Measures the box of a world or of a node's children with one recursive walker, which the free
 * function and both methods share. `AddAll` treats original nodes one way and containers another,
 * and either way may lead back to it through the children. The caller's box is grown in place, so
 * what it held before still counts.
 */
#include <qel/utilities/view/ViewHelper.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/toolkit/traversal/TraversalState.h>

namespace QEL::Utilities {

namespace {

/// Gathers boxes recursively, without a pipeline.
class BoxWalk {
public:
    BoxWalk(ADrawContext& context, SBox3& box, NodeFlags mask, bool include)
        : mContext(context), mBox(box), mMask(mask), mInclude(include) {}

    EBoxStatus AddAll(IWorldIterator* nodes, const TraversalState& parent) {
        if (!nodes) return EBoxStatus::Realized;

        EBoxStatus first = EBoxStatus::Realized;
        // One state serves all siblings of this level and is begun anew for each. Deeper levels
        // make their own, so `parent` stays intact while children are walked.
        const TraversalStatePtr state = TraversalState::NewTraversalState();

        nodes->MoveFirst({});
        while (ISpatialNode* node = nodes->MoveNext()) {
            state->BeginNode(parent, *node);
            const EBoxStatus status = node->IsOriginal() ? AddOriginal(*state) : AddContainer(*state);
            // Keeps the first status that is not `Realized` but goes on, so that the box still
            // takes in the nodes after it.
            if (first == EBoxStatus::Realized) first = status;
        }
        return first;
    }

    EBoxStatus AddChildren(const TraversalState& state) {
        return AddAll(state.mpNode->GetIterator(ESceneFilter::Raw).get(), state);
    }

private:
    /// A cell or the like knows the box of all it holds; only a mask makes it worth opening.
    EBoxStatus AddContainer(const TraversalState& state) {
        if (mMask != NodeFlags::None && state.mpNode->HasChildren()) return AddChildren(state);

        mBox.IncludeBox(PlaceBox(state.mpNode->WorldBox(), state.mpWorldMatrix.Get(), state.mpLocale));
        return EBoxStatus::Realized;
    }

    EBoxStatus AddOriginal(TraversalState& state) {
        ARenderNode* node = state.RenderNode();
        if (!node || node->HasAny(NodeFlags::HasBillboard)) return EBoxStatus::Realized;
        // This comes before the mask test, so a node without a box of its own is opened whatever
        // its flags, and the mask is applied to its children instead.
        if (!node->HasWorldBox()) return node->HasChildren() ? AddChildren(state) : EBoxStatus::Realized;
        if (mMask != NodeFlags::None && node->HasAny(mMask) != mInclude) return EBoxStatus::Realized;

        node->RealizeAttributes(mContext, state);
        const EBoxStatus status = node->RealizeWorldBox(mContext, state);
        if (status != EBoxStatus::NoBox) mBox.IncludeBox(state.mWorldBox);
        return status;
    }

    ADrawContext& mContext;
    SBox3& mBox;
    NodeFlags mMask;
    bool mInclude;
};

} // namespace

EBoxStatus GetWorldBox(IWorldIterator* nodes, ADrawContext& context, const TraversalState& state, SBox3& box,
                       NodeFlags mask, bool include) {
    return BoxWalk(context, box, mask, include).AddAll(nodes, state);
}

SBox3 ViewHelper::GetWorldBox(double time, NodeFlags mask, IWorld* world, bool include) {
    SBox3 box;
    if (!world) return box;

    const auto context = Make<ADrawContext>();
    context->Time(time);
    Utilities::GetWorldBox(world->GetIterator(ESceneFilter::Raw).get(), *context, *TraversalState::NewTraversalState(),
                           box, mask, include);
    return box;
}

EBoxStatus ViewHelper::GetBoxFromChildren(ADrawContext& context, const TraversalState& state, SBox3& box) {
    // Without a mask no node is filtered by its flags, so the `true` has no effect, and containers
    // count by their own box.
    return state.mpNode ? BoxWalk(context, box, NodeFlags::None, true).AddChildren(state) : EBoxStatus::Realized;
}

} // namespace QEL::Utilities
