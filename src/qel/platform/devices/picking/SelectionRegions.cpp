#include <qel/platform/devices/picking/SelectionRegions.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/objects/math/ALocale.h>
#include <qel/platform/objects/support/CodePlacement.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace QEL::Devices {
namespace {

using EForm = RegionShape::EForm;

/// Multiplied in double precision, which a ray through a distant far plane needs.
mat4d ViewProjection(const SharedMatrix& view, const ADrawContext& context) {
    return mat4d(view.Values()) * mat4d(context.ProjMatrix()->Values());
}

RegionShape Centered(EForm form, const mat4d& fromWorld, const vec3d& halfSize) {
    return {form, fromWorld, -halfSize, halfSize};
}

/// The least and greatest corner of a square of `aperture` pixels about the axis, between the context's depths.
struct BeamBounds {
    BeamBounds(float aperture, const SelectionContext& selection)
        : half(vec2d(aperture, aperture) / 2), min(-half, selection.mNearDepth), max(half, selection.mFarDepth) {}

    vec2d half;
    vec3d min;
    vec3d max;
};

RegionShape BeamOf(const mat4d& fromWorld, float aperture, const SelectionContext& selection) {
    const BeamBounds bounds(aperture, selection);
    return {EForm::Beam, fromWorld, bounds.min, bounds.max};
}

/// To the bit, since values equal but for the sign of a zero need not give the same products.
bool IsSameBits(const vec3d& a, const vec3d& b) {
    const auto bits = [](double value) { return std::bit_cast<std::uint64_t>(value); };
    return ((bits(a.x) ^ bits(b.x)) | (bits(a.y) ^ bits(b.y)) | (bits(a.z) ^ bits(b.z))) == 0;
}

} // namespace

vec2d PointRegion::PixelShift() const {
    return vec2d(mTargetSize) / 2 - vec2d(mPosition);
}

mat4d PointRegion::ClipToPixelOffsets() const {
    const vec2d half = vec2d(mTargetSize) / 2;
    // The scaling, then the shift: the product of the two is both in one matrix.
    mat4d scaleThenShift = mat4d::Scaling({half.x, -half.y, 1});
    scaleThenShift.Origin({PixelShift(), 0});
    return scaleThenShift;
}

RegionShape PointRegion::Beam(const mat4d& viewProjection, const SelectionContext& selection) const {
    if (!(mTargetSize.x > 0 && mTargetSize.y > 0)) return {};
    return BeamOf(viewProjection * ClipToPixelOffsets(), mAperture, selection);
}

QEL_PICK_ROAD bool PointRegion::BeamFrame::IsOf(const mat4f& viewValues, const mat4f& projectionValues,
                                                const vec3d& offsetValues, const vec2f& targetSizeValues) const {
    // NOLINTBEGIN(bugprone-suspicious-memory-comparison): the representation is what is compared, since values
    // equal but for the sign of a zero need not give the same products. None of these has padding.
    return isMade && std::memcmp(&view, &viewValues, sizeof(view)) == 0 &&
           std::memcmp(&projection, &projectionValues, sizeof(projection)) == 0 &&
           std::memcmp(&offset, &offsetValues, sizeof(offset)) == 0 &&
           std::memcmp(&targetSize, &targetSizeValues, sizeof(targetSize)) == 0;
    // NOLINTEND(bugprone-suspicious-memory-comparison)
}

RegionShape PointRegion::MakeShape(const ADrawContext& context, const SelectionContext& selection) const {
    // Made anew, past the kept frame, which only the set-up's own shape may follow.
    BeamFrame frame;
    RegionShape shape;
    MakeBeam(frame, context, selection, shape);
    return shape;
}

QEL_PICK_ROAD bool PointRegion::RemakeShape(const ADrawContext& context, const SelectionContext& selection,
                                            RegionShape& shape) const {
    return MakeBeam(mFrame, context, selection, shape);
}

QEL_PICK_ROAD bool PointRegion::MakeBeam(BeamFrame& frame, const ADrawContext& context,
                                         const SelectionContext& selection, RegionShape& shape) const {
    const vec3d offset = ALocaleStrategy::Offset(nullptr, context.ViewLocale());
    const SharedMatrix& view = *context.ViewLocaleMatrix();
    const mat4f& projection = context.ProjMatrix()->Values();
    if (!(mTargetSize.x > 0 && mTargetSize.y > 0)) {
        shape = {};
        return false;
    }

    // Each element of `viewProjection * ClipToPixelOffsets()` is the sum of four products, taken in their order; only
    // the last product of the first two columns follows the position, so it alone is added here.
    const bool isFrameKept = frame.IsOf(view.Values(), projection, offset, mTargetSize);
    if (!isFrameKept) {
        const mat4d toPixels = ClipToPixelOffsets();
        const mat4d viewProjection = mat4d(view.Values()) * mat4d(projection);
        frame.viewProjection = offset == vec3d() ? viewProjection : mat4d::Translation(offset) * viewProjection;
        for (int row = 0; row < 4; ++row) {
            const vec4d factors = frame.viewProjection.Row(row);
            for (int column = 0; column < 4; ++column) {
                const double firstThree =
                    factors.x * toPixels[0][column] + factors.y * toPixels[1][column] + factors.z * toPixels[2][column];
                frame.toPixels[row][column] = column < 2 ? firstThree : firstThree + factors.w * toPixels[3][column];
            }
        }
        frame.view = view.Values();
        frame.projection = projection;
        frame.offset = offset;
        frame.targetSize = mTargetSize;
        frame.isMade = true;
    }

    // The shape that the frame made last, of the same aperture and depths, differs only in its first two columns.
    const BeamBounds bounds(mAperture, selection);
    const bool moves = isFrameKept && shape.form == EForm::Beam && IsSameBits(shape.min, bounds.min) &&
                       IsSameBits(shape.max, bounds.max);
    if (!moves) shape = {EForm::Beam, frame.toPixels, bounds.min, bounds.max};

    const vec2d shift = PixelShift();
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 2; ++column) {
            double& element = shape.fromWorld[row][column];
            element = frame.toPixels[row][column];
            element += frame.viewProjection[row][3] * shift[column];
        }
    }
    return moves;
}

PickRay PointRegion::GetRay(const ADrawContext& context) const {
    const ExactPickRay ray = GetExactRay(context);
    return {vec3f(ray.origin), vec3f(ray.direction)};
}

ExactPickRay PointRegion::GetExactRay(const ADrawContext& context) const {
    // Any second depth will do; that of the far plane may lie at infinity.
    constexpr double kSecondDepth = 0.5;

    const mat4d fromBeam = Inverse(ViewProjection(*context.ViewMatrix(), context) * ClipToPixelOffsets());
    const vec3d origin = ProjectPoint(vec3d(), fromBeam);
    return {origin, Normalized(ProjectPoint(vec3d(0, 0, kSecondDepth), fromBeam) - origin)};
}

bool PointRegion::IntersectPoint(const vec3f& point, const ADrawContext& context, const SelectionContext& selection,
                                 vec3f& projected, float depthLimit) const {
    const mat4d viewProjection = ViewProjection(*context.ViewMatrix(), context);
    const RegionShape beam = Beam(viewProjection, selection);

    const auto contact = beam.Touch(vec4d(vec3d(point), 1) * beam.fromWorld);
    if (!contact || static_cast<float>(contact->depth) > depthLimit) return false;

    projected = vec3f(ProjectPoint(vec3d(point), viewProjection));
    return true;
}

RegionShape CubeRegion::MakeShape(const ADrawContext&, const SelectionContext&) const {
    const vec3d center = (vec3d(mMin) + vec3d(mMax)) / 2;
    return Centered(EForm::Box, WorldToFrame() * mat4d::Translation(-center), vec3d(mMax) - center);
}

RegionShape SphereRegion::MakeShape(const ADrawContext&, const SelectionContext&) const {
    return Centered(EForm::Ball, mat4d::Translation(-vec3d(WorldCenter())), vec3d(1, 1, 1) * WorldRadius());
}

RegionShape CylinderRegion::MakeShape(const ADrawContext&, const SelectionContext&) const {
    return Centered(EForm::Tube, WorldToFrame(), vec3d(mDiameter, mHeight, mDiameter) / 2);
}

} // namespace QEL::Devices
