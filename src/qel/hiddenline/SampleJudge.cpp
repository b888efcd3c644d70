#include <qel/hiddenline/SampleJudge.h>

#include <qel/hiddenline/raster/Mathematics.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace QEL::Graphics {

namespace {

constexpr int kNoObject = DepthLayers::kNoObject;

// How far a line may lie behind its own surface, in units of eye space.
constexpr double kSlackBehindOnlySurface = 1.0;
constexpr double kSlackBeforeOtherObject = 0.1;
constexpr double kSlackOtherwise = 0.01;

} // namespace

bool SampleJudge::IsVisible(const vec2i& at, double distance) const {
    return mRange.toWorld(mLayers.Depth(0, mLayers.PixelAt(at.x, at.y))) >= distance || onItself(at, distance);
}

bool SampleJudge::onItself(const vec2i& at, double distance) const {
    if (mLine.objectID == kNoObject) return false;

    const Surface nearest = SurfaceAt(0, mLayers.PixelAt(at.x, at.y));
    if (nearest.objectID == kNoObject) return false;
    if (onEdge(at, mLine.isEdge ? 2 : 1)) return true;

    const Surfaces surfaces = SurfacesAround(at, distance);
    if (surfaces[0].objectID != mLine.objectID) return false;
    if (surfaces[1].objectID == kNoObject) return IsOnOnlySurface(surfaces[0], nearest, distance);
    return IsOnFrontSurface(at, surfaces, distance);
}

bool SampleJudge::IsBeforeNearestWhereItPasses(const vec2i& at, double t, double distance) const {
    const std::ptrdiff_t center = mLayers.PixelAt(at.x, at.y);
    if (!mLayers.isValid(center)) return false;
    const int nearestID = mLayers.ObjectID(0, center);
    if (nearestID == kNoObject) return false;

    // In pixels from the centre, where the line passes; the depths are sampled at the centres, and a plane's device
    // depth changes linearly across the view.
    const vec2d size(mLayers.Size());
    const HLR::Point passes = mLine.inUnitSpace.At(t);
    const vec2d offset(passes.x * size.x - (at.x + 0.5), passes.y * size.y - (at.y + 0.5));
    const double depth = mLayers.Depth(0, center);
    const double carried = depth + NearestSlope(at, {1, 0}, nearestID, depth) * offset.x +
                           NearestSlope(at, {0, 1}, nearestID, depth) * offset.y;
    return mRange.toWorld(carried) >= distance;
}

double SampleJudge::NearestSlope(const vec2i& at, const vec2i& step, int objectID, double depth) const {
    std::optional<double> gentlest;
    for (const int side : {-1, 1}) {
        const vec2i neighbour = at + step * side;
        if (neighbour.x < 0 || neighbour.y < 0 || neighbour.x >= mLayers.Size().x || neighbour.y >= mLayers.Size().y)
            continue;
        const std::ptrdiff_t pixel = mLayers.PixelAt(neighbour.x, neighbour.y);
        if (mLayers.ObjectID(0, pixel) != objectID) continue;
        // Where the depths jump, at a fold of the object or its outline over itself, the gentler side holds.
        const double slope = (mLayers.Depth(0, pixel) - depth) * side;
        if (!gentlest || std::abs(slope) < std::abs(*gentlest)) gentlest = slope;
    }
    return gentlest.value_or(0.0);
}

SampleJudge::Surface SampleJudge::SurfaceAt(int layer, std::ptrdiff_t pixel) const {
    return {mLayers.ObjectID(layer, pixel), mRange.toWorld(mLayers.Depth(layer, pixel))};
}

/// Those of the pixel, with one replaced by the surface of the line's object that comes nearest to the sample within
/// 3 x 3 pixels. At equal distance the deeper layer wins.
SampleJudge::Surfaces SampleJudge::SurfacesAround(const vec2i& at, double distance) const {
    const std::ptrdiff_t center = mLayers.PixelAt(at.x, at.y);
    std::array<std::ptrdiff_t, 9> around{};
    std::size_t count = 0;
    for (int y = at.y - 1; y <= at.y + 1; ++y) {
        for (int x = at.x - 1; x <= at.x + 1; ++x) {
            const std::ptrdiff_t pixel = mLayers.PixelAt(x, y);
            if (mLayers.isValid(pixel)) around[count++] = pixel;
        }
    }

    // Each pixel's layers are read once.
    std::array<DepthLayers::Stack, 9> stacks;
    for (std::size_t index = 0; index < count; ++index)
        stacks[index] = mLayers.StackAt(around[index]);
    const DepthLayers::Stack own = mLayers.StackAt(center);
    Surfaces surfaces;
    for (int layer = 0; layer < DepthLayers::kLayerCount; ++layer)
        surfaces[layer] = {own.ids[layer], mRange.toWorld(own.depths[layer])};

    int bestLayer = 0;
    Surface best = surfaces[0];
    double bestGap = std::numeric_limits<float>::max();
    for (int layer = DepthLayers::kLayerCount - 1; layer >= 0; --layer) {
        for (std::size_t index = 0; index < count; ++index) {
            if (stacks[index].ids[layer] != mLine.objectID) continue;

            const double surfaceDistance = mRange.toWorld(stacks[index].depths[layer]);
            const double gap = std::abs(distance - surfaceDistance);
            if (gap >= bestGap) continue;
            bestGap = gap;
            bestLayer = layer;
            best = {mLine.objectID, surfaceDistance};
        }
    }
    surfaces[bestLayer] = best;
    return surfaces;
}

bool SampleJudge::IsOnOnlySurface(const Surface& own, const Surface& nearest, double distance) const {
    if (mLine.isEdge) return true;

    const bool isCoveredByOther = nearest.objectID != mLine.objectID && own.distance > nearest.distance &&
                                  std::abs(distance - nearest.distance) > std::abs(distance - own.distance);
    return !isCoveredByOther && own.distance + kSlackBehindOnlySurface >= distance;
}

/// The first of two or three surfaces is of the line's object.
bool SampleJudge::IsOnFrontSurface(const vec2i& at, const Surfaces& surfaces, double distance) const {
    const auto& [first, second, third] = surfaces;
    const double behindFirst = distance - first.distance;
    const double beforeSecond = second.distance - distance;
    const double gap = std::abs(behindFirst);
    const bool isNearerThanThird = std::abs(distance - third.distance) >= gap;
    const bool hasThird = third.objectID != kNoObject;
    // Behind all three, the sample lies on a surface that the layers could not keep, such as where copies of a face
    // fill them. Which of those it lies nearest says nothing then.
    if (hasThird && behindFirst > 0 && beforeSecond < 0 && third.distance < distance) return false;
    if (std::abs(beforeSecond) >= gap && isNearerThanThird) return true;

    const bool isBetween = behindFirst > 0 && beforeSecond > 0;
    if (second.objectID != mLine.objectID) {
        if (hasThird) return isNearerThanThird;
        return beforeSecond > 0 && gap < (isBetween ? kSlackBeforeOtherObject : kSlackOtherwise);
    }

    if (!mLine.isEdge) return false;
    // Between two of its object's surfaces, where the nearer one passes behind it within a pixel: that is a face at a
    // slant that the line bounds, found in front only because the line is sampled a pixel or so away from it.
    if (isBetween && (beforeSecond > behindFirst || IsOwnNearestBehind(at, distance))) return true;
    // Along its object's outline the line lies on one of the object's surfaces found. Where another object's surface
    // lies nearer to it than both, those are rather faces in front of it, such as two that cross there.
    const bool isNearerOwnThanThird = third.objectID == mLine.objectID ||
                                      std::abs(distance - third.distance) >= std::min(gap, std::abs(beforeSecond));
    return hasThird && isNearerOwnThanThird && onObjOutline(at);
}

/// Whether the line runs along the background.
bool SampleJudge::onEdge(const vec2i& at, int radius) const {
    return AnyBesideLine(at, radius, [](int id) { return id == kNoObject; });
}

/// Whether the line runs along the outline of its own object.
bool SampleJudge::onObjOutline(const vec2i& at) const {
    const int nearestID = mLayers.ObjectID(0, mLayers.PixelAt(at.x, at.y));
    return AnyBesideLine(at, 1, [&](int id) { return id == mLine.objectID; }) &&
           AnyBesideLine(at, 1, [&](int id) { return id != nearestID; });
}

/// Whether the nearest surface of a pixel within 3 x 3 is of the line's object, and no nearer than the sample.
bool SampleJudge::IsOwnNearestBehind(const vec2i& at, double distance) const {
    for (int y = at.y - 1; y <= at.y + 1; ++y) {
        for (int x = at.x - 1; x <= at.x + 1; ++x) {
            const std::ptrdiff_t pixel = mLayers.PixelAt(x, y);
            if (mLayers.isValid(pixel) && mLayers.ObjectID(0, pixel) == mLine.objectID &&
                mRange.toWorld(mLayers.Depth(0, pixel)) >= distance)
                return true;
        }
    }
    return false;
}

/// Asks about the nearest object of each pixel in a window, but for those beyond the segment's ends. At the left and
/// right borders the window continues on the adjacent row.
template <class Predicate>
bool SampleJudge::AnyBesideLine(const vec2i& at, int radius, const Predicate& acceptsID) const {
    const vec2d size(mLayers.Size());
    const auto isBeside = [&](int x, int y) {
        const double t = Mathematics::projectParam({vec2d(x + 0.5, y + 0.5) / size, 0}, mLine.inUnitSpace);
        return t >= 0 && t <= 1;
    };
    if (at.x >= radius && at.y >= radius && at.x + radius < mLayers.Size().x && at.y + radius < mLayers.Size().y) {
        // Within the view, row by row through the tiles.
        for (int y = at.y - radius; y <= at.y + radius; ++y) {
            const bool found = mLayers.AnyNearestInRow(at.x - radius, at.x + radius, y,
                                                       [&](int x, int id) { return acceptsID(id) && isBeside(x, y); });
            if (found) return true;
        }
        return false;
    }
    for (int y = at.y - radius; y <= at.y + radius; ++y) {
        for (int x = at.x - radius; x <= at.x + radius; ++x) {
            const std::ptrdiff_t pixel = mLayers.PixelAt(x, y);
            if (mLayers.isValid(pixel) && acceptsID(mLayers.ObjectID(0, pixel)) && isBeside(x, y)) return true;
        }
    }
    return false;
}

} // namespace QEL::Graphics
