/*
 * Derives a triangle's three corners from direction, length and width, and writes them as up to
 * two meshes. MeshCount tests the corners' area, and both BoundingBox and FillMeshes rely on that
 * test, so a triangle without area gives an empty box and writes nothing. Vertices stay relative
 * to the tip; only the box adds the position.
 */
#include <qel/platform/objects/models/ArrowHead2D.h>

#include <qel/platform/objects/math/BoxOf.h>
#include <qel/platform/objects/models/APrimitiveContext.h>
#include <qel/platform/objects/models/IBufferBuilder.h>
#include <qel/platform/objects/system/ObjModel.h>

#include <algorithm>

namespace QEL::Objects {
namespace {

void AddOutline(std::uint32_t tip, IIndexBufferBuilder& indices) {
    indices.PrimitiveType(EPrimitiveType::LineList);
    // The remainder closes the loop: 0-1, 1-2, 2-0.
    for (std::uint32_t corner = 0; corner < 3; ++corner)
        indices.AddLine(tip + corner, tip + (corner + 1) % 3);
}

void AddFace(std::uint32_t tip, IIndexBufferBuilder& indices) {
    indices.PrimitiveType(EPrimitiveType::TriangleList);
    // The corners keep their order only when the two flags differ; otherwise the last two swap,
    // which reverses the winding.
    if (GlobalPrimitiveSetting::mIsLeftHanded != ObjModel::mFrontIsCCW)
        indices.AddTriangle(tip, tip + 1, tip + 2);
    else
        indices.AddTriangle(tip, tip + 2, tip + 1);
}

} // namespace

template <class T>
std::array<vec3d, 3> ArrowHead2D<T>::Corners() const {
    const vec2d forward = Normalized(vec2d(mDirection));
    const vec2d base = forward * -double(mLength);
    const vec2d left = Perpendicular(forward) * (double(mWidth) / 2);
    return {vec3d(), vec3d(base + left, 0), vec3d(base - left, 0)};
}

template <class T>
SBox3 ArrowHead2D<T>::BoundingBox() const {
    SBox3 box = MeshCount() > 0 ? BoxOf<double>(Corners()) : SBox3();
    if (!box.IsEmpty()) box.Translate(vec3d(mPosition));
    return box;
}

template <class T>
int ArrowHead2D<T>::MeshCount() const {
    const auto [tip, left, right] = Corners();
    // Twice the triangle's area, length times width: 0.5 for the defaults 1 and 0.5. NaN fails the
    // comparison too.
    const double area = Cross(left, right).z;
    if (!(area > 0 && std::isfinite(area) && IsFinite(mPosition))) return 0;
    return mFilled ? 2 : 1;
}

template <class T>
void ArrowHead2D<T>::FillMeshes(std::span<IVertexBufferBuilder* const> vertices,
                                std::span<IIndexBufferBuilder* const> indices) const {
    const std::size_t count = std::min({std::size_t(MeshCount()), vertices.size(), indices.size()});
    // VertexCount is read before the corners are added, so the indices start at this mesh's first
    // vertex.
    for (std::size_t mesh = 0; mesh < count; ++mesh) {
        (mesh == 0 ? AddOutline : AddFace)(vertices[mesh]->VertexCount(), *indices[mesh]);
        for (const vec3d& corner : Corners()) {
            vertices[mesh]->AddPosition(vec3f(corner));
            vertices[mesh]->Normal({0, 0, 1});
        }
    }
}

template class ArrowHead2D<float>;
template class ArrowHead2D<double>;

} // namespace QEL::Objects
