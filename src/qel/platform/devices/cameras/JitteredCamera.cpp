/*
 * Copies a base camera and shifts the copy's projection by the sub-pixel offset of the current
 * pass. Accepted setter calls end in `FollowBase`, which displaces the copy once a picture size is
 * known; until then `Activate` displaces for the context alone. Edits to the base between setter
 * calls go unnoticed.
 */
#include <qel/platform/devices/cameras/JitteredCamera.h>

#include <qel/platform/devices/context/ADrawContext.h>

#include <algorithm>

namespace QEL::Devices {
namespace {

// A count of 10 gives side 3, so 9 offsets at -1/3, 0 and 1/3 on each axis.
std::vector<vec2f> GridPattern(int count) {
    const int side = int(std::sqrt(count));
    std::vector<vec2f> offsets;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            offsets.push_back(vec2f(float(x) + 0.5f, float(y) + 0.5f) / float(side) - vec2f(0.5f, 0.5f));
    return offsets;
}

/// The digits of `index` in `base`, mirrored at the point.
float RadicalInverse(int index, int base) {
    // Index 6 in base 2 is 110, mirrored 0.011: 0 + 0.25 + 0.125 = 0.375.
    float result = 0;
    for (float weight = 1.0f / float(base); index > 0; index /= base, weight /= float(base))
        result += weight * float(index % base);
    return result;
}

/// Halton points, centred so that the mean of the passes is not shifted.
std::vector<vec2f> ScatteredPattern(int count) {
    std::vector<vec2f> offsets;
    vec2f sum;
    for (int i = 1; i <= count; ++i)
        sum += offsets.emplace_back(RadicalInverse(i, 2), RadicalInverse(i, 3));
    for (vec2f& offset : offsets)
        offset -= sum / float(count);
    return offsets;
}

std::vector<vec2f> Pattern(EJitterMode mode, int count, const vec2f* offsets) {
    if (count < 1) return {};
    if (mode == EJitterMode::Grid) return GridPattern(count);
    if (mode == EJitterMode::Scattered) return ScatteredPattern(count);
    if (mode == EJitterMode::Custom && offsets) return {offsets, offsets + count};
    return {};
}

} // namespace

bool JitteredCamera::SetJitterMode(EJitterMode mode, int count, const vec2f* offsets) {
    std::vector<vec2f> pattern = Pattern(mode, count, offsets);
    // Checked before `mOffsets` changes, so a refusal keeps the old pattern; an empty pattern
    // passes and clears it.
    if (!std::ranges::all_of(pattern, [](const vec2f& offset) { return IsFinite(offset); })) return false;

    mOffsets = std::move(pattern);
    FollowBase();
    return true;
}

void JitteredCamera::BaseCamera(IRenderCamera* camera) {
    if (camera == this) return;
    mBase = camera;
    FollowBase();
}

int JitteredCamera::PassCount() const {
    return std::max(int(mOffsets.size()), 1);
}

void JitteredCamera::PassIndex(int pass) {
    mPass = pass;
    FollowBase();
}

void JitteredCamera::PictureSize(const vec2i& size) {
    mPictureSize = Max(size, vec2i(1, 1));
    FollowBase();
}

void JitteredCamera::Activate(ADrawContext& context) const {
    ARenderCamera::Activate(context);
    // With a picture size the projection is displaced already; repeating it here would double the
    // shift.
    if (!mPictureSize) context.ProjMatrix(DisplacedProjection(context.ViewportSize()).Get());
}

void JitteredCamera::FollowBase() {
    if (!mBase) return;
    // Brings back the undisplaced projection, without which the shifts of successive passes would
    // add up.
    Copy(*mBase);
    if (mPictureSize) ProjectionMatrix(DisplacedProjection(*mPictureSize).Get());
}

AutoPtr<SharedMatrix> JitteredCamera::DisplacedProjection(const vec2i& pictureSize) const {
    if (mPass < 0 || mPass >= std::ssize(mOffsets)) return ProjectionMatrix();

    // Device coordinates span 2 across the picture, y upward: 0.25 pixels of 800 become 0.25 * 2 /
    // 800 = 0.000625.
    const vec2d offset = vec2d(mOffsets[mPass]) * vec2d(2, -2) / vec2d(pictureSize);
    return Make<SharedMatrix>(ReframedProjection(*ProjectionMatrix(), {1, 1}, offset));
}

} // namespace QEL::Devices
