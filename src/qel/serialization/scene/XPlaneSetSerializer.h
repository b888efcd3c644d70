#pragma once

#include <qel/platform/objects/math/XPlaneSet.h>
#include <qel/serialization/Serializer.h>

namespace QEL::Serialization {

/// Whether a vector scaled by `scale`, the reciprocal of its length, is of unit length already, up to the rounding that
/// made it so: a normalised vector's length misses 1 by a few units in the last place at most. Scaling it again would
/// move it by such a unit at every load, and what was saved and loaded again would not draw as it did.
template <class T>
bool IsUnitUpToRounding(T scale) {
    return std::abs(scale - T(1)) <= 4 * std::numeric_limits<T>::epsilon();
}

/// The same plane with a unit normal: the normal scaled by the reciprocal of its length, and the offset taken from the
/// point of the stored plane nearest the origin, as stored planes have always been read. A plane whose normal is of
/// unit length already (`IsUnitUpToRounding`) is taken as stored. None for a normal without length, or values that are
/// not finite.
template <class T>
std::optional<Plane<T>> UnitPlane(const vec4<T>& stored) {
    const vec3<T> point = Plane<T>(stored).GetPointOnPlane();
    const T scale = T(1) / std::sqrt((stored.x * stored.x + stored.y * stored.y) + stored.z * stored.z);
    if (IsUnitUpToRounding(scale) && std::isfinite(stored.w)) return Plane<T>(stored);
    const vec3<T> normal(stored.x * scale, stored.y * scale, stored.z * scale);
    const T d = -((point.x * normal.x + point.y * normal.y) + point.z * normal.z);
    if (!IsFinite(normal) || normal == vec3<T>() || !std::isfinite(d)) return std::nullopt;
    return Plane<T>(normal, d);
}

/// The planes come back with unit normals; one stored without a normal stays the default plane.
template <class T>
class XPlaneSetSerializer : public SerializerOf<XPlaneSetSerializer<T>, XPlaneSet<T>> {
public:
    std::string_view GetDataStoreID() const override { return "primitive"; }
    void Fields(XPlaneSet<T>& planes, Record& record);
};

} // namespace QEL::Serialization
