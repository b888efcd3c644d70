#include <qel/text/nodes/TextPick.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/toolkit/traversal/TraversalState.h>

namespace QEL::Text {

using namespace Graphics;

ESelectResult TextPick::Test(const _Box2& extent) const {
    if (extent.IsEmpty() || !mRegion) return ESelectResult::Miss;
    if (mSelection.mMode < ESelectionMode::Inside || mSelection.mMode > ESelectionMode::Crossing) {
        Sys::Error(L"Invalid Selection Type");
        return ESelectResult::Miss;
    }

    const vec3f corners[] = {
        {extent.mMin, 0}, {extent.mMin.x, extent.mMax.y, 0}, {extent.mMax, 0}, {extent.mMax.x, extent.mMin.y, 0}};
    constexpr int kTriangles[] = {0, 1, 2, 2, 3, 0};
    const Placement placement{&Matrix(), mState.mpLocale};

    // The corners count on their own for an extent that has no area.
    float depth = DepthLimit();
    int corner = 0;
    const bool isHit = mRegion->TestTriangles(corners, kTriangles, placement, depth) ||
                       mRegion->TestPoints(corners, placement, depth, corner);
    if (!isHit) return ESelectResult::Miss;
    return Hit(mRegion->HasDepth() ? depth : IIntersection::kNoDepth);
}

bool TextPick::FacesTheEye() const {
    // The winding in the picture of the text's x and y axes, as the rasterizer sees it: the sign of the determinant of
    // their clip-space images and the origin's, in x, y and w, which holds behind the eye and in orthographic views
    // too.
    const mat4d toClip = ToLocale() * mat4d(mContext.ViewProjMatrix()->Values());
    const auto xyw = [&](int row) { return vec3d(toClip[row][0], toClip[row][1], toClip[row][3]); };
    const double winding = Dot(Cross(xyw(0), xyw(1)), xyw(3));
    // A world matrix that mirrors turns the front of every face over (docs/architecture.md), and the winding with it.
    return Mirrors(Matrix()) ? winding <= 0 : winding >= 0;
}

} // namespace QEL::Text
