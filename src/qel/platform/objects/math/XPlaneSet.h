#pragma once

#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/math/Plane.h>

#include <array>
#include <initializer_list>
#include <span>

namespace QEL::Objects {

struct SBox3;

/// Up to eight half-spaces, each of which can be switched off: a view volume, or the clipping planes of a node.
/// What lies at a negative distance from an enabled plane is outside. Any number of threads may read one set.
template <class T>
class XPlaneSet final
    : public Prototype<XPlaneSet<T>, ARefCounted, ByPrecision<T>("XPlaneSet<float>", "XPlaneSet<double>")> {
public:
    static constexpr int kMaxPlanes = 8;

    XPlaneSet() = default;
    /// All enabled; planes beyond the eighth are dropped.
    explicit XPlaneSet(std::span<const Plane<T>> planes);
    XPlaneSet(std::initializer_list<Plane<T>> planes) : XPlaneSet(std::span(planes.begin(), planes.size())) {}

    int Count() const { return mCount; }
    const Plane<T>& operator[](int index) const { return mPlanes[index]; }
    std::span<const Plane<T>> Planes() const { return {mPlanes.data(), std::size_t(mCount)}; }

    /// False when the set is full.
    bool Add(const Plane<T>& plane, bool enabled = true);
    void Set(int index, const Plane<T>& plane);
    void Clear() { mCount = 0; }

    bool IsEnabled(int index) const { return mEnabled[index]; }
    void Enable(int index, bool enabled) { mEnabled[index] = enabled; }
    int EnabledCount() const;

    /// For each plane, the index of the `SBox3` corner that lies farthest inside it.
    const std::array<std::uint8_t, kMaxPlanes>& FarthestCorners() const { return mFarthestCorners; }

    bool Contains(const vec3<T>& point) const;
    /// True when the box is empty or lies wholly outside one enabled plane.
    bool Excludes(const SBox3& box) const;

    /// Narrows [t0, t1] to the part of origin + t * direction that is inside; false when nothing is left.
    bool ClipLine(const vec3d& origin, const vec3d& direction, double& t0, double& t1) const;

private:
    std::array<Plane<T>, kMaxPlanes> mPlanes;
    std::array<std::uint8_t, kMaxPlanes> mFarthestCorners{};
    std::array<bool, kMaxPlanes> mEnabled{};
    int mCount = 0;
};

} // namespace QEL::Objects
