#pragma once

#include <qel/edges/table/Viewer.h>
#include <qel/platform/devices/meshes/analysis/MeshData.h>
#include <qel/platform/objects/support/ArrayOfSets.h>

#include <optional>

namespace QEL::Graphics {

class LineConnectivity;

enum class EdgeFlags : std::uint32_t {
    None = 0,
    FeatureMark = 0x1,     ///< Chosen by the last selection of feature edges.
    BehindNeighbour = 0x2, ///< The far corner of `face0` lies on the negative side of `face1`.
    Flat = 0x8,            ///< The two faces lie in one plane.
    ContourMark = 0x10,    ///< Chosen by the last selection of contour edges.
};
QEL_FLAGS(EdgeFlags);

struct Edge {
    static constexpr int kNoFace = -1;

    /// Only one triangle has it. The cosines then mean nothing.
    bool IsHanging() const { return face1 == kNoFace; }

    /// In the winding of `face0`.
    int vertex0 = 0;
    int vertex1 = 0;
    int face0 = 0;
    int face1 = kNoFace;
    /// Between the vertex normals of the two faces, at the end where they differ more.
    float shadingCos = 1;
    /// Between the normals of the two faces.
    float creaseCos = 1;
    EdgeFlags flags = EdgeFlags::None;
};

/// Which edges are drawn from wherever one looks. Angles are in degrees.
struct FeatureCriteria {
    static constexpr float kOff = -1;

    bool operator==(const FeatureCriteria&) const = default;

    bool includeHangingEdges = true;
    float creaseAngle = 44;
    /// On a mesh with normals this test takes the place of the crease test, unless it is off.
    float shadingNormalAngle = 44;
};

/// Which of the edges between a face that is turned to the viewer and one that is turned away are drawn.
struct ContourCriteria {
    bool operator==(const ContourCriteria&) const = default;

    /// The feature edges, and all hanging edges, are drawn by the feature pass and so left out.
    bool withFeatureEdges = true;
    bool includeHangingEdges = true;
    /// Keeps only those edges whose `BehindNeighbour` flag equals `flipParity`.
    bool excludeCreviceEdges = false;
    bool flipParity = false;
};

/// The edges of one triangle mesh, with what decides whether they are drawn. It remembers its last two selections,
/// and so is for one thread at a time.
class TempEdge {
public:
    explicit TempEdge(const SimpleMesh& mesh);

    const MeshData& Mesh() const { return mMesh; }

    /// Edges are numbered from 1, so that a sign can give a number a direction.
    int EdgeCount() const { return int(mEdges.size()) - 1; }
    const Edge& operator[](int edge) const { return mEdges[edge]; }

    /// The edges that end where the vertex lies, in ascending order.
    std::span<const int> EdgesAt(int vertex) const { return mVertexEdges[mMesh.Representative(vertex)]; }

    /// Both append the chosen edges to a line list in the mesh's coordinates. Given a connectivity, they chain the
    /// edges, clip them to the view and record the polylines there. An edge with an end that is not finite is left out
    /// either way. False when the mesh has no edges.
    bool GetFeatureEdges(const ADrawContext& context, const mat4f& itemMatrix, const FeatureCriteria& criteria,
                         std::vector<vec3f>& points, LineConnectivity* polylines);
    bool GetContour(const ADrawContext& context, const mat4f& itemMatrix, const ContourCriteria& criteria,
                    std::vector<vec3f>& points, LineConnectivity* polylines);

private:
    struct ContourKey {
        ContourCriteria criteria;
        Viewer viewer;
    };

    vec3f PositionAt(int corner) const { return mMesh.Positions()[mMesh.VertexAt(corner)]; }
    void ConstructEdges();
    void DescribeFold(Edge& edge, int corner, int match) const;
    void ConstructAdjacentEdges();

    void SelectFeatureEdges(const FeatureCriteria& criteria);
    bool IsContour(const Edge& edge, const ContourKey& key) const;
    bool Emit(std::span<const int> selection, const ADrawContext& context, const mat4f& itemMatrix,
              std::vector<vec3f>& points, LineConnectivity* polylines) const;

    MeshData mMesh;
    /// Zero for a triangle without area.
    std::vector<vec3f> mFaceNormals;
    std::vector<Edge> mEdges;
    ArrayOfSets<int> mVertexEdges;

    std::optional<FeatureCriteria> mFeatureKey;
    std::vector<int> mFeatureEdges;
    std::optional<ContourKey> mContourKey;
    std::vector<int> mContourEdges;
};

} // namespace QEL::Graphics
