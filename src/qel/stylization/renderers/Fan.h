#pragma once

#include <qel/stylization/renderers/GeometryRenderer.h>

#include <array>

namespace QEL::Graphics {

/// To the right and to the left of an offset, when y is up.
constexpr vec2d RightOf(const vec2d& offset) {
    return -Perpendicular(offset);
}
constexpr vec2d LeftOf(const vec2d& offset) {
    return Perpendicular(offset);
}

/// The vertices of a cap, a join or a dot, given as offsets from the point that it is built around.
class Fan {
public:
    /// The most steps of one arc.
    static constexpr int kMaxSteps = 36;

    explicit Fan(const vec3d& point, std::initializer_list<vec2d> offsets = {}) : mPoint(point) {
        for (const vec2d& offset : offsets)
            Add(offset);
    }

    void Add(const vec2d& offset) { mPositions[mCount++] = vec3f(mPoint + vec3d(offset, 0)); }

    /// The points at 1 to `count` steps, in radians, on the way from one offset to a perpendicular one and beyond.
    void AddArc(const vec2d& from, const vec2d& towards, double step, int count) {
        for (int i = 1; i <= count; ++i)
            Add(from * std::cos(i * step) + towards * std::sin(i * step));
    }

    std::span<const vec3f> Positions() const { return std::span(mPositions).first(mCount); }

    void Draw(const GeometryRenderer& renderer, const LinePen& pen, bool flip = false) const {
        renderer.DrawPolygon(pen, Positions(), {}, {}, false, flip);
    }

private:
    vec3d mPoint;
    /// An arc, with the centre and both ends.
    std::array<vec3f, kMaxSteps + 3> mPositions;
    int mCount = 0;
};

} // namespace QEL::Graphics
