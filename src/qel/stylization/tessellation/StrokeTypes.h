#pragma once

// What the textured strokes of StylizationEngine are made from. Lengths and directions are taken in x and y only.

#include <qel/platform/objects/math/Matrix.h>
#include <qel/platform/objects/models/APrimitive.h>

#include <limits>

namespace QEL::Devices {
class IndexBufferBuilder;
class VertexBufferBuilder;
} // namespace QEL::Devices

namespace QEL::Graphics {

/// Directions that differ by less than this, in radians, make no turn.
inline constexpr float kStraightTurn = 1e-6f;

template <class T>
struct StrokeSegment {
    vec2<T> from;
    vec2<T> to;
    T length = 0;
    vec2<T> direction;
    vec2<T> nextDirection; ///< The last segment's own.
    float uFrom = 0;
    float uTo = 1;
    /// Of the next segment, which may be too short for the inner edges of a joint to meet on it.
    T nextLength = std::numeric_limits<T>::infinity();

    /// Positive to the left, when y is up.
    T Turn() const { return Cross(direction, nextDirection); }
    bool EndsStraight() const { return std::abs(Turn()) < T(kStraightTurn); }

    /// Where the line through `here` along this segment meets that through `next` along the next one.
    vec2<T> Meeting(const vec2<T>& here, const vec2<T>& next) const {
        return here + direction * (Cross(next - here, nextDirection) / Turn());
    }
};

template <class T>
struct TrimmedPolyline {
    ListOfPoints3D<T> points;
    /// For each segment: the length from the first point to its end, and its unit direction.
    std::vector<T> lengths;
    std::vector<vec2<T>> directions;

    int SegmentCount() const { return int(lengths.size()); }

    StrokeSegment<T> Segment(int index) const {
        const T before = index > 0 ? lengths[index - 1] : 0;
        const bool isLast = index + 1 == SegmentCount();
        return {.from = points[index].XY(),
                .to = points[index + 1].XY(),
                .length = lengths[index] - before,
                .direction = directions[index],
                .nextDirection = directions[isLast ? index : index + 1],
                .uFrom = float(before / lengths.back()),
                .uTo = isLast ? 1.0f : float(lengths[index] / lengths.back()),
                .nextLength = isLast ? lengths[index] - before : lengths[index + 1] - lengths[index]};
    }
};

/// A sausage in the making.
template <class T>
struct Sausage {
    Devices::VertexBufferBuilder& vertices;
    Devices::IndexBufferBuilder& indices;
    float width = 1;
    /// Without it, triangles run clockwise when y is up.
    bool flip = false;
    const mat3<T>* uvMatrix = nullptr;
    T depth = T(0.001);

    /// Half the angle of the last joint: positive for a turn to the right, 0 for none.
    T halfTurn = 0;
    /// Where the inner edges of that turn meet.
    vec2<T> innerPoint{};
};

} // namespace QEL::Graphics
