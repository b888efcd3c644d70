/*
 * Builds a tree of curve lists from a raw glyph and copies such trees. The constructor takes its
 * groups from `GroupsOf` and makes a line or a quadratic curve of each piece, while `DeepClone`
 * walks a finished tree, making new lists and cloning the curves in them.
 */
#include <qel/text/fonts/outlines/TTGlyphOutline.h>

#include <qel/platform/objects/models/curves/Linear.h>
#include <qel/platform/objects/models/curves/SplineCurve.h>
#include <qel/text/fonts/outlines/MathUtility.h>

namespace QEL::Text {
namespace {

template <class T>
AutoPtr<Curve<T>> CurveOf(const OutlinePiece& piece) {
    const auto lifted = [](const vec2d& point) { return vec3<T>(vec2<T>(point), 0); };
    if (!piece.control) return Make<LineSegment<T>>(lifted(piece.start), lifted(piece.end));
    return Make<BezierCurve<T>>(ListOfPoints3D<T>{lifted(piece.start), lifted(*piece.control), lifted(piece.end)});
}

template <class T>
void CopyCurves(const ListOfCurves<T>& source, ListOfCurves<T>& target) {
    for (const auto& curve : source) {
        // Nested lists are rebuilt by recursion, to whatever depth they reach; anything else is
        // cloned as a single curve.
        if (const auto* list = InterfaceCast<ListOfCurves<T>>(curve.Get())) {
            const auto copy = Make<ListOfCurves<T>>();
            CopyCurves(*list, *copy);
            target.Add(copy);
        } else {
            target.Add(curve->Clone());
        }
    }
}

} // namespace

template <class T>
TTGlyphOutline<T>::TTGlyphOutline(const TTRawGlyph& glyph) {
    // Follows the same condition as `GroupsOf`, so a glyph without groups keeps the default box.
    if (!glyph.groupSizes.empty()) mBox = glyph.box;

    for (const OutlineGroup& contours : GroupsOf(glyph)) {
        const auto group = Make<ListOfCurves<T>>();
        for (const OutlineContour& pieces : contours) {
            const auto contour = Make<ListOfCurves<T>>();
            for (const OutlinePiece& piece : pieces)
                contour->Add(CurveOf<T>(piece));
            group->Add(contour);
        }
        this->Add(group);
    }
}

template <class T>
AutoPtr<TTGlyphOutline<T>> TTGlyphOutline<T>::DeepClone() const {
    const auto copy = Make<TTGlyphOutline>();
    CopyCurves<T>(*this, *copy);
    copy->mBox = mBox;
    return copy;
}

// The member templates are defined in this source, so another element type needs its own
// instantiation here to link.
template class TTGlyphOutline<float>;

} // namespace QEL::Text
