#pragma once

#include <qel/platform/fonts/TTRawGlyph.h>
#include <qel/platform/objects/models/curves/ListOfCurves.h>

namespace QEL::Text {

/// A glyph as three levels of `ListOfCurves`: the outline holds groups, a group contours, and a contour `LineSegment`s
/// and quadratic `BezierCurve`s at z = 0. Built for float.
template <class T>
class TTGlyphOutline final : public Identified<TTGlyphOutline<T>, ListOfCurves<T>, "TTGlyphOutline<float>"> {
public:
    TTGlyphOutline() = default;
    /// Empty when the glyph has no group sizes. Contours that those leave over form one more group.
    explicit TTGlyphOutline(const TTRawGlyph& glyph);

    /// A copy that shares no curve with this one. Its frame stamp is 0.
    AutoPtr<TTGlyphOutline> DeepClone() const;

    const _Box2& Box() const { return mBox; }

    /// The device frame stamp of the outline's last use, which its owner writes; 0 until then.
    std::uint32_t FrameStamp() const { return mFrameStamp; }
    void FrameStamp(std::uint32_t stamp) { mFrameStamp = stamp; }

private:
    _Box2 mBox;
    std::uint32_t mFrameStamp = 0;
};

} // namespace QEL::Text
