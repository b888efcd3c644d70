#include <qel/platform/devices/picking/RegionShape.h>

#include <algorithm>
#include <array>
#include <concepts>
#include <utility>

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
        const Contact contact = ContactAt(shape, ClosestOnSide(shape, polygon[i], polygon.After(i)));
        if (IsWithinRadius(shape, contact.offset) && (!best || contact.offset < best->offset)) best = contact;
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

std::optional<Contact> TouchInterior(const RegionShape& shape, const vec4d& a, const vec4d& b, const vec4d& c) {
    vec3d weights = CentralWeights(shape, a, b, c);
    weights /= weights.x + weights.y + weights.z;
    if (!(weights.x >= 0 && weights.y >= 0 && weights.z >= 0)) return std::nullopt;

    vec4d point = a * weights.x + b * weights.y + c * weights.z;
    if (shape.form == EForm::Beam) point.x = point.y = 0; // Exactly, so that a beam without width hits too.
    if (shape.Classify(point) != 0) return std::nullopt;

    return ContactAt(shape, {point, weights});
}

} // namespace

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

std::optional<Contact> RegionShape::TouchInside(const vec4d& a, const vec4d& b, const vec4d& c) const {
    if (form == EForm::Nothing) return std::nullopt;
    return TouchInterior(*this, a, b, c);
}

std::optional<Contact> RegionShape::TouchSides(const vec4d& a, const vec4d& b, const vec4d& c) const {
    if (form == EForm::Nothing) return std::nullopt;
    return TouchOutline(*this, Polygon(a, b, c));
}

} // namespace QEL::Devices
