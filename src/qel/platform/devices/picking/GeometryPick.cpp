// IRenderGeom::SelectTest, for every kind of mesh.

#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/platform/devices/meshes/InstancedMesh.h>
#include <qel/platform/devices/picking/FaceHoles.h>
#include <qel/platform/devices/picking/IIntersectionList.h>
#include <qel/platform/devices/picking/ISelectionRegion.h>
#include <qel/platform/devices/picking/LineMappings.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/math/ALocale.h>
#include <qel/platform/objects/math/XPlaneSet.h>
#include <qel/platform/objects/support/CodePlacement.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <typeinfo>
#include <unordered_set>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace QEL::Devices {
namespace {

using Contact = RegionShape::Contact;

/// A point, a line or a triangle, by the numbers that its vertices have in their mesh.
struct Simplex {
    std::array<int, 3> vertices{};
    int size = 1;
};

/// Something that the region picks, with all that its record will say.
struct Candidate {
    /// What lies under the cursor itself comes before what only lies within the aperture; then the nearer, and of two
    /// as near the one nearer the axis, as a list of the nearest ranks records.
    bool IsBetterThan(const Candidate& other) const {
        if (isCentral != other.isCentral) return isCentral;
        if (contact.depth != other.contact.depth) return contact.depth < other.contact.depth;
        return contact.offset < other.contact.offset;
    }

    ESelectionType kind = ESelectionType::Item;
    Contact contact;
    bool isCentral = false;
    vec3f point;
    vec3f normal;
    int facetIndex = -1;
    int index = -1;
    vec2i ends;
};

QEL_PICK_ROAD void KeepBetter(std::optional<Candidate>& best, const Candidate& candidate) {
    if (!best || candidate.IsBetterThan(*best)) best = candidate;
}

/// How much of the geometry came before the mesh at hand.
struct Numbering {
    int vertex = 0;
    int primitive = 0;
    int element = 0;
};

/// How the primitives of a placed mesh name their corners.
enum class ECornerNumbers {
    Vertices,
    /// Where a list of at most `mostTriangles` triangles, read through indices, repeats positions among its vertices,
    /// as a box with a normal for each face does, `ForEachNotApart` may name its corners by the distinct positions
    /// instead, so that each is carried once. That is the same to a test that reads nothing of a corner but its
    /// position: its carried point and code, and `Position`. Only `ForEachNotApart` may then be asked for primitives.
    Positions,
};

/// The places that a shuffle of lanes can read from.
constexpr std::size_t kPlacesInLanes = 16;

#if defined(__x86_64__)
/// Bit i for triangle i of the table, where its corners lie beyond no one face: the three codes of every triangle are
/// read side by side, a lane for each, by shuffling the places' codes, given as bytes, the first place lowest, in two
/// words. Places must be fewer than `kPlacesInLanes`. Only called where the processor has wide lanes.
QEL_PICK_ROAD __attribute__((target("ssse3"))) std::uint32_t
NotApartInLanes(std::uint64_t lowCodes, std::uint64_t highCodes, const PlacedTriangles& triangles) {
    const __m128i all = _mm_set_epi64x(std::int64_t(highCodes), std::int64_t(lowCodes));
    const auto row = [&](std::size_t corner) __attribute__((always_inline, target("ssse3"))) {
        const __m128i places = _mm_load_si128(reinterpret_cast<const __m128i*>(triangles.places[corner].data()));
        return _mm_shuffle_epi8(all, places);
    };
    const __m128i shared =
        _mm_and_si128(_mm_and_si128(row(0), row(1)), _mm_and_si128(row(2), _mm_set1_epi8(RegionShape::kFaceBits)));
    const auto notApart = std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(shared, _mm_setzero_si128())));
    return notApart & ((std::uint32_t{1} << triangles.count) - 1);
}
#else
std::uint32_t NotApartInLanes(std::uint64_t, std::uint64_t, const PlacedTriangles&) {
    return 0;
}
#endif

/// The enabled clipping planes that the draw of the item applies, in the model space of the whole geometry: what lies
/// at a negative distance from one is cut away, as the picture cuts it.
struct ModelPlanes {
    /// None when no plane is enabled.
    [[gnu::noinline]] static std::optional<ModelPlanes> Of(const XPlaneSet<float>& set, const Placement& placement) {
        if (set.EnabledCount() == 0) return std::nullopt;
        // The planes are in world coordinates, which the placement's matrix and locale lead to.
        const vec3d offset = ALocaleStrategy::Offset(placement.locale, nullptr);
        const mat4d toWorld = (placement.matrix ? mat4d(*placement.matrix) : mat4d()) * mat4d::Translation(offset);
        ModelPlanes planes;
        for (int index = 0; index < set.Count(); ++index) {
            if (!set.IsEnabled(index)) continue;
            const vec4d world(vec3d(set[index].normal), double(set[index].d));
            // With row vectors, the distance of p is (p, 1) * toWorld . world = (p, 1) . (toWorld * world).
            vec4d& model = planes.planes[std::size_t(planes.count++)];
            model = {Dot(vec4d(toWorld.Row(0)), world), Dot(vec4d(toWorld.Row(1)), world),
                     Dot(vec4d(toWorld.Row(2)), world), Dot(vec4d(toWorld.Row(3)), world)};
        }
        return planes;
    }

    double Distance(int plane, const vec3f& point) const {
        const vec4d& model = planes[std::size_t(plane)];
        return model.x * point.x + model.y * point.y + model.z * point.z + model.w;
    }

    std::array<vec4d, XPlaneSet<float>::kMaxPlanes> planes;
    int count = 0;
};

/// What the planes keep of a point, a line or a triangle: a convex polygon of carried points, each with its weights
/// on the corners of the simplex.
struct KeptPart {
    static constexpr std::size_t kMostPoints = 3 + XPlaneSet<float>::kMaxPlanes;

    std::array<vec4d, kMostPoints> points;
    std::array<vec3d, kMostPoints> weights;
    int count = 0;
    /// No plane cut anything off.
    bool isWhole = true;
};

/// One simple mesh, or one instance of it, with its vertices carried to the space of the region's shape.
class PlacedMesh {
public:
    /// A null instance matrix stands for the identity. Asked to, it finds whether its carried points are the corners of
    /// the mesh's model box, and leaves an index beyond the vertices to `ReportUnsound`.
    PlacedMesh(const SimpleMesh& mesh, const mat4f* instance, const RegionShape& shape, const mat4d& toShape,
               ECornerNumbers numbers = ECornerNumbers::Vertices, int mostTriangles = 0, bool findsBoxCorners = false,
               const ModelPlanes* planes = nullptr)
        : mShape(shape),
          mPlanes(planes),
          mInstance(instance),
          mPositions(mesh.VertexBuffer()),
          mType(BaseType(mesh.PrimitiveType())),
          mPrimitives(mType, mesh.IndexBuffer(), mPositions.Size(),
                      findsBoxCorners ? PrimitiveReader::EUnsound::Defer : PrimitiveReader::EUnsound::Report) {
        const auto vertexCount = static_cast<std::size_t>(mPositions.Size());
        // Each vertex is written before it is read, so the room is left as it is.
        if (vertexCount <= kVerticesInPlace) {
            mVertices = std::launder(reinterpret_cast<Vertex*>(mVertexRoom));
        } else {
            mMoreVertices = std::make_unique_for_overwrite<Vertex[]>(vertexCount);
            mVertices = mMoreVertices.get();
        }

        const ShapeCarrier carrier(shape, toShape);
        if (const std::byte* first = mPositions.KeptAsIs()) {
            const bool byPosition = numbers == ECornerNumbers::Positions && PrimitiveCount() <= mostTriangles;
            if (!(byPosition && CarryDistinct(carrier, first, vertexCount, findsBoxCorners ? &mesh : nullptr))) {
                carrier.CarryAll({first, mPositions.Stride(), vertexCount}, mVertices);
                NameCornersByVertices();
            }
            return;
        }
        // Else a run of positions at a time, read from whatever type the buffer keeps them in.
        std::array<vec3d, kVerticesInPlace> run;
        for (std::size_t first = 0; first < vertexCount; first += run.size()) {
            const std::size_t count = std::min(run.size(), vertexCount - first);
            for (std::size_t i = 0; i < count; ++i)
                run[i] = vec3d(mPositions[static_cast<int>(first + i)]);
            carrier.CarryAll(std::span(run).first(count), mVertices + first);
        }
        NameCornersByVertices();
    }
    PlacedMesh(const PlacedMesh&) = delete;
    PlacedMesh& operator=(const PlacedMesh&) = delete;

    int VertexCount() const { return mPositions.Size(); }
    int PrimitiveCount() const { return mPrimitives.Size(); }
    void ReportUnsound() const { mPrimitives.ReportUnsound(); }

    /// Where its carried points are the eight corners of its mesh's model box and no others, as those of a box's
    /// own mesh are: whether all of them lie beyond one face of the shape. That is the region's test of the box, which
    /// carries the same corners with the same arithmetic, two or four at a time as the carrier does. None otherwise.
    std::optional<bool> AreBoxCornersApart() const {
        if (!mHoldsBoxCorners) return std::nullopt;
        RegionShape::Outcode all = RegionShape::kFaceBits;
#pragma GCC unroll 8
        for (std::size_t corner = 0; corner < SBox3::kCornerCount; ++corner)
            all &= mVertices[corner].code;
        return all != 0;
    }
    int FirstElement(int primitive) const { return mPrimitives.Element(primitive, 0); }

    /// Without the vertices that only tell its neighbours.
    Simplex Primitive(int number) const {
        assert(!mFirstWith && "corners named by their positions");
        if (mType == EPrimitiveType::TriangleList) {
            const int first = 3 * number;
            return {{mPrimitives.VertexAt(first), mPrimitives.VertexAt(first + 1), mPrimitives.VertexAt(first + 2)}, 3};
        }

        const auto at = [&](int corner) { return mPrimitives.Vertex(number, corner); };
        if (mType == EPrimitiveType::LineListAdjacency) return {{at(1), at(2)}, 2};
        if (mType == EPrimitiveType::TriangleListAdjacency) return {{at(0), at(2), at(4)}, 3};

        Simplex simplex{{}, CornerCount(mType)};
        for (int corner = 0; corner < simplex.size; ++corner)
            simplex.vertices[corner] = at(corner);
        return simplex;
    }

    /// Calls `each(primitive, number)` for each primitive that is not apart, in turn, as `Primitive` gives them; a
    /// list of triangles is read straight from its indices. Whether any was apart.
    template <class Each>
    bool ForEachNotApart(const Each& each) const {
        const int count = PrimitiveCount();
        if (mTriangles) return ForEachPlacedTriangleNotApart(count, each);
        const IndexReader& indices = mPrimitives.Indices();
        if (mType == EPrimitiveType::TriangleList && indices.Bytes() && mPlaceOf) {
            if (indices.Width() == EIndexWidth::Bits16)
                return ForEachTriangleNotApart<std::uint16_t>(indices.Bytes(), count, each);
            return ForEachTriangleNotApart<std::uint32_t>(indices.Bytes(), count, each);
        }

        bool anyApart = false;
        for (int number = 0; number < count; ++number) {
            const Simplex primitive = Primitive(number);
            if (IsApart(primitive))
                anyApart = true;
            else
                each(primitive, number);
        }
        return anyApart;
    }

    bool IsInside(const Simplex& simplex) const {
        if (mPlanes) return IsKeptInside(simplex);
        return std::ranges::all_of(Corners(simplex), [&](int vertex) { return mVertices[vertex].code == 0; });
    }

    [[gnu::always_inline]] std::optional<Contact> Touch(const Simplex& simplex) const {
        if (IsApart(simplex)) return std::nullopt;
        if (mPlanes) return TouchKept(simplex);

        const auto at = [&](int corner) -> const vec4d& { return At(simplex, corner); };
        if (simplex.size == 1) return mShape.Touch(at(0));
        return simplex.size == 2 ? mShape.Touch(at(0), at(1)) : mShape.Touch(at(0), at(1), at(2));
    }

    /// Its corners lie beyond one face of the shape.
    bool IsApart(const Simplex& simplex) const {
        const auto& [a, b, c] = simplex.vertices;
        if (simplex.size == 3)
            return (RegionShape::kFaceBits & mVertices[a].code & mVertices[b].code & mVertices[c].code) != 0;

        RegionShape::Outcode beyond = RegionShape::kFaceBits;
        for (const int vertex : Corners(simplex))
            beyond &= mVertices[vertex].code;
        return beyond != 0;
    }

    /// The two halves of `Touch` for a triangle that is not apart.
    std::optional<Contact> TouchInside(const Simplex& triangle) const {
        return mShape.TouchInside(At(triangle, 0), At(triangle, 1), At(triangle, 2));
    }
    std::optional<Contact> TouchSides(const Simplex& triangle) const {
        return mShape.TouchSides(At(triangle, 0), At(triangle, 1), At(triangle, 2));
    }

    /// No point of the triangle lies nearer to a beam's eye than this, rounding included; minus infinity when its
    /// corners do not bound its depth, as when one lies at or behind the eye.
    double DepthBound(const Simplex& triangle) const {
        assert(triangle.size == 3);
        double least = std::numeric_limits<double>::infinity();
        double mostZ = 0, leastW = least, mostW = 0;
        for (const int vertex : triangle.vertices) {
            const vec4d& point = mVertices[vertex].point;
            if (!(point.w > 0)) return -std::numeric_limits<double>::infinity();
            least = std::min(least, point.z / point.w);
            mostZ = std::max(mostZ, std::abs(point.z));
            leastW = std::min(leastW, point.w);
            mostW = std::max(mostW, point.w);
        }
        if (!std::isfinite(least)) return -std::numeric_limits<double>::infinity();

        // Each point of the triangle weighs its corners' depths by their w, all positive, so none lies nearer than
        // the nearest corner; the points that the test makes by interpolating and clipping carry a few units in the
        // last place of their coordinates, far less than this slack.
        constexpr double kSlack = 1e-12;
        return least - kSlack * (mostZ + mostW * std::abs(least)) / leastW;
    }

    /// The least depth of the triangle's corners before the division by w; for ordering only.
    double LeastDepth(const Simplex& triangle) const {
        return std::min({At(triangle, 0).z, At(triangle, 1).z, At(triangle, 2).z});
    }

    /// The determinant of the carried corners' x, y and w: its sign is the triangle's winding as a beam sees it, which
    /// holds where a corner lies behind the eye too. Zero for a triangle seen edge on.
    double Winding(const Simplex& triangle) const {
        const vec4d& a = At(triangle, 0);
        const vec4d& b = At(triangle, 1);
        const vec4d& c = At(triangle, 2);
        return a.x * (b.y * c.w - b.w * c.y) - a.y * (b.x * c.w - b.w * c.x) + a.w * (b.x * c.y - b.y * c.x);
    }

    /// A beam's axis passes the triangle at a distance that no rounding of the test can close, so that nothing that
    /// it yields lies under the cursor itself. False when a corner lies at or behind the eye.
    QEL_PICK_ROAD bool MissesAxis(const Simplex& triangle) const {
        std::array<vec2d, 3> seen;
        double reach = 0, leastW = std::numeric_limits<double>::infinity();
        for (int corner = 0; corner < 3; ++corner) {
            const vec4d& point = At(triangle, corner);
            if (!(point.w > 0)) return false;
            seen[corner] = vec2d(point.x, point.y) / point.w;
            reach = std::max({reach, std::abs(point.x), std::abs(point.y)});
            leastW = std::min(leastW, point.w);
        }
        // What the test makes of the triangle by interpolating and clipping lies within a few units in the last place
        // of this from the triangle as seen, far less than the slack.
        const double error = reach / leastW;
        if (!std::isfinite(error)) return false;

        constexpr double kSlack = 1e-9, kLeast = 1e-100;
        for (int corner = 0; corner < 3; ++corner) {
            const vec2d& from = seen[corner];
            const vec2d side = seen[(corner + 1) % 3] - from;
            const double axis = Cross(side, -from);
            const double across = Cross(side, seen[(corner + 2) % 3] - from);
            if (axis * across < 0 && std::abs(axis) > (kSlack * error + kLeast) * Length(side)) return true;
        }
        return false;
    }

    /// In the model space of the whole geometry.
    [[gnu::always_inline]] vec3f Position(int corner) const {
        const int vertex = mFirstWith ? mFirstWith[corner] : corner;
        return mInstance ? TransformPoint(mPositions[vertex], *mInstance) : mPositions[vertex];
    }

    /// The planes leave nothing of it, so that the picture shows none of it.
    bool IsCutAway(const Simplex& simplex) const { return mPlanes && Kept(simplex).count == 0; }

private:
    using Vertex = ShapeCarrier::Carried;

    /// What the planes keep of the simplex, cut a plane at a time. Each distance is that of the corners weighed, which
    /// is exact for a plane in model space: the carried points are the corners weighed alike.
    [[gnu::noinline]] KeptPart Kept(const Simplex& simplex) const {
        std::array<std::array<double, 3>, XPlaneSet<float>::kMaxPlanes> distances;
        for (int corner = 0; corner < simplex.size; ++corner) {
            const vec3f position = Position(simplex.vertices[corner]);
            for (int plane = 0; plane < mPlanes->count; ++plane)
                distances[plane][corner] = mPlanes->Distance(plane, position);
        }

        KeptPart part;
        for (int corner = 0; corner < simplex.size; ++corner) {
            part.points[corner] = At(simplex, corner);
            part.weights[corner] = vec3d();
            part.weights[corner][corner] = 1;
        }
        part.count = simplex.size;

        KeptPart next;
        for (int plane = 0; plane < mPlanes->count && part.count > 0; ++plane) {
            const auto distanceOf = [&](const vec3d& weights) {
                const auto& corners = distances[plane];
                double distance = 0;
                for (int corner = 0; corner < simplex.size; ++corner)
                    distance += weights[corner] * corners[corner];
                return distance;
            };
            const bool allKept = std::all_of(distances[plane].begin(), distances[plane].begin() + simplex.size,
                                             [](double distance) { return distance >= 0; });
            if (allKept) continue;
            part.isWhole = false;

            next.count = 0;
            const auto add = [&](const vec4d& point, const vec3d& weights) {
                next.points[next.count] = point;
                next.weights[next.count++] = weights;
            };
            // A polygon's last side closes it; a line's two points have one side between them.
            const int sideCount = part.count < 3 ? part.count - 1 : part.count;
            if (part.count == 1 && distanceOf(part.weights[0]) >= 0) add(part.points[0], part.weights[0]);
            for (int from = 0; from < sideCount; ++from) {
                const int to = (from + 1) % part.count;
                const double fromDistance = distanceOf(part.weights[from]);
                const double toDistance = distanceOf(part.weights[to]);
                if (fromDistance >= 0) add(part.points[from], part.weights[from]);
                if (fromDistance * toDistance < 0) {
                    const double along = fromDistance / (fromDistance - toDistance);
                    add(part.points[from] + (part.points[to] - part.points[from]) * along,
                        part.weights[from] + (part.weights[to] - part.weights[from]) * along);
                }
                if (part.count == 2 && toDistance >= 0) add(part.points[to], part.weights[to]);
            }
            part.count = next.count;
            std::copy_n(next.points.begin(), next.count, part.points.begin());
            std::copy_n(next.weights.begin(), next.count, part.weights.begin());
        }
        // A triangle cut to a sliver along one plane, or a line to a point, keeps nothing that the picture shows.
        if (part.count < simplex.size) part.count = 0;
        return part;
    }

    /// The best contact with what the planes keep: under the cursor itself first, then the nearer, then the nearer the
    /// axis, as candidates are ordered. The weights are those on the simplex's own corners.
    [[gnu::noinline]] std::optional<Contact> TouchKept(const Simplex& simplex) const {
        const KeptPart part = Kept(simplex);
        if (part.count == 0) return std::nullopt;
        if (part.isWhole) {
            if (simplex.size == 1) return mShape.Touch(part.points[0]);
            if (simplex.size == 2) return mShape.Touch(part.points[0], part.points[1]);
            return mShape.Touch(part.points[0], part.points[1], part.points[2]);
        }

        const auto onCorners = [&](std::optional<Contact> contact, std::initializer_list<int> points) {
            if (!contact) return contact;
            vec3d weights;
            int place = 0;
            for (const int point : points)
                weights += part.weights[point] * contact->weights[place++];
            contact->weights = weights;
            return contact;
        };
        if (simplex.size == 2) return onCorners(mShape.Touch(part.points[0], part.points[1]), {0, 1});

        std::optional<Contact> best;
        for (int point = 1; point + 1 < part.count; ++point) {
            const auto contact = onCorners(mShape.Touch(part.points[0], part.points[point], part.points[point + 1]),
                                           {0, point, point + 1});
            if (contact && (!best || IsBetterContact(*contact, *best))) best = contact;
        }
        return best;
    }

    static bool IsBetterContact(const Contact& contact, const Contact& other) {
        if ((contact.offset == 0) != (other.offset == 0)) return contact.offset == 0;
        if (contact.depth != other.depth) return contact.depth < other.depth;
        return contact.offset < other.offset;
    }

    /// What the planes keep of it lies inside the shape.
    bool IsKeptInside(const Simplex& simplex) const {
        const KeptPart part = Kept(simplex);
        return std::all_of(part.points.begin(), part.points.begin() + part.count,
                           [&](const vec4d& point) { return mShape.Classify(point) == 0; });
    }

    const vec4d& At(const Simplex& simplex, int corner) const { return mVertices[simplex.vertices[corner]].point; }

    /// Carries each distinct position of a small list of triangles once, where its vertices repeat positions: the
    /// same bytes carry to the same point to the bit. Positions that are the corners of a box are carried as those
    /// corners, in their order, with the carrier's arithmetic for a box. False where it carries none. Given the mesh,
    /// it finds whether they are the corners of its model box.
    [[gnu::always_inline]] bool CarryDistinct(const ShapeCarrier& carrier, const std::byte* first,
                                              std::size_t vertexCount, const SimpleMesh* boxed) {
        if (mType != EPrimitiveType::TriangleList || !mPrimitives.Indices().Bytes()) return false;
        if (vertexCount > RepeatedRecords::kMostRecords) return false;
        const std::size_t stride = mPositions.Stride();
        const RepeatedRecords* repeats =
            mPositions.Data()->Repeats(mPositions.Offset(), stride, sizeof(vec3f), vertexCount);
        if (!repeats || repeats->distinctCount == vertexCount) return false;
        // The corners of each triangle by their places, where the index buffer keeps them for these repeats.
        if (const int count = PrimitiveCount(); count > 0) {
            mTriangles = mPrimitives.Indices().Data()->TrianglesPlaced(*repeats, mPrimitives.Indices().Width(),
                                                                       std::size_t(count));
            mUsesLanes = mTriangles && carrier.UsesWideLanes() && repeats->distinctCount <= kPlacesInLanes;
        }
        if (repeats->areBoxCorners) {
            // The same points, each coordinate's product with its row made once for the two values that it takes.
            const auto& [leastX, leastY, leastZ, greatestX, greatestY, greatestZ] = repeats->boxCorners;
            carrier.CarryCorners({leastX, leastY, leastZ}, {greatestX, greatestY, greatestZ}, mVertices);
            mHoldsBoxCorners = boxed && AreModelBoxCorners(*boxed, *repeats);
            mPlaceOf = repeats->cornerOf.data();
            mFirstWith = repeats->firstAtCorner.data();
            mPlaceCount = SBox3::kCornerCount;
            return true;
        }

        // Packed, as the carrier reads them. Where the buffer goes on for a word after the last position, each is
        // copied with the word after it, which the next one overwrites.
        constexpr std::size_t kWide = sizeof(vec3f) + sizeof(float);
        alignas(vec3f) std::byte distinct[RepeatedRecords::kMostRecords * sizeof(vec3f) + sizeof(float)];
        const std::size_t count = repeats->distinctCount;
        if (mPositions.Offset() + (vertexCount - 1) * stride + kWide <= mPositions.Data()->Bytes().size()) {
            for (std::size_t place = 0; place < count; ++place)
                std::memcpy(distinct + place * sizeof(vec3f), first + repeats->distinct[place] * stride, kWide);
        } else {
            for (std::size_t place = 0; place < count; ++place)
                std::memcpy(distinct + place * sizeof(vec3f), first + repeats->distinct[place] * stride, sizeof(vec3f));
        }
        carrier.CarryAll({distinct, sizeof(vec3f), count}, mVertices);
        mPlaceOf = repeats->distinctOf.data();
        mFirstWith = repeats->distinct.data();
        mPlaceCount = count;
        return true;
    }

    void NameCornersByVertices() {
        if (std::size_t(mPositions.Size()) > kEachItself.size()) return;
        mPlaceOf = kEachItself.data();
        mPlaceCount = std::size_t(mPositions.Size());
    }

    /// A list of triangles read straight from its indices, each corner named by `mPlaceOf`.
    template <class Index, class Each>
    bool ForEachTriangleNotApart(const std::byte* indices, int count, const Each& each) const {
        std::array<RegionShape::Outcode, RepeatedRecords::kMostRecords> codes;
        CopyCodes(codes);
        const auto placeAt = [&](std::size_t element) {
            Index index;
            std::memcpy(&index, indices + element * sizeof index, sizeof index);
            return mPlaceOf[index];
        };

        bool anyApart = false;
        for (int number = 0; number < count; ++number) {
            const std::size_t first = 3 * std::size_t(number);
            const int a = placeAt(first), b = placeAt(first + 1), c = placeAt(first + 2);
            if ((RegionShape::kFaceBits & codes[a] & codes[b] & codes[c]) != 0)
                anyApart = true;
            else
                each(Simplex{{a, b, c}, 3}, number);
        }
        return anyApart;
    }

    /// As `ForEachTriangleNotApart`, with the corners of each triangle read from the index buffer's table of them.
    template <class Each>
    bool ForEachPlacedTriangleNotApart(int count, const Each& each) const {
        const auto& places = mTriangles->places;
        const std::uint32_t all = (std::uint32_t{1} << count) - 1;
        std::uint32_t notApart = NotApart(count);
        const bool anyApart = notApart != all;
        // In their order, as the mesh holds them.
        for (; notApart != 0; notApart &= notApart - 1) {
            const int number = std::countr_zero(notApart);
            const auto corner = [&](std::size_t k) { return int(places[k][std::size_t(number)]); };
            each(Simplex{{corner(0), corner(1), corner(2)}, 3}, number);
        }
        return anyApart;
    }

    /// Bit i for triangle i of the table, where its corners lie beyond no one face.
    std::uint32_t NotApart(int count) const {
        if (mUsesLanes) {
            // Packed in words, which the lanes take without a round trip through memory.
            std::uint64_t codes[2] = {};
            const auto pack = [&](std::size_t place) {
                codes[place / 8] |= std::uint64_t{mVertices[place].code} << place % 8 * 8;
            };
            if (mPlaceCount == SBox3::kCornerCount) {
#pragma GCC unroll 8
                for (std::size_t place = 0; place < SBox3::kCornerCount; ++place)
                    pack(place);
            } else {
                for (std::size_t place = 0; place < mPlaceCount; ++place)
                    pack(place);
            }
            return NotApartInLanes(codes[0], codes[1], *mTriangles);
        }

        std::array<RegionShape::Outcode, RepeatedRecords::kMostRecords> codes;
        CopyCodes(codes);
        const auto& places = mTriangles->places;
        std::uint32_t notApart = 0;
        for (int number = 0; number < count; ++number) {
            const auto code = [&](std::size_t k) { return codes[places[k][std::size_t(number)]]; };
            if ((RegionShape::kFaceBits & code(0) & code(1) & code(2)) == 0) notApart |= std::uint32_t{1} << number;
        }
        return notApart;
    }

    /// The codes of the places alone, side by side, so that a triangle's three are read without its points.
    void CopyCodes(std::array<RegionShape::Outcode, RepeatedRecords::kMostRecords>& codes) const {
        // A box's eight corners, the most common case, are copied by a loop of a known length.
        if (mPlaceCount == SBox3::kCornerCount) {
#pragma GCC unroll 8
            for (std::size_t place = 0; place < SBox3::kCornerCount; ++place)
                codes[place] = mVertices[place].code;
        } else {
            for (std::size_t place = 0; place < mPlaceCount; ++place)
                codes[place] = mVertices[place].code;
        }
    }

    /// Whether the box's corners are those of the floats, least x, y and z and then greatest, to the bit.
    static bool IsBoxOf(const SBox3& box, const std::array<float, 6>& corners) {
        const auto same = [](double coordinate, float corner) {
            return std::bit_cast<std::uint64_t>(coordinate) ==
                   std::bit_cast<std::uint64_t>(static_cast<double>(corner));
        };
        return same(box.mMin.x, corners[0]) && same(box.mMin.y, corners[1]) && same(box.mMin.z, corners[2]) &&
               same(box.mMax.x, corners[3]) && same(box.mMax.y, corners[4]) && same(box.mMax.z, corners[5]);
    }

    /// Whether the corners of the box that the mesh's distinct positions span are those of its model box, to the bit.
    /// Without a box given, the mesh's own class spans its model box over its finite positions, which these all are:
    /// the same box, unless a coordinate is a zero, whose sign either spanning may take from any of the positions.
    /// Only then, or for another class, is the model box asked for.
    static bool AreModelBoxCorners(const SimpleMesh& mesh, const RepeatedRecords& repeats) {
        const bool spansItsPositions = mesh.GivenBox().IsEmpty() && typeid(mesh) == typeid(SimpleMesh);
        if (spansItsPositions && !repeats.hasZeroCorner) return true;
        return IsBoxOf(mesh.ModelBox(), repeats.boxCorners);
    }

    static std::span<const int> Corners(const Simplex& simplex) {
        return std::span(simplex.vertices).first(static_cast<std::size_t>(simplex.size));
    }

    static constexpr auto kEachItself = [] {
        std::array<std::uint8_t, RepeatedRecords::kMostRecords> places{};
        for (std::size_t place = 0; place < places.size(); ++place)
            places[place] = static_cast<std::uint8_t>(place);
        return places;
    }();

    /// Room for the vertices of a small mesh, such as a box with a normal for each face, without the heap.
    static constexpr std::size_t kVerticesInPlace = 32;

    const RegionShape& mShape;
    /// Null where the item has none.
    const ModelPlanes* mPlanes;
    const mat4f* mInstance;
    PositionReader mPositions;
    EPrimitiveType mType;
    PrimitiveReader mPrimitives;
    alignas(Vertex) std::byte mVertexRoom[kVerticesInPlace * sizeof(Vertex)];
    std::unique_ptr<Vertex[]> mMoreVertices;
    Vertex* mVertices = nullptr;
    /// For a mesh of up to `RepeatedRecords::kMostRecords` vertices, the place of each vertex's carried point, which
    /// names it as a corner; else null. Where the corners are named by their positions, also the first vertex with
    /// each, else null. They live as long as the positions' data.
    const std::uint8_t* mPlaceOf = nullptr;
    const std::uint8_t* mFirstWith = nullptr;
    /// The number of places that `mPlaceOf` names.
    std::size_t mPlaceCount = 0;
    /// Where the corners are named by their positions, the index buffer's table of them, if it keeps one; else null.
    const PlacedTriangles* mTriangles = nullptr;
    /// The table's triangles are told apart side by side, a lane for each: their places fit the lanes' shuffle.
    bool mUsesLanes = false;
    /// The carried points are the corners of the mesh's model box, one for each.
    bool mHoldsBoxCorners = false;
};

/// The matrices that the records of an instance buffer begin with; none if they begin with something else.
std::vector<mat4f> InstanceMatrices(const InstancedMesh& mesh) {
    constexpr int kRowWords = 4;
    std::vector<ChannelReader<vec4f>> rows;
    for (int row = 0; row < 4 && mesh.InstanceFormat(); ++row) {
        const auto fields = mesh.InstanceFormat()->Fields();
        const auto field = std::ranges::find(fields, row * kRowWords, &VertexField::mOffset);
        if (field == fields.end() || field->mType != EVertexFieldType::Float4) return {};
        rows.emplace_back(mesh.InstanceBuffer(), field->Usage());
    }

    std::vector<mat4f> matrices;
    for (int record = 0; !rows.empty() && record < rows[0].Size(); ++record)
        matrices.emplace_back(rows[0][record], rows[1][record], rows[2][record], rows[3][record]);
    return matrices;
}

/// Gathers what a pick finds in stylized geometry by the source lines that it came from.
class MappedLines {
public:
    struct Line {
        const LineMappingDesc* record = nullptr;
        std::optional<Candidate> best;
        /// Some of its primitives are not picked.
        bool hasMiss = false;
    };

    explicit MappedLines(const LineMappings& mappings) : mRecords(mappings.mRecords) {
        for (const LineMappingDesc& record : mRecords)
            mLines.try_emplace(static_cast<int>(record.lineID)).first->second.record = &record;
    }

    void Note(int position, const std::optional<Candidate>& found) {
        const auto at = static_cast<std::uint32_t>(position);
        const auto record = std::ranges::lower_bound(mRecords, at, {}, &LineMappingDesc::last);
        if (record == mRecords.end() || record->first > at) return;

        Line& line = mLines[static_cast<int>(record->lineID)];
        line.hasMiss = line.hasMiss || !found;
        if (found && (!line.best || found->IsBetterThan(*line.best))) {
            line.best = found;
            line.record = &*record;
        }
    }

    /// By id.
    const std::map<int, Line>& Lines() const { return mLines; }

private:
    const std::vector<LineMappingDesc>& mRecords;
    std::map<int, Line> mLines;
};

/// What the test of one geometry is given.
struct PickRequest {
    IRenderGeom& geometry;
    const ADrawContext& context;
    const ISelectionRegion& region;
    const SelectionContext& selection;
    NodeState& node;
    const Placement& placement;
    IRenderItem* item;
    IIntersectionList& hits;
    /// The region's `HasDepth`, asked once: the region does not change while it is tested.
    bool hasDepth;
};

/// Turns candidates into records, or holds back all but the best when only the nearest is wanted.
class HitReporter {
public:
    explicit HitReporter(const PickRequest& request) : mRequest(request) {}

    void Offer(const Candidate& candidate) {
        if (mRequest.selection.NearestOnly() && mRequest.hasDepth)
            KeepBetter(mNearest, candidate);
        else if (!IsStopped())
            Report(candidate);
    }

    bool IsStopped() const {
        return mHasReported && (mRequest.selection.mStopAtFirstHit || mRequest.node.HasAny(ENodeStateFlags::Stop));
    }

    /// A triangle under the cursor itself lay beyond the list's nearest hit. It would have come before all that only
    /// lies within the aperture, so none of that is reported in its place: the list keeps its nearest, as it would
    /// have had this geometry been tested first.
    void NoteCentralBeyondLimit() { mHasCentralBeyondLimit = true; }

    /// Whether there was any hit.
    bool Finish() {
        if (mNearest && (mNearest->isCentral || !mHasCentralBeyondLimit)) Report(*mNearest);
        return mHasReported;
    }

    /// `Offer` and then `Finish`: where only the nearest counts and none is held yet, the candidate is reported as it
    /// is, without being held first.
    bool FinishWith(const Candidate& candidate) {
        if (mNearest || !mRequest.selection.NearestOnly() || !mRequest.hasDepth || mHasCentralBeyondLimit) {
            Offer(candidate);
            return Finish();
        }
        Report(candidate);
        return true;
    }

private:
    AutoPtr<IIntersection> NewRecord(const Candidate& candidate) const {
        const IIntersectionCreator& creator = mRequest.hits.Creator();
        const vec3f weights(candidate.contact.weights);

        if (candidate.kind == ESelectionType::Facet) {
            auto facet = creator.NewFacetIntersection();
            facet->UV({weights.y, weights.z});
            facet->IntersectionNormal(candidate.normal);
            return facet;
        }
        if (candidate.kind == ESelectionType::Edge) {
            auto edge = creator.NewEdgeIntersection();
            edge->Vertices(candidate.ends.x, candidate.ends.y);
            edge->Lambda(candidate.ends.x <= candidate.ends.y ? weights.y : weights.x);
            return edge;
        }
        if (candidate.kind == ESelectionType::Vertex) return creator.NewVertexIntersection();
        return mRequest.hits.NewItemIntersection();
    }

    QEL_PICK_ROAD void Report(const Candidate& candidate) {
        const auto& [geometry, context, region, selection, node, placement, item, hits, hasDepth] = mRequest;
        if (!std::exchange(mHasReported, true)) {
            mTransform = node.mpTransformMatrix;
            // Most picks want the point in model space, where it is made.
            if (!mTransform && selection.TransformsHitPoint())
                mTransform = ISelectionRegion::ComputeTransformMatrix(selection, context, &placement);
        }

        auto hit = NewRecord(candidate);
        hit->Locate(node);
        hit->HitItem(item);
        hit->HitGeom(&geometry);
        hit->FacetIndex(candidate.facetIndex);
        hit->Index(candidate.index);
        hit->IntersectionPoint(mTransform
                                   ? ISelectionRegion::TransformHitPoint(candidate.point, mTransform.Get(), selection)
                                   : candidate.point);
        if (hasDepth) hit->Depth(static_cast<float>(candidate.contact.depth));
        hit->AxisOffset(static_cast<float>(candidate.contact.offset));

        hits.Report(std::move(hit), selection, &node);
    }

    const PickRequest& mRequest;
    std::optional<Candidate> mNearest;
    AutoPtr<SharedMatrix> mTransform;
    bool mHasReported = false;
    bool mHasCentralBeyondLimit = false;
};

class GeometryPick {
public:
    explicit GeometryPick(const PickRequest& request)
        : mRequest(request),
          mReporter(request),
          mToShape(request.region.ToShape(request.placement)),
          mDepthLimit(request.hits.DepthLimit(request.selection)),
          mNeedsWhole(request.selection.mMode != ESelectionMode::Crossing && !request.hasDepth),
          mPlanes(PlanesOf(request)),
          mCulledWinding(CulledWinding(request)),
          mHoles(HolesOf(request)) {
        if (!request.node.HasAny(ENodeStateFlags::LineMappings)) return;

        ARefCounted* attachment = request.geometry.GetAttachmentRefCountedData(LineMappings::AttachmentID());
        if (const auto* mappings = InterfaceCast<LineMappings>(attachment)) mMapped.emplace(*mappings);
    }

    bool Run() {
        Visit(mRequest.geometry, ENext::Nothing);

        const bool offersItem = mItem && !(mNeedsWhole && mHasMiss);
        if (offersItem && !mMapped) return mReporter.FinishWith(*mItem);
        if (offersItem) mReporter.Offer(*mItem);
        const bool leavesLinesToCaller = mMapped && FinishMappedLines();
        return mReporter.Finish() || leavesLinesToCaller;
    }

private:
    bool Wants(ESelectionType type) const { return HasAny(mRequest.selection.mSelectionType, type); }

    /// The item's own planes, else the context's, as the draw takes them.
    static std::optional<ModelPlanes> PlanesOf(const PickRequest& request) {
        const XPlaneSet<float>* own = request.item ? request.item->ClippingPlanes() : nullptr;
        const XPlaneSet<float>* planes = own ? own : request.context.ClippingPlanes();
        return planes ? ModelPlanes::Of(*planes, request.placement) : std::nullopt;
    }

    /// The sign of `PlacedMesh::Winding` of the triangles that the draw culls, where the region is a beam through the
    /// picture; 0 where the draw culls none, and for a volume, which holds what lies in it whichever way it faces. The
    /// culling is the device's, as the pick buffer's is; a mirroring matrix turns the front over, and an effect that
    /// lays its vertices out on the screen winds them there.
    static int CulledWinding(const PickRequest& request) {
        if (request.region.Shape().form != RegionShape::EForm::Beam) return 0;
        const AVirtualDevice* device = request.context.VirtualDevice();
        const ECull cull = device ? device->CullMode() : ECull::None;
        if (cull == ECull::None || (cull == ECull::Back && request.placement.drawsBothSides)) return 0;
        const EffectInstance* effect = request.item ? request.item->EffectInst() : nullptr;
        if (effect && effect->LaysOutOnTheScreen()) return 0;

        // The beam's y runs down the picture, so what winds counterclockwise there has a negative winding.
        const bool mirrored = request.placement.matrix && Mirrors(*request.placement.matrix);
        const bool frontIsNegative = Sys::FrontIsCounterClockwise() != mirrored;
        return (cull == ECull::Front) == frontIsNegative ? -1 : 1;
    }

    /// Only a beam's, which answers what a pixel shows; a geometry without attachments is known at once.
    static const FaceHoles* HolesOf(const PickRequest& request) {
        if (!request.geometry.HasAttachments() || request.region.Shape().form != RegionShape::EForm::Beam)
            return nullptr;
        return InterfaceCast<FaceHoles>(request.geometry.GetAttachmentRefCountedData(FaceHoles::AttachmentID()));
    }

    /// The draw shows nothing there, so the pick goes on to what lies behind.
    bool IsSeenThrough(const Simplex& simplex, const Contact& contact) const {
        return mHoles && simplex.size == 3 &&
               mHoles->ShowsNothing(mRequest.item, *mHoledMesh, simplex.vertices, contact.weights);
    }

    /// Not drawn, so neither a hit nor a miss.
    bool IsCulled(const PlacedMesh& mesh, const Simplex& primitive) const {
        return mCulledWinding != 0 && primitive.size == 3 && mesh.Winding(primitive) * mCulledWinding > 0;
    }

    /// What a visit of a geometry may be followed by: the numbers of what it holds count for what comes after it.
    enum class ENext { Nothing, More };

    QEL_PICK_ROAD void Visit(IRenderGeom& geometry, ENext next) {
        IRenderGeom* level = geometry.AtLOD(mRequest.context.CurrentLOD());

        // A simple mesh of the class itself, as most are, is known without a search of its classes.
        if (level && typeid(*level) == typeid(SimpleMesh)) {
            VisitMesh(static_cast<const SimpleMesh&>(*level), nullptr, next);
        } else if (const auto* mesh = InterfaceCast<SimpleMesh>(level)) {
            VisitMesh(*mesh, nullptr, next);
        } else if (const auto* instanced = InterfaceCast<InstancedMesh>(level)) {
            for (const mat4f& matrix : InstanceMatrices(*instanced))
                VisitMesh(instanced->Mesh(), &matrix, ENext::More);
        } else if (const auto* composite = InterfaceCast<ACompositeMesh>(level)) {
            for (const auto& part : composite->Parts())
                Visit(*part, ENext::More);
        }
    }

    /// A null instance matrix stands for the identity.
    QEL_PICK_ROAD void VisitMesh(const SimpleMesh& mesh, const mat4f* instance, ENext next) {
        const mat4d toShape = instance ? mat4d(*instance) * mToShape : mToShape;

        // A mapped line may go on in another part, and must learn of the primitives that are missed here. A mesh of
        // few vertices, tested for the best alone, is carried before its box is tested: where its points are the box's
        // own corners, their codes give the box's test, which then need not carry the corners again. As after the
        // test, nothing is said of the primitives of a mesh whose box lies outside.
        const ECornerNumbers numbers = CornerNumbers();
        const bool carriesFirst = !mMapped && numbers == ECornerNumbers::Positions && !mReporter.IsStopped() &&
                                  mesh.VertexCount() <= int(RepeatedRecords::kMostRecords);
        if (!mMapped && !carriesFirst &&
            mRequest.region.TestBox(mesh.ModelBox(), toShape) == EBoxContainment::Outside) {
            mHasMiss = mHasMiss || mesh.PrimitiveCount() > 0;
        } else if (!mReporter.IsStopped()) {
            mHoledMesh = &mesh;
            const PlacedMesh placed(mesh, instance, mRequest.region.Shape(), toShape, numbers, kPrimitivesAhead,
                                    carriesFirst, mPlanes ? &*mPlanes : nullptr);
            const auto isApart = [&] {
                const std::optional<bool> apart = placed.AreBoxCornersApart();
                return apart ? *apart : mRequest.region.TestBox(mesh.ModelBox(), toShape) == EBoxContainment::Outside;
            };
            if (carriesFirst && isApart()) {
                mHasMiss = mHasMiss || mesh.PrimitiveCount() > 0;
            } else {
                if (carriesFirst) placed.ReportUnsound();
                if (Wants(ESelectionType::Item | ESelectionType::Facet) || mMapped) TestPrimitives(placed);
                if (Wants(ESelectionType::Edge) && !mMapped) TestEdges(placed);
                if (Wants(ESelectionType::AnyVertex)) TestVertices(placed);
            }
        }

        if (next == ENext::Nothing) return;
        const int primitiveCount = mesh.PrimitiveCount();
        mBefore.vertex += mesh.VertexCount();
        mBefore.primitive += primitiveCount;
        mBefore.element += primitiveCount * CornerCount(mesh.PrimitiveType());
    }

    std::optional<Candidate> Pick(const PlacedMesh& mesh, const Simplex& simplex, ESelectionType kind) {
        return MakeCandidate(mesh, simplex, kind,
                             mNeedsWhole && !mesh.IsInside(simplex) ? std::nullopt : mesh.Touch(simplex));
    }

    QEL_PICK_ROAD std::optional<Candidate> MakeCandidate(const PlacedMesh& mesh, const Simplex& simplex,
                                                         ESelectionType kind, const std::optional<Contact>& contact) {
        if (!contact || IsSeenThrough(simplex, *contact)) return std::nullopt;

        const bool hasDepth = mRequest.hasDepth;
        if (hasDepth && static_cast<float>(contact->depth) > mDepthLimit) {
            if (simplex.size == 3 && contact->offset == 0) mReporter.NoteCentralBeyondLimit();
            return std::nullopt;
        }

        std::array<vec3f, 3> corners;
        for (int corner = 0; corner < simplex.size; ++corner)
            corners[corner] = mesh.Position(simplex.vertices[corner]);

        Candidate candidate;
        candidate.kind = kind;
        candidate.contact = *contact;
        candidate.isCentral = simplex.size == 3 && contact->offset == 0;
        candidate.point = vec3f(contact->weights) * mat3f(corners[0], corners[1], corners[2]);
        candidate.ends = {mBefore.vertex + simplex.vertices[0], mBefore.vertex + simplex.vertices[1]};
        // Only a facet's record tells it.
        if (simplex.size == 3 && Wants(ESelectionType::Facet))
            candidate.normal = Normalized(Cross(corners[1] - corners[0], corners[2] - corners[0]));
        return candidate;
    }

    void NumberAfter(Candidate& candidate, const Simplex& primitive, int number) const {
        (primitive.size == 3 ? candidate.facetIndex : candidate.index) = mBefore.primitive + number;
    }

    /// Only the nearest-only test of few primitives, `TestForBest`, reads nothing of a corner but its position.
    ECornerNumbers CornerNumbers() const {
        const bool onlyPrimitives = !Wants(ESelectionType::Edge) && !Wants(ESelectionType::AnyVertex);
        // What shows holes reads the vertices' other channels by their numbers.
        return onlyPrimitives && OnlyBestCounts() && !mPlanes && !mHoles ? ECornerNumbers::Positions
                                                                         : ECornerNumbers::Vertices;
    }

    /// An item is settled by its first miss when all of it is needed, else by its first hit unless depth counts.
    bool IsItemSettled() const { return mNeedsWhole ? mHasMiss : mItem && !mRequest.hasDepth; }

    /// The best candidate of all is the only one reported: the item's, or the facet that a list of the nearest
    /// keeps. Then a candidate that cannot come before it need not be made.
    bool OnlyBestCounts() const {
        const ISelectionRegion& region = mRequest.region;
        if (mMapped || !mRequest.hasDepth || region.Shape().form != RegionShape::EForm::Beam) return false;
        return !Wants(ESelectionType::Facet) || mRequest.selection.NearestOnly();
    }

    /// A triangle that a beam's axis meets inside, which every candidate must come before to be the best: the nearest
    /// such, and the first in the mesh's order of those as near.
    struct Leader {
        double depth = 0;
        int number = 0;

        bool IsBeatenBy(const Leader& other) const {
            return other.depth < depth || (other.depth == depth && other.number < number);
        }
    };

    /// A primitive that is not apart, and what the axis meets inside it.
    struct Met {
        /// Neither asked yet, so that the room of either is left as it is.
        Met(const Simplex& primitive, int number) : primitive(primitive), number(number) {}

        Simplex primitive;
        int number;
        /// Not asked for a triangle that lies wholly behind a leader found before it.
        std::optional<Contact> inside;
        /// `PlacedMesh::DepthBound`, once asked.
        std::optional<double> bound;
    };

    static double BoundOf(const PlacedMesh& mesh, Met& met) {
        if (!met.bound) met.bound = mesh.DepthBound(met.primitive);
        return *met.bound;
    }

    /// No point of the triangle lies nearer than the leader, nor as near unless it comes before the leader.
    static bool LiesBehind(const PlacedMesh& mesh, Met& met, const Leader& leader) {
        const double bound = BoundOf(mesh, met);
        return bound > leader.depth || (bound == leader.depth && met.number > leader.number);
    }

    /// Whatever the triangle yields lies beside the cursor, or no nearer than the leader and after it when as near.
    static bool CannotLead(const PlacedMesh& mesh, Met& met, const Leader& leader) {
        if (met.primitive.size != 3 || met.number == leader.number) return false;
        // Either answer settles it, so the one at hand is asked first.
        if (met.bound) return LiesBehind(mesh, met, leader) || (!met.inside && mesh.MissesAxis(met.primitive));
        if (!met.inside && mesh.MissesAxis(met.primitive)) return true;
        return LiesBehind(mesh, met, leader);
    }

    /// Meshes of up to this many primitives have their triangles' insides tested ahead, to find the leader.
    static constexpr int kPrimitivesAhead = 16;

    /// As `TestPrimitives` where only the best counts. The triangles that the axis meets inside are found first: the
    /// nearest of them comes before every triangle beside the cursor or behind it, which need not be clipped to the
    /// aperture. The insides are asked for roughly nearest first, so that a triangle that lies wholly behind a leader
    /// already found, which could neither lead nor be reported whatever its inside gave, is not asked.
    QEL_PICK_ROAD void TestForBest(const PlacedMesh& mesh) {
        // Each slot is set before it is read, so the room is left as it is.
        union Slot {
            Slot() {}
            Met met;
        };
        std::array<Slot, kPrimitivesAhead> slots;
        int metCount = 0;
        // The met triangles, the least depth of their corners first. Only how soon the leader is found depends on it.
        // Each place is set before it is read, so the room is left as it is.
        std::array<double, kPrimitivesAhead> nearest;
        std::array<std::uint8_t, kPrimitivesAhead> nearestFirst;
        int triangleCount = 0;

        const bool anyApart = mesh.ForEachNotApart([&](const Simplex& primitive, int number) {
            if (IsCulled(mesh, primitive)) return;
            if (primitive.size == 3) {
                const double near = mesh.LeastDepth(primitive);
                int at = triangleCount++;
                for (; at > 0 && nearest[at - 1] > near; --at) {
                    nearest[at] = nearest[at - 1];
                    nearestFirst[at] = nearestFirst[at - 1];
                }
                nearest[at] = near;
                nearestFirst[at] = static_cast<std::uint8_t>(metCount);
            }
            std::construct_at(&slots[metCount++].met, primitive, number);
        });
        mHasMiss = mHasMiss || anyApart;

        std::optional<Leader> leader;
        for (const std::uint8_t slot : std::span(nearestFirst).first(static_cast<std::size_t>(triangleCount))) {
            Met& seen = slots[slot].met;
            if (leader && LiesBehind(mesh, seen, *leader)) continue;
            seen.inside = mesh.TouchInside(seen.primitive);
            // The first of the nearest, of those that a pick keeps: they come before all others.
            const auto& inside = seen.inside;
            // One beyond the list's nearest leads too: it is not reported, and what it comes before is not either.
            if (!inside || inside->offset != 0 || !std::isfinite(inside->depth) ||
                IsSeenThrough(seen.primitive, *inside))
                continue;
            const Leader found{inside->depth, seen.number};
            if (!leader || leader->IsBeatenBy(found)) leader = found;
        }
        // A leader behind the list's nearest comes before all else of the mesh: none of it can be reported.
        if (leader && static_cast<float>(leader->depth) > mDepthLimit) {
            mReporter.NoteCentralBeyondLimit();
            return;
        }

        for (Slot& slot : std::span(slots).first(static_cast<std::size_t>(metCount))) {
            Met& seen = slot.met;
            if (mReporter.IsStopped()) return;

            const Simplex& primitive = seen.primitive;
            // What it would find is never reported; whether it misses counts only where all of an item is needed.
            if (leader && CannotLead(mesh, seen, *leader)) continue;

            const bool isFacet = primitive.size == 3;
            const auto contact = seen.inside ? seen.inside
                                 : isFacet   ? mesh.TouchSides(primitive)
                                             : mesh.Touch(primitive);
            auto found = MakeCandidate(mesh, primitive, ESelectionType::Item, contact);
            mHasMiss = mHasMiss || !found;
            if (!found) continue;

            NumberAfter(*found, primitive, seen.number);
            if (Wants(ESelectionType::Item)) KeepBetter(mItem, *found);

            found->kind = ESelectionType::Facet;
            if (Wants(ESelectionType::Facet) && isFacet) mReporter.Offer(*found);
        }
    }

    void TestPrimitives(const PlacedMesh& mesh) {
        // The test ahead reads the triangles whole; what planes cut is tested a triangle at a time.
        if (OnlyBestCounts() && !mPlanes && mesh.PrimitiveCount() <= kPrimitivesAhead) return TestForBest(mesh);
        const bool itemOnly = !Wants(ESelectionType::Facet) && !mMapped;

        for (int number = 0; number < mesh.PrimitiveCount(); ++number) {
            if (mReporter.IsStopped() || (itemOnly && IsItemSettled())) return;

            const Simplex primitive = mesh.Primitive(number);
            // Not drawn, so neither a hit nor a miss.
            if (mesh.IsCutAway(primitive) || IsCulled(mesh, primitive)) continue;
            const bool isFacet = primitive.size == 3;
            auto found = Pick(mesh, primitive, ESelectionType::Item);
            mHasMiss = mHasMiss || !found;

            if (mMapped) {
                const int element = mBefore.element + mesh.FirstElement(number);
                mMapped->Note(isFacet ? mBefore.vertex + primitive.vertices[0] : element, found);
            }
            if (!found) continue;

            NumberAfter(*found, primitive, number);
            if (Wants(ESelectionType::Item)) KeepBetter(mItem, *found);

            found->kind = ESelectionType::Facet;
            if (Wants(ESelectionType::Facet) && isFacet) mReporter.Offer(*found);
        }
    }

    /// A side that two triangles share is reported for the first.
    void TestEdges(const PlacedMesh& mesh) {
        std::set<std::pair<int, int>> reportedSides;

        for (int number = 0; number < mesh.PrimitiveCount() && !mReporter.IsStopped(); ++number) {
            const Simplex primitive = mesh.Primitive(number);
            const int sideCount = primitive.size == 3 ? 3 : primitive.size - 1;

            for (int side = 0; side < sideCount; ++side) {
                const int from = primitive.vertices[side];
                const int to = primitive.vertices[(side + 1) % primitive.size];
                auto found = Pick(mesh, {{from, to}, 2}, ESelectionType::Edge);
                if (!found || (sideCount > 1 && !reportedSides.insert(std::minmax(from, to)).second)) continue;

                NumberAfter(*found, primitive, number);
                mReporter.Offer(*found);
            }
        }
    }

    void TestVertices(const PlacedMesh& mesh) {
        const bool all = Wants(ESelectionType::Vertex);
        std::vector<bool> isWanted(static_cast<std::size_t>(mesh.VertexCount()), all);
        for (int number = 0; !all && number < mesh.PrimitiveCount(); ++number) {
            const Simplex primitive = mesh.Primitive(number);
            for (int corner = 0; corner < primitive.size; ++corner)
                isWanted[primitive.vertices[corner]] = true;
        }

        for (int vertex = 0; vertex < mesh.VertexCount() && !mReporter.IsStopped(); ++vertex) {
            auto found = isWanted[vertex] ? Pick(mesh, {{vertex}, 1}, ESelectionType::Vertex) : std::nullopt;
            if (!found) continue;

            found->index = mBefore.vertex + vertex;
            mReporter.Offer(*found);
        }
    }

    /// In the mode `Inside` the pick agent itself reports every line that is not on its list of excluded ones.
    /// True when that leaves it some.
    bool FinishMappedLines() {
        NodeState& node = mRequest.node;
        std::vector<int>* excluded =
            mRequest.selection.mMode == ESelectionMode::Inside ? node.mpExcludedLines : nullptr;

        std::unordered_set<int> reported;
        if (node.mpReportedLines) reported.insert(node.mpReportedLines->begin(), node.mpReportedLines->end());

        bool leavesSome = false;
        // NOLINTNEXTLINE(bugprone-unchecked-optional-access): asked only with mapped lines.
        for (const auto& [id, line] : mMapped->Lines()) {
            const bool isPicked = line.best && !(mNeedsWhole && line.hasMiss);
            if (excluded && mNeedsWhole && isPicked) {
                leavesSome = true;
                continue;
            }

            if (excluded) excluded->push_back(id);
            if (isPicked && Wants(ESelectionType::Edge) && !reported.contains(id)) OfferLine(id, line);
        }
        return leavesSome;
    }

    void OfferLine(int id, const MappedLines::Line& line) {
        Candidate candidate = *line.best; // NOLINT(bugprone-unchecked-optional-access): offered only when picked.
        candidate.kind = ESelectionType::Edge;
        candidate.index = id;
        candidate.ends = {static_cast<int>(line.record->sourceStart), static_cast<int>(line.record->sourceEnd)};

        mReporter.Offer(candidate);
        if (mRequest.node.mpReportedLines) mRequest.node.mpReportedLines->push_back(id);
    }

    const PickRequest& mRequest;
    HitReporter mReporter;
    const mat4d mToShape;
    const float mDepthLimit;
    /// Only what lies wholly inside is picked.
    const bool mNeedsWhole;
    /// Where the draw cuts the geometry by planes, the pick tests only what they keep.
    const std::optional<ModelPlanes> mPlanes;
    const int mCulledWinding;
    /// Null where the geometry's triangles show all of themselves.
    const FaceHoles* const mHoles;
    /// The mesh at hand, while one is tested.
    const SimpleMesh* mHoledMesh = nullptr;

    std::optional<MappedLines> mMapped;
    Numbering mBefore;
    std::optional<Candidate> mItem;
    bool mHasMiss = false;
};

} // namespace

QEL_PICK_ROAD bool IRenderGeom::SelectTest(const ADrawContext& context, const SelectionContext& selection,
                                           NodeState& node, const Placement& placement, IRenderItem* item,
                                           IIntersectionList& hits) {
    const ISelectionRegion* region = context.SelectionRegion();
    if (!region) return false;

    const PickRequest request{*this, context, *region, selection, node, placement, item, hits, region->HasDepth()};
    return GeometryPick(request).Run();
}

} // namespace QEL::Devices
