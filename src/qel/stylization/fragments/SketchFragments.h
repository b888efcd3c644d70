#pragma once

// Fragments that make lines look drawn by hand. They move points in x and y, and are meant for lines in pixels.
// The same inputs always give the same lines.

#include <qel/stylization/fragments/AStrokeFragment.h>

namespace QEL::Graphics {

/// Draws every line "count" (3) times, each point moved by up to half of "delta" (8), as "seed" decides.
class JitterFragment : public Prototype<JitterFragment, ALineItemFragment, "JitterFragment"> {
public:
    JitterFragment();

protected:
    void LineProcessed(StyleGraphContext& context) override { PickThroughMappings(context); }
    bool ProcessLines(StyleGraphContext& context, LineItem& item, CacheContainer& out) override;
};

/// Lengthens each segment that is longer than "visLength" at both ends, by between "extMin" (5) and "extMax" (20).
/// "curvatureMin" and "viewTanMin" have no effect.
class LineExtensionFragment : public Prototype<LineExtensionFragment, ALineItemFragment, "LineExtensionFragment"> {
public:
    LineExtensionFragment();

protected:
    bool ProcessLines(StyleGraphContext& context, LineItem& item, CacheContainer& out) override;
};

/// Lengthens open polylines at those ends that lie deeper than 0.5: by nothing at "minVisibleLength", rising to
/// "extLength" at "fullVisibleLength". Unless "isScreenPoint" is set, the points are taken for normalized device
/// coordinates, and the result is in pixels under a matrix that draws it there.
class OvershootFragment : public Prototype<OvershootFragment, ALineItemFragment, "OvershootFragment"> {
public:
    OvershootFragment();

protected:
    bool ProcessLines(StyleGraphContext& context, LineItem& item, CacheContainer& out) override;

private:
    float ExtensionFor(float length) const;
};

/// Lets lines wobble. Its inputs are the `WiggleSettings`; the last but one is spelled "DPI".
class WiggleFragment : public Prototype<WiggleFragment, ALineItemFragment, "WiggleFragment"> {
public:
    WiggleFragment();

protected:
    bool ProcessLines(StyleGraphContext& context, LineItem& item, CacheContainer& out) override;
};

} // namespace QEL::Graphics
