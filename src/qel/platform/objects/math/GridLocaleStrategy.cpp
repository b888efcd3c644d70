/*
 * Snaps a point to the center of its cubic grid cell and finds or makes the one locale of that
 * cell in a fixed table of hashed linked lists. Lookups take no lock: cells are only ever
 * prepended, by compare-and-swap, and stay until the destructor, so a returned pointer is valid as
 * long as the strategy.
 */
#include <qel/platform/objects/math/GridLocaleStrategy.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <utility>

namespace QEL::Objects {
namespace {

constexpr int kBucketBits = 12;

std::size_t BucketOf(const vec3d& center) {
    constexpr std::uint64_t kGoldenRatio = 0x9E3779B97F4A7C15;
    std::uint64_t hash = 0;
    for (int axis = 0; axis < 3; ++axis) {
        hash ^= std::bit_cast<std::uint64_t>(center[axis]);
        hash = (hash ^ hash >> 32) * kGoldenRatio;
    }
    return hash >> (64 - kBucketBits);
}

} // namespace

struct GridLocaleStrategy::Cell : ALocale {
    using ALocale::ALocale;
    Cell* next = nullptr;
};

GridLocaleStrategy::GridLocaleStrategy(double cellSize) : mCellSize(cellSize), mBuckets(1 << kBucketBits) {}

GridLocaleStrategy::~GridLocaleStrategy() {
    for (Cell* cell : mBuckets)
        while (cell)
            delete std::exchange(cell, cell->next);
}

vec3d GridLocaleStrategy::CellCenter(const vec3d& worldPoint) const {
    // Adding zero turns -0 into +0, which would otherwise hash apart.
    const auto snap = [this](double value) { return std::round(value / mCellSize) * mCellSize + 0.0; };
    const vec3d center(snap(worldPoint.x), snap(worldPoint.y), snap(worldPoint.z));
    // A center that is not finite falls back to the world's origin; a NaN would equal no stored
    // cell, and every call would add another.
    return IsFinite(center) ? center : vec3d();
}

ALocale* GridLocaleStrategy::GetLocale(const vec3d& worldPoint) {
    const vec3d center = CellCenter(worldPoint);
    std::atomic<Cell*>& bucket = mBuckets[BucketOf(center)];

    std::unique_ptr<Cell> fresh;
    Cell* head = bucket.load();
    do {
        // A failed exchange reloads head, so this search repeats and finds a cell that another
        // thread has just added for the same center.
        for (Cell* cell = head; cell; cell = cell->next)
            if (cell->Origin() == center) return cell;

        if (!fresh) fresh = std::make_unique<Cell>(*this, center);
        fresh->next = head;
    } while (!bucket.compare_exchange_weak(head, fresh.get()));
    return fresh.release();
}

} // namespace QEL::Objects
