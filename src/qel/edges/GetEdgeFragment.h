#pragma once

#include <qel/stylization/graph/StyleFragment.h>

namespace QEL::Devices {
class RenderItem;
class SimpleMesh;
} // namespace QEL::Devices

namespace QEL::Text {
class ATextNode;
}

namespace QEL::Graphics {

/// Replaces each triangle mesh item by green line items: one of its feature edges, then one of its contour. All else
/// passes through, but of a text node only the outlines of its glyphs are left, which count as its contour. The node
/// keeps the edge tables in an `EdgeContainer`, and the polylines of the last run in its `LineConnectivityContainer`.
///
/// A graph shows all inputs but the first as "GetEdgeFragment_<input>":
/// - "outputDataType": unless empty, the items replace those of the last run among the node's unstylized data of that
///   type, and do not go to the output.
/// - "getContours", "getFeatureEdges": which items to make; both at first.
/// - "includeHangingEdges", "creaseAngle", "shadingNormalAngle": see `FeatureCriteria`.
/// - "excludeContourCreviceEdges", "flipParity": see `ContourCriteria`.
/// - "onlyCareOpaque": transparent items yield nothing.
/// - "contourDepthBias": how far contours are drawn in front of their place, in device depth; 0.01 at first.
/// - "doClipping": chains the edges into polylines and cuts those to the view; on at first.
class GetEdgeFragment : public Prototype<GetEdgeFragment, StyleFragment, "GetEdgeFragment"> {
public:
    GetEdgeFragment();

    bool IsViewDependent() const override { return true; }

    /// Also false without a draw context or a render node.
    bool RunInternal(StyleGraphContext& context) override;

private:
    bool ProcessAttribute(StyleGraphContext& context, ARefCounted* element, CacheContainer& out) override;

    bool IsSet(int input) const { return EffectiveInput(input)->AsBool(); }
    const UString* OutputDataType() const;
    bool IsOutputCached(const StyleGraphContext& context) const;

    void GetEdge(StyleGraphContext& context, const RenderItem& item, const SimpleMesh& mesh, CacheContainer& out) const;
    void GetTextNodeEdges(StyleGraphContext& context, Text::ATextNode& text, CacheContainer& out) const;
    void Store(StyleGraphContext& context, RenderItem& item, CacheContainer& out) const;
};

} // namespace QEL::Graphics
