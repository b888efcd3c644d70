// What the cells of the LOD-consolidated world and of the instancing world have in common: one node draws all the
// members of a cell, and keeps what it has made of them level by level.
#pragma once

#include <qel/toolkit/cells/BSPCell.h>
#include <qel/toolkit/nodes/ARenderNode.h>

#include <array>

namespace QEL::Graphics {

/// A level's bit in a set of levels; none for a level out of range.
constexpr std::uint32_t LevelBit(int level) {
    return level >= 0 && level < kLODCount ? 1u << level : 0;
}

/// The nearest level in the set, the finer of two; -1 for none. The finest level is found only by asking for it.
constexpr int ClosestLevel(std::uint32_t levels, int level) {
    if (levels & LevelBit(level)) return level;

    for (int distance = 1; distance < kLODCount; ++distance) {
        if (level + distance < kFinestLOD && (levels & LevelBit(level + distance))) return level + distance;
        if (levels & LevelBit(level - distance)) return level - distance;
    }
    return -1;
}

/// Yields the node that draws a cell's members, then the far child, then the near one.
class LODCellIterator final : public IWorldIterator {
public:
    LODCellIterator(const BSPCell& cell, ARenderNode* node) : mCell(cell), mNodes{node} {}

    void MoveFirst(const vec3f& eye) override {
        const auto [far, near] = mCell.ChildrenFarToNear(eye);
        mNodes[1] = far;
        mNodes[2] = near;
        mNext = 0;
    }

    ISpatialNode* MoveNext() override { return mNext < mNodes.size() ? mNodes[mNext++] : nullptr; }

private:
    const BSPCell& mCell;
    std::array<ISpatialNode*, 3> mNodes;
    std::size_t mNext = 0;
};

} // namespace QEL::Graphics
