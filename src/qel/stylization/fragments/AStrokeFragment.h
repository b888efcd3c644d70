#pragma once

#include <qel/stylization/graph/StyleFragment.h>
#include <qel/stylization/graph/StyleNames.h>
#include <qel/stylization/lines/StylizedLineItem.h>

namespace QEL::Graphics {

class LineBufferWrapper;
class StylizationEngine;

/// The frame of the fragments that work on lines. Each passes on unchanged whatever it does not handle.
///
/// "Pixels" are those of the viewport, from its top left corner, with z the depth from 0 to 1.
class AStrokeFragment : public StyleFragment {
public:
    using LineItem = StylizedLineItem<float>;
    enum class EResults { Temporary, Cacheable };

    /// `id` becomes the fragment's name and the key of its results.
    AStrokeFragment(const UString* id, EResults results);

    bool IsViewDependent() const override { return true; }

    /// In x and y.
    static float GetPolylineLength(std::span<const vec3f> points);
    /// From normalized device coordinates to pixels.
    static void NDCToScreen(const ADrawContext& context, std::span<vec3f> points);

    /// Where the lines of a wrapper in model space lie in this visit, which may reach the node by another path than
    /// the visit that made them: a node's results are kept once, for all the groups that place it.
    static AutoPtr<SharedMatrix> PlacementOf(const StyleGraphContext& context, const LineBufferWrapper& wrapper);

protected:
    /// An input that a graph shows as "<fragment>_<input>".
    InParameter& AddOwnInput(const UString* name, AParameter::EType type);
    void AddEngineInput() { AddInput(StyleParameters::SymbolEngine(), AParameter::EType::Object); }

    /// Of an input that the constructor has added.
    const ParameterValue& ValueOf(const UString* name) const { return *FindInputFromName(name); }
    StylizationEngine* Engine() const;

    /// Tells picking, if that is what walks, to report source lines rather than their strokes.
    static void PickThroughMappings(const StyleGraphContext& context);

    /// Answers true, for `ProcessAttribute` to return.
    static bool Emit(ARefCounted* element, CacheContainer& out) {
        out.Add(element);
        return true;
    }
};

/// A fragment that handles nothing but line items with positions.
class ALineItemFragment : public AStrokeFragment {
public:
    ALineItemFragment(const UString* id, EResults results);

protected:
    bool ProcessAttribute(StyleGraphContext& context, ARefCounted* element, CacheContainer& out) override;
    /// Must leave the item as it is: it stays in the cache of the fragment before.
    virtual bool ProcessLines(StyleGraphContext& context, LineItem& item, CacheContainer& out) = 0;
};

} // namespace QEL::Graphics
