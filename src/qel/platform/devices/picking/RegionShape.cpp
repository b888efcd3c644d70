#include <qel/platform/devices/picking/RegionShape.h>
#include <qel/platform/objects/support/CodePlacement.h>

#include <algorithm>
#include <array>
#include <concepts>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace QEL::Devices {
namespace {

using Contact = RegionShape::Contact;
using EForm = RegionShape::EForm;

constexpr int kFaceCount = RegionShape::kFaceCount;
constexpr RegionShape::Outcode kRoundBit = 0x40;

/// A point of a primitive, with the weights that give it.
struct Corner {
    vec4d point;
    vec3d weights;
};

Corner Between(const Corner& a, const Corner& b, double t) {
    return {Lerp(a.point, b.point, t), Lerp(a.weights, b.weights, t)};
}

/// A convex polygon; two corners make a segment.
class Polygon {
public:
    static constexpr std::size_t kRoom = 16;

    Polygon() {}
    /// Each point weighs fully in its own corner.
    template <std::same_as<vec4d>... Points>
    explicit Polygon(const Points&... points) {
        std::size_t corner = 0;
        ((mSlots[count++].corner = {points,
                                    {corner == 0 ? 1.0 : 0.0, corner == 1 ? 1.0 : 0.0, corner == 2 ? 1.0 : 0.0}},
          ++corner),
         ...);
    }

    void Add(const Corner& corner) {
        if (count < kRoom) mSlots[count++].corner = corner;
    }
    const Corner& operator[](std::size_t index) const { return mSlots[index].corner; }
    const Corner& After(std::size_t index) const { return (*this)[(index + 1) % count]; }

    std::size_t count = 0;

private:
    /// Left unset until a corner is added: most polygons hold three of their sixteen.
    union Slot {
        Slot() {}
        Corner corner;
    };

    /// Each face adds at most one corner to a triangle; the rest is room for what rounding does to a sliver.
    std::array<Slot, kRoom> mSlots;
};

/// Not negative on the inner side.
[[gnu::always_inline]] inline double FaceDistance(const RegionShape& shape, int face, const vec4d& point) {
    const int axis = face / 2;
    return face % 2 == 0 ? point[axis] - shape.min[axis] * point.w : shape.max[axis] * point.w - point[axis];
}

template <int kFace>
[[gnu::always_inline]] inline double FaceDistance(const RegionShape& shape, const vec4d& point) {
    return FaceDistance(shape, kFace, point);
}

/// From the shape's axis or centre to a point.
vec3d Radial(const RegionShape& shape, const vec4d& point) {
    return vec3d(point.x, shape.form == EForm::Tube ? 0 : point.y, shape.form == EForm::Beam ? 0 : point.z) / point.w;
}

bool IsWithinRadius(const RegionShape& shape, double offset) {
    const bool isRound = shape.form == EForm::Ball || shape.form == EForm::Tube;
    return isRound ? offset <= shape.max.x * shape.max.x : std::isfinite(offset);
}

Contact ContactAt(const RegionShape& shape, const Corner& corner) {
    return {corner.weights, corner.point.z / corner.point.w, LengthSquared(Radial(shape, corner.point))};
}

/// Into `clipped`, which must not be `polygon`; false, leaving `clipped` as it was, when the face cuts nothing off.
/// The face is a constant, so that each distance is one product and one difference.
template <int kFace>
bool ClipToFace(const RegionShape& shape, const Polygon& polygon, Polygon& clipped) {
    std::array<double, Polygon::kRoom> distances;
    bool cuts = false;
    for (std::size_t i = 0; i < polygon.count; ++i) {
        distances[i] = FaceDistance<kFace>(shape, polygon[i].point);
        cuts = cuts || !(distances[i] >= 0);
    }
    if (!cuts) return false;

    clipped.count = 0;
    for (std::size_t i = 0; i < polygon.count; ++i) {
        const Corner& from = polygon[i];
        const Corner& to = polygon.After(i);
        const double fromDistance = distances[i];
        const double toDistance = distances[(i + 1) % polygon.count];

        if (fromDistance >= 0) clipped.Add(from);
        if (fromDistance * toDistance < 0) clipped.Add(Between(from, to, fromDistance / (fromDistance - toDistance)));
    }
    return true;
}

Corner ClosestOnSide(const RegionShape& shape, const Corner& a, const Corner& b) {
    const vec3d start = Radial(shape, a.point);
    const vec3d step = Radial(shape, b.point) - start;

    constexpr double kEndOn = 1e-18;
    if (LengthSquared(step) <= kEndOn * std::max(1.0, LengthSquared(start)))
        return a.point.z * b.point.w <= b.point.z * a.point.w ? a : b;

    // The fraction is found after the division by w, and must be carried back through it.
    const double seen = std::clamp(-Dot(start, step) / LengthSquared(step), 0.0, 1.0);
    return Between(a, b, seen * a.point.w / (seen * a.point.w + (1 - seen) * b.point.w));
}

/// Moves `clipped` to one of the buffers when the face cuts something off.
template <int kFace>
void ClipByFace(const RegionShape& shape, const Polygon*& clipped, std::array<Polygon, 2>& buffers) {
    if (clipped->count == 0) return;
    Polygon& next = clipped == &buffers[0] ? buffers[1] : buffers[0];
    if (ClipToFace<kFace>(shape, *clipped, next)) clipped = &next;
}

/// The best contact along the sides of what the box leaves of a polygon.
std::optional<Contact> TouchOutline(const RegionShape& shape, const Polygon& outline) {
    // Two buffers in turn: a polygon is large, and this runs for most primitives near a pick. A face that keeps all
    // of the polygon, as most faces do, leaves it where it is.
    std::array<Polygon, 2> buffers;
    const Polygon* clipped = &outline;
    [&]<int... kFaces>(std::integer_sequence<int, kFaces...>) {
        (ClipByFace<kFaces>(shape, clipped, buffers), ...);
    }(std::make_integer_sequence<int, kFaceCount>());
    const Polygon& polygon = *clipped;

    std::optional<Contact> best;
    for (std::size_t i = 0; i < polygon.count; ++i) {
        const Corner closest = ClosestOnSide(shape, polygon[i], polygon.After(i));
        const double offset = LengthSquared(Radial(shape, closest.point));
        if (!IsWithinRadius(shape, offset) || (best && offset > best->offset)) continue;
        // Of sides as near, as those of a face seen edge on are, the nearer in depth; the depth is found only then.
        if (best && offset == best->offset && !(closest.point.z / closest.point.w < best->depth)) continue;
        best = ContactAt(shape, closest);
    }
    return best;
}

/// Proportional to the weights of the point of the triangle's plane that lies on the axis, or nearest the centre.
vec3d CentralWeights(const RegionShape& shape, const vec4d& a, const vec4d& b, const vec4d& c) {
    if (shape.form == EForm::Beam) return Cross(vec3d(a.x, b.x, c.x), vec3d(a.y, b.y, c.y));
    if (shape.form == EForm::Tube) return Cross(vec3d(a.x, b.x, c.x), vec3d(a.z, b.z, c.z));

    const vec3d p = a.XYZ(), q = b.XYZ(), r = c.XYZ();
    const vec3d normal = Cross(q - p, r - p);
    return {Dot(Cross(q, r), normal), Dot(Cross(r, p), normal), Dot(Cross(p, q), normal)};
}

/// As `Classify` and then `ContactAt` for a point on a beam's axis, whose x and y are 0: then each coordinate of
/// `Radial` is the one quotient 0 / w, made once.
std::optional<Contact> TouchAxis(const RegionShape& shape, const vec4d& point, const vec3d& weights) {
    const auto code = [&]<int... kFaces>(std::integer_sequence<int, kFaces...>) {
        return ((!(FaceDistance<kFaces>(shape, point) >= 0) << kFaces) | ...);
    }(std::make_integer_sequence<int, kFaceCount>());
    const double radial = point.x / point.w;
    const double offset = radial * radial + radial * radial + radial * radial;
    if (code != 0 || !IsWithinRadius(shape, offset)) return std::nullopt;
    return Contact{weights, point.z / point.w, offset};
}

QEL_PICK_ROAD std::optional<Contact> TouchInterior(const RegionShape& shape, const vec4d& a, const vec4d& b,
                                                   const vec4d& c) {
    vec3d weights = CentralWeights(shape, a, b, c);
    weights /= weights.x + weights.y + weights.z;
    if (!(weights.x >= 0 && weights.y >= 0 && weights.z >= 0)) return std::nullopt;

    vec4d point = a * weights.x + b * weights.y + c * weights.z;
    if (shape.form == EForm::Beam) {
        point.x = point.y = 0; // Exactly, so that a beam without width hits too.
        return TouchAxis(shape, point, weights);
    }
    if (shape.Classify(point) != 0) return std::nullopt;

    return ContactAt(shape, {point, weights});
}

/// The outcode of a point from the faces that it lies within: bit i of the low three for the least bound of axis i,
/// bit i of the high three for its greatest.
constexpr std::array<RegionShape::Outcode, 64> kCodeOfWithin = [] {
    std::array<RegionShape::Outcode, 64> codes{};
    for (int within = 0; within < 64; ++within) {
        int faces = 0;
        for (int axis = 0; axis < 3; ++axis)
            faces |= (within >> axis & 1) << (2 * axis) | (within >> (axis + 3) & 1) << (2 * axis + 1);
        codes[within] = static_cast<RegionShape::Outcode>(~faces & RegionShape::kFaceBits);
    }
    return codes;
}();

/// The points of a run, by number.
struct DoubleRun {
    [[gnu::always_inline]] vec3d operator[](std::size_t i) const { return points[i]; }
    std::size_t Size() const { return points.size(); }
    std::span<const vec3d> points;
};
struct FloatRun {
    [[gnu::always_inline]] vec3d operator[](std::size_t i) const {
        const std::byte* at = points.first + i * points.stride;
        float x, y, z;
        std::memcpy(&x, at, sizeof x);
        std::memcpy(&y, at + sizeof x, sizeof y);
        std::memcpy(&z, at + 2 * sizeof x, sizeof z);
        return {x, y, z};
    }
    std::size_t Size() const { return points.count; }
    ShapeCarrier::FloatPoints points;
};
/// Bits 0, 1 and 2 of a corner's number choose the greatest x, y and z.
struct CornerRun {
    [[gnu::always_inline]] vec3d operator[](std::size_t i) const {
        return {i & 1 ? greatest.x : least.x, i & 2 ? greatest.y : least.y, i & 4 ? greatest.z : least.z};
    }
    static std::size_t Size() { return 8; }
    vec3d least, greatest;
};

#if defined(__x86_64__)
// Code of four lanes is only inlined into functions built for them, so that no call hands lanes between functions
// built otherwise.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
using Quad = double __attribute__((vector_size(32)));

[[gnu::always_inline]] __attribute__((target("avx2"))) inline Quad Splat(double value) {
    return Quad{value, value, value, value};
}

[[gnu::always_inline]] __attribute__((target("avx2"))) inline Quad Load(const void* values) {
    Quad quad;
    __builtin_memcpy(&quad, values, sizeof quad);
    return quad;
}

/// As the two-lane `Carry` does for each coordinate, to a point that the product has carried already: `least` and
/// `greatest` hold the bounds of x, y and z, and 0 for w.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void
Classify(const RegionShape& shape, Quad least, Quad greatest, Quad point, ShapeCarrier::Carried& carried) {
    // The faces' distances, not negative on the inner side; w's lane is not asked.
    const Quad w{point[3], point[3], point[3], point[3]};
    const int fromLeast = __builtin_ia32_movmskpd256(reinterpret_cast<Quad>(point - least * w >= Quad{}));
    const int toGreatest = __builtin_ia32_movmskpd256(reinterpret_cast<Quad>(greatest * w - point >= Quad{}));

    __builtin_memcpy(&carried.point.x, &point, sizeof point);
    carried.code = kCodeOfWithin[(fromLeast & 7) | (toGreatest & 7) << 3];
    // Inside the faces the round surface decides.
    if (carried.code == 0) carried.code = shape.Classify(carried.point);
}

/// Four carried points at once, a lane for each, as `Classify` makes their distances to the faces and their codes.
struct FourInLanes {
    [[gnu::always_inline]] __attribute__((target("avx2"))) FourInLanes(const RegionShape& shape,
                                                                       const std::array<double, 4>& leastBounds,
                                                                       const std::array<double, 4>& greatestBounds)
        : shape(shape) {
#pragma GCC unroll 6
        for (std::size_t axis = 0; axis < 3; ++axis) {
            least[axis] = Splat(leastBounds[axis]);
            greatest[axis] = Splat(greatestBounds[axis]);
        }
        // The code's bit for each face, as a lane of whole numbers: 2 axis for the least bound, 2 axis + 1 for the
        // greatest.
#pragma GCC unroll 6
        for (int face = 0; face < RegionShape::kFaceCount; ++face)
            bit[face] = reinterpret_cast<Quad>(_mm256_set1_epi64x(std::int64_t{1} << face));
    }

    /// `point` holds a coordinate in each, x, y, z and w.
    [[gnu::always_inline]] __attribute__((target("avx2"))) void Store(const Quad (&point)[4],
                                                                      ShapeCarrier::Carried* carried) const {
        const Quad w = point[3];
        Quad code = Quad{};
#pragma GCC unroll 6
        for (int axis = 0; axis < 3; ++axis) {
            const Quad fromLeast = point[axis] - least[axis] * w;
            const Quad toGreatest = greatest[axis] * w - point[axis];
            // Beyond where the distance is not at least 0, NaN too.
            code = _mm256_or_pd(code, _mm256_andnot_pd(_mm256_cmp_pd(fromLeast, Quad{}, _CMP_GE_OQ), bit[2 * axis]));
            code =
                _mm256_or_pd(code, _mm256_andnot_pd(_mm256_cmp_pd(toGreatest, Quad{}, _CMP_GE_OQ), bit[2 * axis + 1]));
        }
        alignas(32) std::int64_t codes[4];
        _mm256_store_pd(reinterpret_cast<double*>(codes), code);
        // Inside the faces the round surface decides, for the lanes of code 0.
        const int inside = _mm256_movemask_pd(
            _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_castpd_si256(code), _mm256_setzero_si256())));

        // From a lane for each coordinate to a point in each.
        const Quad xy02 = _mm256_unpacklo_pd(point[0], point[1]), xy13 = _mm256_unpackhi_pd(point[0], point[1]);
        const Quad zw02 = _mm256_unpacklo_pd(point[2], point[3]), zw13 = _mm256_unpackhi_pd(point[2], point[3]);
        const Quad points[4] = {_mm256_permute2f128_pd(xy02, zw02, 0x20), _mm256_permute2f128_pd(xy13, zw13, 0x20),
                                _mm256_permute2f128_pd(xy02, zw02, 0x31), _mm256_permute2f128_pd(xy13, zw13, 0x31)};
#pragma GCC unroll 6
        for (std::size_t lane = 0; lane < 4; ++lane) {
            ShapeCarrier::Carried& made = carried[lane];
            __builtin_memcpy(&made.point.x, &points[lane], sizeof points[lane]);
            made.code = static_cast<RegionShape::Outcode>(codes[lane]);
        }
        for (std::size_t lane = 0; inside != 0 && lane < 4; ++lane)
            if ((inside >> lane & 1) != 0) carried[lane].code = shape.Classify(carried[lane].point);
    }

    const RegionShape& shape;
    Quad least[3], greatest[3];
    Quad bit[RegionShape::kFaceCount];
};
#pragma GCC diagnostic pop
#endif

} // namespace

template <class Points>
void ShapeCarrier::CarryAllInPairs(const Points& positions, Carried* carried) const {
    for (std::size_t i = 0; i < positions.Size(); ++i)
        carried[i] = Carry(positions[i]);
}

#if defined(__x86_64__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// Only called where the processor has the lanes, and never inlined into code built otherwise. Each lane does what
// the two-lane `Carry` does for its coordinate.
template <class Points>
__attribute__((target("avx2"), noinline)) void ShapeCarrier::CarryAllInWideLanes(const Points& positions,
                                                                                 Carried* carried) const {
    const Quad row0 = Load(mRows[0].data()), row1 = Load(mRows[1].data());
    const Quad row2 = Load(mRows[2].data()), row3 = Load(mRows[3].data());
    const Quad least = Load(mLeast.data()), greatest = Load(mGreatest.data());

    // Its own copy, which the points written cannot change.
    const Points run = positions;
    for (std::size_t i = 0; i < run.Size(); ++i) {
        const vec3d position = run[i];
        // The fourth coordinate is 1, and a product with 1 is the other factor.
        const Quad point = Splat(position.x) * row0 + Splat(position.y) * row1 + Splat(position.z) * row2 + row3;
        Classify(mShape, least, greatest, point, carried[i]);
    }
}

// The same for the corners of a box, four at a time, whose products with each entry of the matrix are two, made once:
// the corners of the least z and then those of the greatest, the lanes of each in the order of their numbers.
QEL_PICK_ROAD __attribute__((target("avx2"))) void
ShapeCarrier::CarryCornersInWideLanes(const vec3d& least, const vec3d& greatest, Carried* carried) const {
    const Quad row[4] = {Load(mRows[0].data()), Load(mRows[1].data()), Load(mRows[2].data()), Load(mRows[3].data())};
    const Quad x{least.x, greatest.x, least.x, greatest.x}, y{least.y, least.y, greatest.y, greatest.y};
    Quad near[4], far[4];
#pragma GCC unroll 6
    for (int column = 0; column < 4; ++column) {
        // Summed in the order of the product, as for any other point.
        const Quad xy = x * Splat(row[0][column]) + y * Splat(row[1][column]);
        near[column] = xy + Splat(least.z * row[2][column]) + Splat(row[3][column]);
        far[column] = xy + Splat(greatest.z * row[2][column]) + Splat(row[3][column]);
    }
    const FourInLanes lanes(mShape, mLeast, mGreatest);
    lanes.Store(near, carried);
    lanes.Store(far, carried + 4);
}

// Each lane is a point: its coordinates sum the products in the order of the one-point code above, and its distances
// to the faces and its code are made as `Classify` makes them.
__attribute__((target("avx2"), noinline)) void ShapeCarrier::CarryFloatsInWideLanes(const FloatPoints& positions,
                                                                                    Carried* carried) const {
    const std::size_t count = positions.count;
    // Four floats from the start of a point: the fourth belongs to what follows it, but the last point may end the
    // buffer, and is read alone.
    const auto load = [&](std::size_t i) __attribute__((always_inline, target("avx2"))) {
        return _mm_loadu_ps(reinterpret_cast<const float*>(positions.first + i * positions.stride));
    };
    const auto loadLast = [&](std::size_t i) __attribute__((always_inline, target("avx2"))) {
        float last[4] = {};
        std::memcpy(last, positions.first + i * positions.stride, 3 * sizeof(float));
        return _mm_loadu_ps(last);
    };
    const Quad row[4] = {Load(mRows[0].data()), Load(mRows[1].data()), Load(mRows[2].data()), Load(mRows[3].data())};
    // The matrix's entries, each in every lane.
    Quad entry[4][4];
#pragma GCC unroll 6
    for (int r = 0; r < 4; ++r)
#pragma GCC unroll 6
        for (int column = 0; column < 4; ++column)
            entry[r][column] = Splat(row[r][column]);
    const FourInLanes lanes(mShape, mLeast, mGreatest);

    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128 x = load(i), y = load(i + 1), z = load(i + 2), rest = i + 4 < count ? load(i + 3) : loadLast(i + 3);
        _MM_TRANSPOSE4_PS(x, y, z, rest);
        const Quad px = _mm256_cvtps_pd(x), py = _mm256_cvtps_pd(y), pz = _mm256_cvtps_pd(z);
        Quad point[4];
#pragma GCC unroll 6
        for (int column = 0; column < 4; ++column)
            point[column] = px * entry[0][column] + py * entry[1][column] + pz * entry[2][column] + entry[3][column];
        lanes.Store(point, carried + i);
    }
    if (i < count)
        CarryAllInWideLanes(FloatRun{{positions.first + i * positions.stride, positions.stride, count - i}},
                            carried + i);
}
#pragma GCC diagnostic pop
#else
template <class Points>
void ShapeCarrier::CarryAllInWideLanes(const Points& positions, Carried* carried) const {
    CarryAllInPairs(positions, carried);
}
void ShapeCarrier::CarryFloatsInWideLanes(const FloatPoints& positions, Carried* carried) const {
    CarryAllInPairs(FloatRun{positions}, carried);
}
QEL_PICK_ROAD void ShapeCarrier::CarryCornersInWideLanes(const vec3d& least, const vec3d& greatest,
                                                         Carried* carried) const {
    CarryAllInPairs(CornerRun{least, greatest}, carried);
}
#endif

void ShapeCarrier::CarryAll(std::span<const vec3d> positions, Carried* carried) const {
    // A shape that holds nothing classifies every point by itself.
    if (mUsesWideLanes && mShape.form != EForm::Nothing) return CarryAllInWideLanes(DoubleRun{positions}, carried);
    CarryAllInPairs(DoubleRun{positions}, carried);
}

void ShapeCarrier::CarryAll(const FloatPoints& positions, Carried* carried) const {
    if (mUsesWideLanes && mShape.form != EForm::Nothing) return CarryFloatsInWideLanes(positions, carried);
    CarryAllInPairs(FloatRun{positions}, carried);
}

QEL_PICK_ROAD void ShapeCarrier::CarryCorners(const vec3d& least, const vec3d& greatest, Carried* carried) const {
    if (mUsesWideLanes && mShape.form != EForm::Nothing) return CarryCornersInWideLanes(least, greatest, carried);
    CarryAllInPairs(CornerRun{least, greatest}, carried);
}

std::array<Objects::Plane<double>, kFaceCount> RegionShape::Faces(const mat4d& toShape) const {
    std::array<Objects::Plane<double>, kFaceCount> faces;
    for (int face = 0; face < kFaceCount; ++face) {
        const auto term = [&](int row) { return FaceDistance(*this, face, toShape.Row(row)); };
        faces[face] = {term(0), term(1), term(2), term(3)};
    }
    return faces;
}

RegionShape::Outcode RegionShape::Classify(const vec4d& point) const {
    if (form == EForm::Nothing) return kFaceBits;

    const auto beyond = [&](int face) {
        return static_cast<Outcode>(!(FaceDistance(*this, face, point) >= 0) << face);
    };
    const Outcode code = beyond(0) | beyond(1) | beyond(2) | beyond(3) | beyond(4) | beyond(5);

    return code != 0 || IsWithinRadius(*this, LengthSquared(Radial(*this, point))) ? code : kRoundBit;
}

std::optional<Contact> RegionShape::Touch(const vec4d& point) const {
    if (Classify(point) != 0) return std::nullopt;
    return ContactAt(*this, {point, {1, 0, 0}});
}

std::optional<Contact> RegionShape::Touch(const vec4d& a, const vec4d& b) const {
    if (form == EForm::Nothing) return std::nullopt;
    return TouchOutline(*this, Polygon(a, b));
}

std::optional<Contact> RegionShape::Touch(const vec4d& a, const vec4d& b, const vec4d& c) const {
    if (form == EForm::Nothing) return std::nullopt;
    if (const auto contact = TouchInterior(*this, a, b, c)) return contact;
    return TouchOutline(*this, Polygon(a, b, c));
}

QEL_PICK_ROAD std::optional<Contact> RegionShape::TouchInside(const vec4d& a, const vec4d& b, const vec4d& c) const {
    if (form == EForm::Nothing) return std::nullopt;
    return TouchInterior(*this, a, b, c);
}

std::optional<Contact> RegionShape::TouchSides(const vec4d& a, const vec4d& b, const vec4d& c) const {
    if (form == EForm::Nothing) return std::nullopt;
    return TouchOutline(*this, Polygon(a, b, c));
}

} // namespace QEL::Devices
