#pragma once

#include <qel/platform/objects/math/ALocale.h>

#include <atomic>
#include <vector>

namespace QEL::Objects {

/// One locale for each cube of a regular grid, made when first asked for and kept for the strategy's life.
/// Takes no lock, since traversal asks for a locale at every placed node.
class GridLocaleStrategy final : public ALocaleStrategy {
public:
    /// Keeps local coordinates within 2048, where single precision resolves about 1e-4.
    static constexpr double kDefaultCellSize = 4096.0;

    /// Larger cells mean fewer locales, and so fewer spatial trees and batches, at coarser precision.
    explicit GridLocaleStrategy(double cellSize = kDefaultCellSize);
    ~GridLocaleStrategy() override;

    using ALocaleStrategy::GetLocale;
    /// A point that is not finite gets the locale at the world's origin.
    ALocale* GetLocale(const vec3d& worldPoint) override;

private:
    struct Cell;

    vec3d CellCenter(const vec3d& worldPoint) const;

    const double mCellSize;
    /// Hash chains that only ever grow, at their heads.
    std::vector<std::atomic<Cell*>> mBuckets;
};

} // namespace QEL::Objects
