#pragma once

// The fragments that take lines into a style graph, to the screen, and back.

#include <qel/stylization/fragments/AStrokeFragment.h>

namespace QEL::Graphics {

/// Wraps each line list or strip in a `StylizedLineItem<float>`, with the connectivity that its node keeps for it.
class ToStylizationDataTypeFragment
    : public Prototype<ToStylizationDataTypeFragment, AStrokeFragment, "ToStylizationDataTypeFragment"> {
public:
    ToStylizationDataTypeFragment() : Prototype(InterfaceID(), EResults::Cacheable) {}

    bool IsViewDependent() const override { return false; }

protected:
    bool ProcessAttribute(StyleGraphContext& context, ARefCounted* element, CacheContainer& out) override;
};

/// Takes line items and line buffer wrappers to pixels; see LineClipping.h. While its "SymbolEngine" has an engine, it
/// and all behind it run at every visit, which is how they follow the view. Line items are cut to the view, unless its
/// graph has a "LineStyle", "LinePattern" or "LineStroke": then those near the view stay whole (`EViewCut::FarLines`),
/// so that the style keeps its phase as the view moves and a wide stroke reaches in from outside.
class ModelToScreenLineFragment
    : public Prototype<ModelToScreenLineFragment, ALineItemFragment, "ModelToScreenLineFragment"> {
public:
    ModelToScreenLineFragment() : Prototype(InterfaceID(), EResults::Temporary) { AddEngineInput(); }

protected:
    bool ForceRegenerate() const override;
    bool ProcessAttribute(StyleGraphContext& context, ARefCounted* element, CacheContainer& out) override;
    bool ProcessLines(StyleGraphContext& context, LineItem& item, CacheContainer& out) override;
};

/// Takes line items from pixels back to their own model space.
class ScreenToModelLineFragment
    : public Prototype<ScreenToModelLineFragment, ALineItemFragment, "ScreenToModelLineFragment"> {
public:
    ScreenToModelLineFragment() : Prototype(InterfaceID(), EResults::Temporary) {}

protected:
    bool ProcessLines(StyleGraphContext& context, LineItem& item, CacheContainer& out) override;
};

} // namespace QEL::Graphics
