/*
 * Draws a mesh into a depth buffer, or tests it against what the buffer holds, keeping the
 * smallest depths. `rasterize` sets up the state of one run, and the walker hands its triangles
 * back to `processClippedTriangle`, which divides by w, culls and scans them. Each sample then
 * goes to the writing or the testing function, and both report through `mAnyPassed`.
 */
#include <qel/hiddenline/raster/MeshDepthMap.h>

#include <algorithm>
#include <limits>

namespace QEL::Graphics {

namespace {

vec3f Divided(const HLR::HPoint& point) {
    return vec3f(point.w != 0 ? HLR::Euclidean(point) : point.XYZ());
}

vec2f InUnitSpace(const vec3f& device) {
    return (device.XY() + vec2f(1, 1)) * 0.5f;
}

} // namespace

MeshDepthMap::MeshDepthMap(int width, int height)
    : mWidth(width), mDepths(std::size_t(width) * height, kFarDepth), mScanner(width, height) {
    // The callback holds this object's address, so it is good only while the object stays where it
    // is.
    mWalker.setTriangleFunc(std::bind_front(&MeshDepthMap::processClippedTriangle, this));
}

bool MeshDepthMap::rasterize(const mat4f& toClipSpace, const Devices::SimpleMesh& mesh, FragmentCount* count) {
    if (count) *count = {};
    mCount = count;
    mAnyPassed = false;
    mTriangle.mesh = &mesh;

    mWalker.evaluateMesh(mesh, toClipSpace);
    return mAnyPassed;
}

bool MeshDepthMap::processClippedTriangle(const HLR::HPoint& a, const HLR::HPoint& b, const HLR::HPoint& c) {
    const vec3f p0 = Divided(a);
    const vec3f p1 = Divided(b);
    const vec3f p2 = Divided(c);
    if (mWalker.cullFace(p0, p1, p2)) return true;

    const vec2f u0 = InUnitSpace(p0);
    const vec2f u1 = InUnitSpace(p1);
    const vec2f u2 = InUnitSpace(p2);
    MeshScanConverter::Bounds bounds;
    // False once a plain test, without counts, has a passing sample: further triangles cannot
    // change its answer.
    if (!mScanner.BoundsOf(u0, u1, u2, bounds)) return mIsWriting || mCount || !mAnyPassed;

    const vec2i extent = bounds.last - bounds.first + vec2i(1, 1);
    const auto [nearest, farthest] = std::minmax({p0.z, p1.z, p2.z});
    // A depth range of 0.12 over 3 by 4 pixels gives 0.12 * 5/12 = 0.05. The added 1 in the extent
    // keeps a triangle within one pixel from dividing by 0.
    mTriangle.slope = (farthest - nearest) * Length(vec2f(1.0f / extent.x, 1.0f / extent.y));
    mTriangle.triangle = mWalker.TriangleIndex();

    // The sample goes to the buffer inline; only a depth callback, when set, is called through a function object.
    mScanner.ScanRows(u0, u1, u2, bounds, bounds.first.y, bounds.last.y,
                      [&](int x, int y, float weight1, float weight2) {
                          const float depth = p0.z + weight1 * (p1.z - p0.z) + weight2 * (p2.z - p0.z);
                          if (mIsWriting)
                              writeSample(x, y, BiasedByFacing(depth + mOffsetFactor * mTriangle.slope));
                          else
                              testSample(x, y, BiasedByFacing(depth));
                      });

    return mIsWriting || mCount || !mAnyPassed;
}

float MeshDepthMap::BiasedByFacing(float depth) const {
    // One float step farther, so that a back face loses to a front face at the same depth.
    return mWalker.IsFront() ? depth : std::nextafter(depth, std::numeric_limits<float>::max());
}

void MeshDepthMap::writeSample(int x, int y, float depth) {
    float& stored = At(x, y);
    const bool isRepeat = mIsUnique && depth == stored;
    if (isRepeat) depth = std::nextafter(depth, 0.0f);
    // Called for samples that fail the depth test too, and before the buffer changes.
    if (mCallback) mCallback(x, y, depth, mTriangle);

    if (isRepeat) {
        stored = depth;
    } else if (stored >= depth) {
        stored = depth;
        mAnyPassed = true;
    }
}

void MeshDepthMap::testSample(int x, int y, float depth) {
    // Equal depths pass, so a mesh can pass against its own stored depths.
    const bool passes = At(x, y) >= depth;
    mAnyPassed |= passes;
    if (!mCount) return;

    ++mCount->total;
    if (passes) ++(mWalker.IsFront() ? mCount->frontPassed : mCount->backPassed);
}

} // namespace QEL::Graphics
