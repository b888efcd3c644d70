#pragma once

#include <qel/platform/objects/math/Vector.h>

namespace QEL::Objects {

/// An axis-aligned rectangle in single precision, empty by default: a text extent, or a region of a target.
struct _Box2 {
    static constexpr float kEmptyBound = 2.0e30f;

    vec2f mMin{kEmptyBound, kEmptyBound};
    vec2f mMax{-kEmptyBound, -kEmptyBound};

    constexpr _Box2() = default;
    constexpr _Box2(const vec2f& min, const vec2f& max) : mMin(min), mMax(max) {}
    constexpr _Box2(float minX, float minY, float maxX, float maxY) : mMin(minX, minY), mMax(maxX, maxY) {}

    constexpr bool IsEmpty() const { return !(mMin.x <= mMax.x && mMin.y <= mMax.y); }
    constexpr bool operator==(const _Box2&) const = default;

    /// Maximum less minimum: negative for an empty box.
    constexpr vec2f Size() const { return mMax - mMin; }
    constexpr float Width() const { return mMax.x - mMin.x; }
    constexpr float Height() const { return mMax.y - mMin.y; }
    constexpr vec2f Center() const { return (mMin + mMax) * 0.5f; }

    constexpr void IncludePoint(const vec2f& point) { IncludeBox({point, point}); }
    constexpr void IncludeBox(const _Box2& other) { *this = {Min(mMin, other.mMin), Max(mMax, other.mMax)}; }
    constexpr void Translate(const vec2f& offset) { *this = {mMin + offset, mMax + offset}; }

    /// The common part, which may be empty.
    constexpr _Box2 Intersection(const _Box2& other) const { return {Max(mMin, other.mMin), Min(mMax, other.mMax)}; }
    constexpr bool Intersects(const _Box2& other) const { return !Intersection(other).IsEmpty(); }
    constexpr bool Contains(const vec2f& p) const {
        return mMin.x <= p.x && p.x <= mMax.x && mMin.y <= p.y && p.y <= mMax.y;
    }
};

} // namespace QEL::Objects
