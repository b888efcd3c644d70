#pragma once

#include <qel/platform/objects/math/Matrix.h>

#include <array>
#include <limits>

namespace QEL::Objects {

/// An axis-aligned box in double precision, empty by default. Its faces belong to it.
struct SBox3 {
    /// Where the argument of CompareBox lies.
    enum EComparison { Encloses = -1, Overlaps = 0, Disjoint = 1 };

    static constexpr double kInfinity = std::numeric_limits<double>::infinity();
    static constexpr vec3d mInfinity{kInfinity, kInfinity, kInfinity};
    static constexpr double kRadiusNotComputed = -1.0;
    static constexpr int kCornerCount = 8;

    vec3d mMin = mInfinity;
    vec3d mMax = -mInfinity;
    /// Of the sphere about the centre; negative until ValidateSphere. Every changing operation below resets it.
    double mRadius = kRadiusNotComputed;

    constexpr SBox3() = default;
    constexpr SBox3(const vec3d& min, const vec3d& max) : mMin(min), mMax(max) {}

    constexpr bool IsEmpty() const { return !(mMin.x <= mMax.x); }
    constexpr bool operator==(const SBox3& other) const { return mMin == other.mMin && mMax == other.mMax; }

    /// Bits 0, 1 and 2 of the index choose the maximum in x, y and z, so corner 7 - i lies opposite corner i.
    constexpr vec3d operator[](int corner) const {
        return {corner & 1 ? mMax.x : mMin.x, corner & 2 ? mMax.y : mMin.y, corner & 4 ? mMax.z : mMin.z};
    }

    /// Centre, size, lengths and radius are zero for an empty box.
    constexpr vec3d Center() const { return IsEmpty() ? vec3d() : (mMin + mMax) * 0.5; }
    constexpr vec3d Size() const { return IsEmpty() ? vec3d() : mMax - mMin; }
    constexpr double LengthByAxis(int axis) const { return Size()[axis]; }
    double Radius() const { return mRadius < 0 ? Length(Size()) * 0.5 : mRadius; }
    void ValidateSphere() { mRadius = Length(Size()) * 0.5; }

    /// The three axes from the shortest to the longest.
    std::array<int, 3> AxisByLength() const;

    void IncludePoint(const vec3d& point) { IncludeBox({point, point}); }
    void IncludePoint(const vec3f& point) { IncludePoint(vec3d(point)); }
    /// Grows to hold `other`; an empty box adds nothing, and a box whose x is not a number is empty. A face of y or z
    /// of either box that is not a number leaves that face of the sum not a number, so that a sum holding such a box is
    /// known by it as the box itself is (a world keeps either beside its tree).
    void IncludeBox(const SBox3& other);

    /// These four leave an empty box empty.
    void Translate(const vec3d& offset) { *this = {mMin + offset, mMax + offset}; }
    /// Sweeps the box along the vector: a positive component moves the maximum, a negative one the minimum.
    void Enlarge(const vec3d& sweep) { *this = {mMin + Min(sweep, vec3d()), mMax + Max(sweep, vec3d())}; }
    /// Moves all six faces outward.
    void Inflate(double margin) { *this = {mMin - vec3d(1, 1, 1) * margin, mMax + vec3d(1, 1, 1) * margin}; }
    /// Becomes the box of its own transformed corners, computed in double precision.
    template <class T>
    void TransformAndRebox(const mat4<T>& matrix);

    template <class T>
    [[nodiscard]] SBox3 Transformed(const mat4<T>& matrix) const {
        SBox3 result = *this;
        result.TransformAndRebox(matrix);
        return result;
    }

    constexpr bool Contains(const vec3d& p) const { return Intersects({p, p}); }
    /// Every box contains an empty one.
    constexpr bool Contains(const SBox3& other) const {
        return other.IsEmpty() || (Contains(other.mMin) && Contains(other.mMax));
    }
    /// Boxes that touch intersect; an empty box intersects nothing.
    constexpr bool Intersects(const SBox3& o) const {
        return mMin.x <= o.mMax.x && o.mMin.x <= mMax.x && mMin.y <= o.mMax.y && o.mMin.y <= mMax.y &&
               mMin.z <= o.mMax.z && o.mMin.z <= mMax.z && !IsEmpty() && !o.IsEmpty();
    }
    constexpr EComparison CompareBox(const SBox3& other) const {
        return Contains(other) ? Encloses : Intersects(other) ? Overlaps : Disjoint;
    }

    /// The point of a non-empty box that is nearest to p: p itself when inside.
    constexpr vec3d ClosestPoint(const vec3d& p) const { return Min(Max(p, mMin), mMax); }

    /// Narrows [t0, t1] to the part of origin + t * direction inside the box; false when nothing is left.
    bool ClipLine(const vec3d& origin, const vec3d& direction, double& t0, double& t1) const;
};

} // namespace QEL::Objects
