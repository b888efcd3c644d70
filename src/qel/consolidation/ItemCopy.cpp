#include <qel/consolidation/ItemCopy.h>

#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/toolkit/traversal/TraversalState.h>

namespace QEL::Graphics {

namespace {

/// Gives an item that cannot be cloned another matrix.
class ForwardingItem final : public RenderItem {
public:
    explicit ForwardingItem(IRenderItem& source) : mSource(&source) { Copy(source); }

    void Draw(ADrawContext& context, bool) override { mSource->Draw(context, true); }

private:
    AutoPtr<IRenderItem> mSource;
};

} // namespace

AutoPtr<GeometryNode> NodeWithCopyOf(IRenderItem& item, const TraversalState& state) {
    const AutoPtr<IRenderItem> clone = item.Clone();

    auto node = Make<GeometryNode>();
    node->RenderItem(clone ? clone.Get() : Make<ForwardingItem>(item).Get());
    // Has to follow `RenderItem`, since the matrix is kept in the node's item.
    node->WorldMatrix(state.GetItemMatrix(item).Get());
    node->Locale(state.mpLocale);
    node->ClippingPlanes(item.ClippingPlanes());
    // With no geometry to measure, the node takes the walk's box.
    if (!item.RenderGeometry()) node->WorldBox(state.mWorldBox);
    return node;
}

} // namespace QEL::Graphics
