#include <qel/serialization/scene/ZUVDataPublishAgent.h>

#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/serialization/drivers/IDataDriver.h>
#include <qel/toolkit/nodes/GroupNode.h>

namespace QEL::Graphics {

using Serialization::ESerializationMode;

AutoPtr<ARefCounted> ZUVDataPublishAgent::CloneObject() const {
    Sys::Warning(L"The ZUVData publish agent cannot be cloned!");
    return nullptr;
}

EAgentControl ZUVDataPublishAgent::Visit(ADrawContext&, TraversalState& state, IteratorPtr&) {
    ARenderNode* node = state.RenderNode();
    if (!node || node->IsCell()) return EAgentControl::Continue;
    if (node->HasAny(NodeFlags::MadeByConsolidation)) return EAgentControl::Prune;

    const bool publishesNodes = HasAny(mMode, ESerializationMode::Nodes);
    if (node->IsOriginal()) {
        if (publishesNodes && !mWorld.WriteMember(*node)) mWorld.Driver().NoteLeftOut(node->ClassName());
        if (HasAny(mMode, ESerializationMode::RenderItems)) PublishItems(state);
    }
    if (!mWorld.IsOk()) return EAgentControl::Abort;

    // A group that was written has taken its children along.
    return publishesNodes && InterfaceCast<GroupNode>(node) ? EAgentControl::Prune : EAgentControl::Continue;
}

/// An item is loaded without the nodes above it, so it is written with their matrices applied.
void ZUVDataPublishAgent::PublishItems(const TraversalState& state) {
    for (AutoPtr<IRenderItem> item : state.mRenderItems) {
        if (!item) continue;

        const AutoPtr<SharedMatrix> matrix = state.GetItemMatrix(*item);
        if (matrix != item->WorldMatrix() && item->ClassName() == RenderItem::InterfaceID()) {
            const auto placed = Make<RenderItem>();
            placed->Copy(*item);
            placed->WorldMatrix(matrix.Get());
            item = placed;
        }
        mWorld.WriteMember(*item);
    }
}

} // namespace QEL::Graphics
