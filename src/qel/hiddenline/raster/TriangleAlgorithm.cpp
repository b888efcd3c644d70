/*
 * Projects a mesh's vertices once, then walks its triangles, drops those wholly beyond a plane,
 * clips those that cross one and hands the pieces to `mFunction`. Without `mFunction` it only
 * answers whether something is in view, and stops as soon as that is known. The function's result
 * is kept in `mGoesOn` and can end the walk, and `mIsCulled` carries the latest facing decision
 * into the answers.
 */
#include <qel/hiddenline/raster/TriangleAlgorithm.h>

#include <qel/hiddenline/raster/Mathematics.h>
#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>

namespace QEL::Graphics {

using namespace HLR;

void TriangleAlgorithm::setCullFaces(bool cullFront, bool cullBack) {
    mCullsFront = cullFront;
    mCullsBack = cullBack;
}

bool TriangleAlgorithm::evaluateMesh(const Devices::SimpleMesh& mesh, const mat4f& toClipSpace,
                                     const ClipPlanes* planes) {
    const Devices::Triangles triangles(mesh);
    if (triangles.Size() == 0) return false;
    // Extra planes count only when there is a function to receive the cut pieces.
    mPlanes = planes && planes->count > 0 && mFunction ? planes : nullptr;

    const Devices::PositionReader positions(mesh.VertexBuffer());
    const EContainment containment = projectVertices(positions, toClipSpace, mVertices, !mFunction);
    if (containment == EContainment::Outside) return false;
    if (containment == EContainment::Inside && !mFunction) return true;

    bool someInView = false;
    mGoesOn = true;
    for (mTriangleIndex = 0; mTriangleIndex < triangles.Size() && mGoesOn; ++mTriangleIndex) {
        const auto [a, b, c] = triangles[mTriangleIndex];
        if (mPlanes)
            someInView |= evaluateCutTriangle(mVertices[a], mVertices[b], mVertices[c]);
        else
            someInView |= evaluateTriangle(mVertices[a], mVertices[b], mVertices[c]);
        if (someInView && !mFunction) break;
    }
    return someInView;
}

bool TriangleAlgorithm::evaluateTriangle(const Vertex& a, const Vertex& b, const Vertex& c) {
    // A bit shared by all three outcodes means that all corners lie beyond the same plane.
    if ((a.outcode & b.outcode & c.outcode) != 0) return false;

    if ((a.outcode | b.outcode | c.outcode) == 0) {
        HandOn(HPoint(a.position), HPoint(b.position), HPoint(c.position));
        return !mIsCulled;
    }

    ClipPolygon polygon;
    for (const vec4f& corner : {a.position, b.position, c.position})
        polygon.Add({corner.x, corner.y, corner.z, corner.w});
    if (clipTriangle(polygon, {}) == EContainment::Outside) return false;

    // A fan around corner 0: four corners give the triangles 0 1 2 and 0 2 3.
    for (int last = 2; last < polygon.count; ++last)
        HandOn(polygon.Position(0), polygon.Position(last - 1), polygon.Position(last));
    return !mIsCulled;
}

bool TriangleAlgorithm::evaluateCutTriangle(const Vertex& a, const Vertex& b, const Vertex& c) {
    if ((a.outcode & b.outcode & c.outcode) != 0) return false;

    // One bit for each plane that separates the corners, so there may be at most 32 planes. If
    // plane 0 has all three corners inside and plane 1 only two, this ends as binary 10 and only
    // plane 1 clips. A corner exactly on a plane is inside.
    std::uint32_t cutting = 0;
    for (int index = 0; index < mPlanes->count; ++index) {
        const HPoint& plane = mPlanes->planes[index];
        const int inside = (Dot(HPoint(a.position), plane) >= 0) + (Dot(HPoint(b.position), plane) >= 0) +
                           (Dot(HPoint(c.position), plane) >= 0);
        if (inside == 0) return false;
        if (inside < 3) cutting |= 1u << index;
    }
    if (cutting == 0) return evaluateTriangle(a, b, c);

    ClipPolygon polygon;
    for (const vec4f& corner : {a.position, b.position, c.position})
        polygon.Add({corner.x, corner.y, corner.z, corner.w});
    for (int index = 0; index < mPlanes->count; ++index) {
        if ((cutting >> index & 1) == 0) continue;
        polygon = clipToPlane(polygon, mPlanes->planes[index]);
        // Fewer than three corners enclose no area, so the remaining planes need no look.
        if (polygon.count < 3) return false;
    }
    if (clipTriangle(polygon, {}) == EContainment::Outside) return false;

    for (int last = 2; last < polygon.count; ++last)
        HandOn(polygon.Position(0), polygon.Position(last - 1), polygon.Position(last));
    return !mIsCulled;
}

void TriangleAlgorithm::HandOn(const HPoint& a, const HPoint& b, const HPoint& c) {
    // Once the function has answered false, the rest of the same fan is withheld too.
    if (mFunction && mGoesOn) mGoesOn = mFunction(a, b, c);
}

bool TriangleAlgorithm::cullFace(const PointFlt& p0, const PointFlt& p1, const PointFlt& p2) {
    // Only the winding in x and y decides: (0,0), (1,0), (0,1) with y upward is counterclockwise,
    // hence a front face when `mClockwiseFront` is false.
    const bool isClockwise = !Mathematics::isPointLeftOfSegment(p0.XY(), p1.XY(), p2.XY());
    mIsFront = isClockwise == mClockwiseFront;
    mIsCulled = mIsFront ? mCullsFront : mCullsBack;
    return mIsCulled;
}

} // namespace QEL::Graphics
