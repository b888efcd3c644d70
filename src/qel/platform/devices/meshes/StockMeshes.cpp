/*
 * Builds a unit square, a unit box of faces and a unit box of edges, once, when StockMeshes is
 * constructed. FaceBuilder gathers quads for the first two, and the box faces are made in both
 * windings, between which FrontFollowsCrossProduct chooses at each request.
 */
#include <qel/platform/devices/meshes/StockMeshes.h>

#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/system/ACacheManager.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/models/APrimitiveContext.h>

namespace QEL::Devices {
namespace {

constexpr vec3f kAxes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

class FaceBuilder {
public:
    explicit FaceBuilder(bool alongCrossProduct) : mAlongCrossProduct(alongCrossProduct) {}

    /// The front is the side to which u x v points.
    void AddFace(const vec3f& origin, const vec3f& u, const vec3f& v) {
        // Corners 0 to 3 run around the face from the origin. Triangle 0, 1, 2 has the cross
        // product u x (u + v) = u x v, and 0, 2, 1 has its opposite.
        static constexpr std::uint32_t kAlong[] = {0, 1, 2, 0, 2, 3};
        static constexpr std::uint32_t kAgainst[] = {0, 2, 1, 0, 3, 2};
        // Must come before the vertices are added, as the count so far is the number of this
        // face's first corner: the second face gets 4, 5, 6, 4, 6, 7 along the cross product.
        mIndices.AddIndices(mAlongCrossProduct ? kAlong : kAgainst, mVertices.VertexCount());

        for (const vec2f corner : {vec2f(0, 0), vec2f(1, 0), vec2f(1, 1), vec2f(0, 1)}) {
            mVertices.AddPosition(origin + u * corner.x + v * corner.y);
            // Of unit length only because u and v are perpendicular unit axes.
            mVertices.Normal(Cross(u, v));
            mVertices.TexCoord2D(0, corner);
        }
    }

    AutoPtr<SimpleMesh> ToMesh() const {
        return Make<SimpleMesh>(EPrimitiveType::TriangleList, mVertices.ToVertexBuffer(), mIndices.ToIndexBuffer());
    }

private:
    VertexBufferBuilder mVertices{EVertexFormat::PositionNormalTexCoord};
    IndexBufferBuilder mIndices;
    bool mAlongCrossProduct;
};

AutoPtr<SimpleMesh> MakeSquare() {
    FaceBuilder builder(true);
    builder.AddFace({}, kAxes[0], kAxes[1]);
    return builder.ToMesh();
}

AutoPtr<SimpleMesh> MakeBoxFaces(bool alongCrossProduct) {
    FaceBuilder builder(alongCrossProduct);
    for (int axis = 0; axis < 3; ++axis) {
        const vec3f& u = kAxes[(axis + 1) % 3];
        const vec3f& v = kAxes[(axis + 2) % 3];
        // For axis 0, u is y and v is z: y x z points to +x for the face at x = 1, and the swapped
        // z x y to -x for the one at x = 0.
        builder.AddFace(kAxes[axis], u, v);
        builder.AddFace({}, v, u);
    }
    return builder.ToMesh();
}

AutoPtr<SimpleMesh> MakeBoxEdges() {
    const SBox3 unit({0, 0, 0}, {1, 1, 1});
    VertexBufferBuilder vertices;
    IndexBufferBuilder indices;
    for (std::uint32_t corner = 0; corner < SBox3::kCornerCount; ++corner) {
        vertices.AddPosition(vec3f(unit[int(corner)]));
        // An edge joins two corners whose numbers differ in one bit, and is added from the corner
        // where that bit is clear, so each of the 12 appears once. Corner 0 leads to 1, 2 and 4,
        // corner 5 to 7, and corner 7 to none.
        for (const std::uint32_t axisBit : {1u, 2u, 4u})
            if (!(corner & axisBit)) indices.AddLine(corner, corner | axisBit);
    }
    return Make<SimpleMesh>(EPrimitiveType::LineList, vertices.ToVertexBuffer(), indices.ToIndexBuffer());
}

} // namespace

bool FrontFollowsCrossProduct() {
    // With counter-clockwise fronts this is true for right-handed models and false for left-handed
    // ones; clockwise fronts turn both answers round.
    return Sys::FrontIsCounterClockwise() != GlobalPrimitiveSetting::mIsLeftHanded;
}

StockMeshes& StockMeshes::Shared() {
    return Sys::Caches().Get<StockMeshes>();
}

StockMeshes::StockMeshes()
    : mSquare(MakeSquare()), mBoxFaces{MakeBoxFaces(false), MakeBoxFaces(true)}, mBoxEdges(MakeBoxEdges()) {}

} // namespace QEL::Devices
