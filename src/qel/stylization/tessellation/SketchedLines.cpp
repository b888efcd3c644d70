// The operations of StylizationEngine that make lines look drawn by hand.

#include <qel/stylization/engine/StylizationEngine.h>
#include <qel/stylization/lines/StylizedLineItem.h>
#include <qel/stylization/tessellation/UniformRandomArray.h>

#include <algorithm>

namespace QEL::Graphics {
namespace {

/// If the segment crosses a depth limit, cuts back the end that lies beyond it. `outward` is the sign of that side.
template <class T>
void CutAtDepth(vec3<T>& a, vec3<T>& b, T limit, T outward) {
    // With limit 1 and `outward` 1, a z of 1.5 is beyond; with limit 0 and `outward` -1, a z of
    // -0.2 is. A point on the limit is not.
    const bool aIsBeyond = (a.z - limit) * outward > 0;
    const bool bIsBeyond = (b.z - limit) * outward > 0;
    // Past this test the two depths differ, so the division below is by a nonzero number.
    if (aIsBeyond == bIsBeyond) return;

    // For depths 0.5 and 1.5 and limit 1 the factor is 0.5: the far end moves to the middle, and
    // its z is set to exactly 1.
    const vec2<T> crossing = Lerp(a.XY(), b.XY(), (limit - a.z) / (b.z - a.z));
    (aIsBeyond ? a : b) = {crossing, limit};
}

/// Moves the ends apart by `overshoot` each, measured in x and y.
template <class T>
void Extend(vec3<T>& a, vec3<T>& b, T overshoot) {
    // The ends must differ in x or y, which the caller's length test ensures. An overshoot of 2
    // turns (0,0)-(10,0) into (-2,0)-(12,0). The depth goes on along the same slope and may leave
    // the range 0 to 1, hence the cuts that follow.
    const vec3<T> step = (b - a) * (overshoot / Distance(a.XY(), b.XY()));
    a -= step;
    b += step;
    CutAtDepth<T>(a, b, 0, -1);
    CutAtDepth<T>(a, b, 1, 1);
}

} // namespace

// Puts `count` copies of the source's lines into one new buffer and shifts each position in x and
// y; depth stays.
template <class T>
AutoPtr<StylizedLineItem<T>> StylizationEngine::GenerateJitterLines(const StylizedLineItem<T>& source, int count,
                                                                    T delta, unsigned seed) {
    if (count < 1) return nullptr;

    const EditableLineBuffer& original = *source.GetEditableLineBuffer();
    const auto lines = Make<EditableLineBuffer>(&original.Format());
    for (int copy = 0; copy < count; ++copy)
        lines->Append(original);
    // The copies bring the source's weights along; all are reset to 1.
    std::ranges::fill(lines->Weights(), 1.0f);

    // The seed runs on through all copies, two numbers for each position, so the copies differ:
    // with 10 positions, the second copy starts at `seed + 20`. A random value of 0.75 and a
    // `delta` of 4 shift by 1.
    for (vec3f& position : lines->Positions()) {
        position.x += (UniformRandom(seed++) - 0.5f) * float(delta);
        position.y += (UniformRandom(seed++) - 0.5f) * float(delta);
    }
    return Make<StylizedLineItem<T>>(source, lines);
}

// Rebuilds the lines segment by segment, each with its own two vertices, so that one can be
// lengthened without moving its neighbours.
template <class T>
AutoPtr<StylizedLineItem<T>> StylizationEngine::GenerateLineExtensions(const StylizedLineItem<T>& source,
                                                                       const std::array<T, 2>& extensions,
                                                                       T minLength) {
    const EditableLineBuffer& original = *source.GetEditableLineBuffer();
    const VertexField* position = original.Format().FindField(EVertexFieldUsage::Position);
    if (!position) return source.Clone();

    const auto lines = Make<EditableLineBuffer>(&original.Format());
    // Both vertices lie in one block, as `AddLineSegment` receives them together; `start` and
    // `end` point into it, so it must not be resized.
    std::vector<std::byte> records(2 * original.RecordSize());
    const std::span<std::byte> start = std::span(records).first(original.RecordSize());
    const std::span<std::byte> end = std::span(records).last(original.RecordSize());
    // Overwrites just the position; the record's other fields keep what `GetVertex` read.
    const auto store = [&](std::span<std::byte> record, const vec3<T>& point) {
        StoreField(record.data() + position->ByteOffset(), position->mType, vec3f(point));
    };

    // Counts only the lengthened segments, so a short one uses up no random number.
    unsigned drawn = 0;
    for (const LineSegmentDesc segment : original.GetLineSegmentIterator()) {
        original.GetVertex(segment.start, start);
        original.GetVertex(segment.end, end);

        vec3<T> a(original.Position(segment.start));
        vec3<T> b(original.Position(segment.end));
        // Strictly greater, so even a `minLength` of 0 keeps segments without length away from the
        // division in `Extend`.
        if (DistanceSquared(a.XY(), b.XY()) > minLength * minLength) {
            // Extensions of 2 and 6 with a random value of 0.25 give an overshoot of 3, used at
            // both ends.
            Extend(a, b, extensions[0] + (extensions[1] - extensions[0]) * UniformRandom(drawn++));
            store(start, a);
            store(end, b);
        }
        lines->AddLineSegment(records, segment.source);
    }
    return Make<StylizedLineItem<T>>(source, lines);
}

template AutoPtr<StylizedLineItem<float>> StylizationEngine::GenerateJitterLines(const StylizedLineItem<float>&, int,
                                                                                 float, unsigned);
template AutoPtr<StylizedLineItem<double>> StylizationEngine::GenerateJitterLines(const StylizedLineItem<double>&, int,
                                                                                  double, unsigned);
template AutoPtr<StylizedLineItem<float>> StylizationEngine::GenerateLineExtensions(const StylizedLineItem<float>&,
                                                                                    const std::array<float, 2>&, float);
template AutoPtr<StylizedLineItem<double>>
StylizationEngine::GenerateLineExtensions(const StylizedLineItem<double>&, const std::array<double, 2>&, double);

} // namespace QEL::Graphics
