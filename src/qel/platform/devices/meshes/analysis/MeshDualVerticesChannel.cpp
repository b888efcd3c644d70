#include <qel/platform/devices/meshes/analysis/MeshDualVerticesChannel.h>

#include <qel/platform/devices/meshes/analysis/MeshData.h>

#include <algorithm>

namespace QEL::Devices {

namespace {

/// How squarely the surface faces the viewer along an edge; it changes linearly from end to end.
struct Facing {
    bool Turns() const { return (start > 0) != (end > 0); }
    /// The parameter at which it turns; the end if it does not.
    float TurningPoint() const { return Turns() ? start / (start - end) : 1; }

    float start;
    float end;
};

class SilhouetteTracer {
public:
    /// The viewer is a homogeneous point: at infinity for a parallel view.
    SilhouetteTracer(const MeshData& mesh, const vec4f& viewer, std::vector<vec3f>& points)
        : mMesh(mesh), mPoints(points), mFacing(mesh.VertexCount()) {
        for (int vertex = 0; vertex < mesh.VertexCount(); ++vertex)
            mFacing[vertex] = Dot(mesh.Normals()[vertex], viewer.XYZ() - mesh.Positions()[vertex] * viewer.w);
    }

    void Trace() {
        for (int corner = 0; corner < mMesh.CornerCount(); ++corner) {
            if (corner % 3 == 0) CrossTriangle(corner);
            if (mMesh.EdgeMatch(corner) > corner) FollowCrease(corner);
        }
    }

private:
    Facing FacingAlong(int corner) const {
        return {mFacing[mMesh.VertexAt(corner)], mFacing[mMesh.VertexAt(MeshData::NextCorner(corner))]};
    }

    vec3f PointOnEdge(int corner, float t) const {
        const PositionReader& positions = mMesh.Positions();
        return Lerp(positions[mMesh.VertexAt(corner)], positions[mMesh.VertexAt(MeshData::NextCorner(corner))], t);
    }

    void AddSegment(const vec3f& from, const vec3f& to) {
        if (from != to && IsFinite(from) && IsFinite(to)) mPoints.insert(mPoints.end(), {from, to});
    }

    /// The facing turns on two edges of a triangle, or on none.
    void CrossTriangle(int firstCorner) {
        vec3f ends[2];
        int count = 0;
        for (int corner = firstCorner; corner < firstCorner + 3; ++corner)
            if (const Facing facing = FacingAlong(corner); facing.Turns())
                ends[count++] = PointOnEdge(corner, facing.TurningPoint());

        if (count == 2) AddSegment(ends[0], ends[1]);
    }

    /// Adds the stretches of an edge on which its two sides face opposite ways. Each side turns once at most.
    void FollowCrease(int corner) {
        const Facing here = FacingAlong(corner);
        const Facing back = FacingAlong(mMesh.EdgeMatch(corner));
        const Facing there{back.end, back.start};
        if (here.start == there.start && here.end == there.end) return;

        const auto [first, second] = std::minmax({here.TurningPoint(), there.TurningPoint()});
        const auto addStretch = [&](float from, float to) {
            if (from < to) AddSegment(PointOnEdge(corner, from), PointOnEdge(corner, to));
        };

        if ((here.start > 0) == (there.start > 0)) return addStretch(first, second);
        addStretch(0, first);
        addStretch(second, 1);
    }

    const MeshData& mMesh;
    std::vector<vec3f>& mPoints;
    std::vector<float> mFacing;
};

} // namespace

void MeshDualVerticesChannel::GetPerspSilhouette(const vec3f& eye, std::vector<vec3f>& points, const MeshData& mesh) {
    if (mesh.Normals()) SilhouetteTracer(mesh, {eye, 1}, points).Trace();
}

void MeshDualVerticesChannel::GetOrthoSilhouette(const vec3f& direction, std::vector<vec3f>& points,
                                                 const MeshData& mesh) {
    if (mesh.Normals()) SilhouetteTracer(mesh, {-direction, 0}, points).Trace();
}

} // namespace QEL::Devices
