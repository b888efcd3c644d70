#pragma once

#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/stylization/graph/StyleFragment.h>

namespace QEL::Graphics {

/// A graph of style fragments, which turns the render items that a node realized into stylized ones and keeps every
/// stage in the node's own cache. Any number of nodes may share one. After wiring a graph by hand, call
/// `StyleFragment::BuildCacheDependency` on it.
class StyleGraph : public Prototype<StyleGraph, FragmentGraph, "StyleGraph"> {
public:
    StyleGraph() = default;
    StyleGraph(const StyleGraph& other)
        : Prototype(other),
          mViewDependent(other.mViewDependent),
          mStrokeInPixels(other.mStrokeInPixels),
          mSymbolsInPixels(other.mSymbolsInPixels) {}

    /// Also finds out whether the graph is view dependent. False when a member fails, or is neither a style fragment
    /// nor a style graph.
    bool Initialize() override;

    /// Known once the graph is initialized. Results that depend on the view cannot be merged with others.
    bool IsViewDependent() const { return mViewDependent; }

    bool FromXML(const StringBuilderA& document) override;

    /// How far what the graph lays along a line reaches out from its middle: half the weight of its "LineStroke", or as
    /// far as its mitres may reach; and the symbols of its "LineStyle" as far as they stand off the line (see
    /// `LineStyle::ReachOfSymbols`), the stroke, or their own pens if wider, widening their lines. A graph that takes
    /// its lines to the screen lays the stroke in pixels, any other in model units; the symbols lie in pixels where the
    /// first member that lays them comes after one that takes the lines to the screen, the members taken in their
    /// order. One not yet initialized is answered in both. Nothing without a stroke or symbols.
    struct StrokeReach {
        double pixels = 0;
        double modelUnits = 0;
    };
    StrokeReach ReachOfStroke() const;

    /// Gives a "SymbolEngine" input the style engine of the toolkit's session, and a "SymbolRenderer" input that
    /// engine's renderer; outside a session both hold nothing. So a graph kept from one session to the next lets go of
    /// the engine that the shut-down freed. Every walker calls it before a run, with the id of its pass, which is not
    /// 0; only the first of a pass has work to do.
    void ConnectSymbolEngine(std::uint64_t passID) const;

private:
    bool mViewDependent = false;
    /// Known once the graph is initialized.
    bool mStrokeInPixels = false;
    bool mSymbolsInPixels = false;
    mutable std::atomic<std::uint64_t> mConnectedPass = 0;
};

} // namespace QEL::Graphics
