/*
 * Turns a triangle mesh into a table of its edges, picks feature and contour edges from it and
 * emits them as points. The constructor records the edges with their faces and folds, and lists
 * them by vertex for chaining. Both selections are kept with the key they were made for and redone
 * when it no longer fits. Contour selection can leave out marked feature edges, so the features
 * have to be selected before it.
 */
#include <qel/edges/table/TempEdge.h>

#include <qel/edges/table/EdgeChains.h>
#include <qel/platform/devices/context/ADrawContext.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace QEL::Graphics {

namespace {

// A cosine this close to 1 means a fold below about 0.08 degrees.
constexpr float kFlatTolerance = 1e-6f;

float CosineOf(float degrees) {
    return std::cos(float(degrees / 180 * kPi<double>));
}

/// The unit normal of the triangle, or zero for one without area. The square of its cross product overflows a float
/// for coordinates beyond about 1e19, and underflows for a triangle less than about 1e-10 across: doubles hold both.
vec3f FaceNormal(const vec3f& first, const vec3f& middle, const vec3f& last) {
    const vec3f normal = Cross(middle - first, last - middle);
    const float lengthSquared = Dot(normal, normal);
    // Infinity, zero, subnormal values and NaN all fail this test and go on to the doubles.
    if (lengthSquared >= std::numeric_limits<float>::min() && lengthSquared <= std::numeric_limits<float>::max())
        return normal / std::sqrt(lengthSquared);
    return vec3f(Normalized(Cross(vec3d(middle) - vec3d(first), vec3d(last) - vec3d(middle))));
}

} // namespace

TempEdge::TempEdge(const SimpleMesh& mesh) : mMesh(mesh) {
    ConstructEdges();
    ConstructAdjacentEdges();
}

void TempEdge::ConstructEdges() {
    mFaceNormals.reserve(mMesh.TriangleCount());
    for (int corner = 0; corner < mMesh.CornerCount(); corner += 3) {
        mFaceNormals.push_back(FaceNormal(PositionAt(corner), PositionAt(corner + 1), PositionAt(corner + 2)));
    }

    // Of the two corners that share an edge, the later one records it.
    const auto records = [this](int corner) { return mMesh.EdgeMatch(corner) < corner; };
    int count = 0;
    for (int corner = 0; corner < mMesh.CornerCount(); ++corner)
        count += records(corner);

    mEdges.reserve(1 + count);
    // Slot 0 is a filler: chains give an edge's direction as the sign of its number and use 0 for
    // none, so numbering starts at 1.
    mEdges.emplace_back();
    for (int corner = 0; corner < mMesh.CornerCount(); ++corner) {
        if (!records(corner)) continue;

        // With corners 2 and 4 matched, 2 is passed over and 4 records the edge, so face0 is 1 and
        // DescribeFold sets face1 to 0.
        Edge edge{mMesh.VertexAt(corner), mMesh.VertexAt(MeshData::NextCorner(corner)), corner / 3};
        if (const int match = mMesh.EdgeMatch(corner); match != MeshData::kNoCorner) DescribeFold(edge, corner, match);
        mEdges.push_back(edge);
    }
}

void TempEdge::DescribeFold(Edge& edge, int corner, int match) const {
    edge.face1 = match / 3;
    const vec3f& neighbourNormal = mFaceNormals[edge.face1];
    const float cosine = Dot(neighbourNormal, mFaceNormals[edge.face0]);
    // Rounding can carry the product of two unit normals just past 1, and such an edge would miss
    // the limit of 1 that an angle of 0 gives. A face without area has a zero normal, so its fold
    // counts as 90 degrees.
    edge.creaseCos = std::clamp(cosine, -1.0f, 1.0f);

    if (const auto& normals = mMesh.Normals()) {
        // The neighbour runs along the edge the other way, so its corner after the match lies at
        // this edge's start. The end where the normals differ more decides.
        const float atStart = Dot(normals[edge.vertex0], normals[mMesh.VertexAt(MeshData::NextCorner(match))]);
        const float atEnd = Dot(normals[edge.vertex1], normals[mMesh.VertexAt(match)]);
        edge.shadingCos = std::clamp(std::min(atStart, atEnd), -1.0f, 1.0f);
    }

    const vec3f farCorner = PositionAt(MeshData::NextCorner(MeshData::NextCorner(corner)));
    if (std::abs(cosine - 1) < kFlatTolerance)
        edge.flags = EdgeFlags::Flat;
    else if (Dot(neighbourNormal, farCorner - PositionAt(corner)) < 0)
        edge.flags = EdgeFlags::BehindNeighbour;
}

void TempEdge::ConstructAdjacentEdges() {
    mVertexEdges = ArrayOfSets<int>(mMesh.VertexCount(), [this](const auto& add) {
        for (int edge = 1; edge <= EdgeCount(); ++edge) {
            // Filed under the representative, so that edges whose vertices differ but share one
            // are found together.
            add(mMesh.Representative(mEdges[edge].vertex0), edge);
            add(mMesh.Representative(mEdges[edge].vertex1), edge);
        }
    });
}

bool TempEdge::GetFeatureEdges(const ADrawContext& context, const mat4f& itemMatrix, const FeatureCriteria& criteria,
                               std::vector<vec3f>& points, LineConnectivity* polylines) {
    if (mFeatureKey != criteria) SelectFeatureEdges(criteria);
    return Emit(mFeatureEdges, context, itemMatrix, points, polylines);
}

void TempEdge::SelectFeatureEdges(const FeatureCriteria& criteria) {
    const bool byShading = mMesh.Normals() && criteria.shadingNormalAngle != FeatureCriteria::kOff;
    const float angle = byShading ? criteria.shadingNormalAngle : criteria.creaseAngle;
    const float limit = CosineOf(angle);
    const auto isFeature = [&](const Edge& edge) {
        if (edge.IsHanging()) return criteria.includeHangingEdges;
        // Cosines fall as angles grow: at 60 degrees the limit is 0.5, so a fold of 90 (cosine 0)
        // is taken and one of 30 (about 0.87) is not.
        return angle != FeatureCriteria::kOff && limit >= (byShading ? edge.shadingCos : edge.creaseCos);
    };

    mFeatureEdges.clear();
    for (int edge = 1; edge <= EdgeCount(); ++edge) {
        const bool selected = isFeature(mEdges[edge]);
        // Written for unselected edges too, so that no mark from earlier criteria remains.
        SetFlags(mEdges[edge].flags, EdgeFlags::FeatureMark, selected);
        if (selected) mFeatureEdges.push_back(edge);
    }
    mFeatureKey = criteria;

    // The contour is what the features leave over.
    mContourKey.reset();
}

bool TempEdge::GetContour(const ADrawContext& context, const mat4f& itemMatrix, const ContourCriteria& criteria,
                          std::vector<vec3f>& points, LineConnectivity* polylines) {
    const ContourKey key{criteria, Viewer(context, itemMatrix)};
    if (!mContourKey || mContourKey->criteria != criteria || !mContourKey->viewer.SeesLike(key.viewer)) {
        mContourEdges.clear();
        for (int edge = 1; edge <= EdgeCount(); ++edge) {
            const bool selected = IsContour(mEdges[edge], key);
            SetFlags(mEdges[edge].flags, EdgeFlags::ContourMark, selected);
            if (selected) mContourEdges.push_back(edge);
        }
        mContourKey = key;
    }
    return Emit(mContourEdges, context, itemMatrix, points, polylines);
}

bool TempEdge::IsContour(const Edge& edge, const ContourKey& key) const {
    const auto& [criteria, viewer] = key;
    // Has to come first, since a hanging edge has no second face for the tests below.
    if (edge.IsHanging()) return criteria.includeHangingEdges && !criteria.withFeatureEdges;

    if (HasAny(edge.flags, EdgeFlags::Flat)) return false;
    if (criteria.withFeatureEdges && HasAny(edge.flags, EdgeFlags::FeatureMark)) return false;
    if (criteria.excludeCreviceEdges && HasAny(edge.flags, EdgeFlags::BehindNeighbour) != criteria.flipParity)
        return false;

    // One end is enough: the edge lies in the planes of both faces, so moving along it changes the
    // sign of neither product.
    const vec3f sight = viewer.SightLine(mMesh.Positions()[edge.vertex0]);
    const bool turns = (Dot(mFaceNormals[edge.face0], sight) < 0) != (Dot(mFaceNormals[edge.face1], sight) <= 0);
    // A zero sight line makes both products zero, which the two unlike comparisons would count as
    // a turn.
    return turns && sight != vec3f();
}

bool TempEdge::Emit(std::span<const int> selection, const ADrawContext& context, const mat4f& itemMatrix,
                    std::vector<vec3f>& points, LineConnectivity* polylines) const {
    if (polylines) {
        const ViewVolume volume{itemMatrix * context.ViewProjMatrix()->Values(), context.IsPerspective()};
        const EdgeChains chains = ConnectEdges(*this, selection);
        // Clipping is done anew on each call, even for a kept selection, and gives one result per
        // entry in the same order, so the chains' ranges index both.
        ReconnectEdges(chains, ClipEdges(*this, chains, volume), points, *polylines);
    } else {
        // An edge with an end that is not finite is left out, as clipping leaves it out: it has no place to be drawn.
        const PositionReader& positions = mMesh.Positions();
        for (const int edge : selection) {
            const vec3f& start = positions[mEdges[edge].vertex0];
            const vec3f& end = positions[mEdges[edge].vertex1];
            if (IsFinite(start) && IsFinite(end)) points.insert(points.end(), {start, end});
        }
    }
    // Tells whether the table has edges at all, even when nothing was selected or in view.
    return EdgeCount() > 0;
}

} // namespace QEL::Graphics
