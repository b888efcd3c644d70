/*
 * Fills the fields of a vertex buffer from channels that are computed on first use and then kept.
 * Fill asks for just the channels that the target's format names, and one may pull in others:
 * tangent frames need texture coordinates and normals, and all of them rest on the positions read
 * at construction. An empty vector marks a channel as not yet there, so the accessors can be
 * called in any order.
 */
#include <qel/platform/devices/meshes/supplement/DerivedChannels.h>

#include <qel/platform/devices/meshes/StockMeshes.h>

namespace QEL::Devices {
namespace {

constexpr vec3f kFallbackNormal(0, 0, 1);
constexpr vec4f kWhite(1, 1, 1, 1);

/// Sums are taken in double precision: the squared length of a tiny or a huge face does not fit a float.
vec3f DirectionOr(const vec3d& sum, const vec3f& fallback) {
    // The test comes after the conversion to float, so it catches a sum without direction whether
    // normalising gives zero or NaN.
    const vec3f direction(Normalized(sum));
    return IsFinite(direction) && direction != vec3f() ? direction : fallback;
}

template <class T>
void Write(AVertexBuffer& target, EVertexFieldUsage usage, const std::vector<T>& values) {
    // The target sets the length of the loop, so the values must hold an entry for each of its
    // vertices.
    ChannelWriter<T> channel(&target, usage);
    for (int vertex = 0; vertex < channel.Size(); ++vertex)
        channel.Set(vertex, values[vertex]);
}

} // namespace

DerivedChannels::DerivedChannels(const AVertexBuffer& vertices, const Triangles& triangles)
    : mVertices(vertices), mTriangles(triangles), mPositions(Own<vec3f>(EVertexFieldUsage::Position)) {}

template <class T>
std::vector<T> DerivedChannels::Own(EVertexFieldUsage usage) const {
    // An empty result tells the callers that they have to derive the channel.
    std::vector<T> values;
    for (const T value : ChannelReader<T>(&mVertices, usage))
        values.push_back(value);
    return values;
}

void DerivedChannels::Fill(AVertexBuffer& target) {
    const BufferEdit asOneChange(target);
    for (const VertexField& field : target.VertexFormat()->Fields()) {
        const EVertexFieldUsage usage = field.Usage();
        switch (UsageKind(usage)) {
        case EVertexFieldUsage::Position: Write(target, usage, mPositions); break;
        case EVertexFieldUsage::Normal: Write(target, usage, Normals()); break;
        case EVertexFieldUsage::TexCoord: Write(target, usage, TexCoords()); break;
        case EVertexFieldUsage::Tangent: Write(target, usage, TangentFrames().tangents); break;
        case EVertexFieldUsage::Binormal: Write(target, usage, TangentFrames().binormals); break;
        case EVertexFieldUsage::Color: Write(target, usage, std::vector(mPositions.size(), kWhite)); break;
        }
    }
}

const std::vector<vec3f>& DerivedChannels::Normals() {
    if (mNormals.empty()) mNormals = Own<vec3f>(EVertexFieldUsage::Normal);
    if (!mNormals.empty()) return mNormals;

    // Weighting by the corner's angle makes the result independent of how a flat face was cut into triangles.
    const double side = FrontFollowsCrossProduct() ? 1 : -1;
    std::vector<vec3d> sums(mPositions.size());
    for (const auto triangle : mTriangles) {
        for (int corner = 0; corner < 3; ++corner) {
            const vec3d apex(mPositions[triangle[corner]]);
            const vec3d toNext = vec3d(mPositions[triangle[(corner + 1) % 3]]) - apex;
            const vec3d toPrevious = vec3d(mPositions[triangle[(corner + 2) % 3]]) - apex;
            const vec3d across = Cross(toNext, toPrevious);
            // The unit cross product gives the direction, and atan2 the corner's angle from 0 to
            // pi, without the domain errors of an arc cosine. Where a square's diagonal ends, two
            // angles of 45 degrees add up to the 90 of the uncut corner.
            sums[triangle[corner]] += Normalized(across) * std::atan2(Length(across), Dot(toNext, toPrevious));
        }
    }

    for (const vec3d& sum : sums)
        mNormals.push_back(DirectionOr(sum * side, kFallbackNormal));
    return mNormals;
}

const std::vector<vec2f>& DerivedChannels::TexCoords() {
    if (mTexCoords.empty()) mTexCoords = Own<vec2f>(EVertexFieldUsage::TexCoord);
    if (!mTexCoords.empty()) return mTexCoords;

    // Only positions that are numbers span the picture: a box holding one that is not would span none.
    SBox3 box;
    for (const vec3f& position : mPositions)
        if (IsFinite(position)) box.IncludePoint(position);
    const vec3d size = box.Size();
    // The picture is projected along the box's shortest side, and the two other axes become u and
    // v in rising order. A box of 2 by 1 by 3 drops y and maps x to u and z to v; a cube drops z.
    const int shortest = size.z <= size.x && size.z <= size.y ? 2 : size.y <= size.x ? 1 : 0;
    const int u = shortest == 0 ? 1 : 0;
    const int v = shortest == 2 ? 1 : 2;

    const auto fraction = [&](const vec3f& position, int axis) {
        // A side without length would divide by zero, so all its positions get 0.
        return size[axis] > 0 ? float((position[axis] - box.mMin[axis]) / size[axis]) : 0.0f;
    };
    for (const vec3f& position : mPositions)
        mTexCoords.emplace_back(fraction(position, u), 1 - fraction(position, v));
    return mTexCoords;
}

const DerivedChannels::Frames& DerivedChannels::TangentFrames() {
    if (!mFrames.tangents.empty()) return mFrames;

    const std::vector<vec2f>& uv = TexCoords();
    std::vector<vec3d> alongU(mPositions.size());
    std::vector<vec3d> alongV(mPositions.size());
    for (const auto [a, b, c] : mTriangles) {
        const vec3d edgeB(mPositions[b] - mPositions[a]);
        const vec3d edgeC(mPositions[c] - mPositions[a]);
        const vec2d stepB(uv[b] - uv[a]);
        const vec2d stepC(uv[c] - uv[a]);
        // Only the sign of the determinant is applied. Dividing by its size would give small or
        // squeezed texture triangles the most weight, while without the sign a mirrored triangle
        // would add reversed directions. With edges along x and y and steps (-1, 0) and (0, 1),
        // the determinant is -1 and u correctly runs along -x.
        const double mirrored = Cross(stepB, stepC) < 0 ? -1 : 1;
        for (const int vertex : {a, b, c}) {
            alongU[vertex] += (edgeB * stepC.y - edgeC * stepB.y) * mirrored;
            alongV[vertex] += (edgeC * stepB.x - edgeB * stepC.x) * mirrored;
        }
    }

    const std::vector<vec3f>& normals = Normals();
    for (std::size_t vertex = 0; vertex < mPositions.size(); ++vertex) {
        const vec3d normal = Normalized(vec3d(normals[vertex]));
        // The double cross product removes the part of the sum that lies along the normal. Nothing
        // is left if the sum is zero or parallel to the normal, and any perpendicular then serves.
        const vec3f tangent = DirectionOr(Cross(Cross(normal, alongU[vertex]), normal), Perpendicular(normals[vertex]));
        const vec3d binormal = Cross(normal, vec3d(tangent));
        mFrames.tangents.push_back(tangent);
        // The binormal is built from the normal and the tangent to stay at right angles to both;
        // the summed v direction only picks its sign, which keeps mirrored textures mirrored.
        mFrames.binormals.emplace_back(Dot(binormal, alongV[vertex]) < 0 ? -binormal : binormal);
    }
    return mFrames;
}

} // namespace QEL::Devices
