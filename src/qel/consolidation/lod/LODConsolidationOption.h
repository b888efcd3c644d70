#pragma once

namespace QEL::Graphics {

/// The limits and switches of every `LODConsolidatedWorld`. Each is read when it is needed, without a lock, so the host
/// changes them between frames.
struct LODConsolidationOption {
    /// The toolkit's start-up makes it, with the defaults, and its shut-down destroys it. Neither is thread-safe.
    static LODConsolidationOption& Instance();
    static void Destroy();

    /// An item with more primitives is drawn as it is.
    int mMaxSourcePrimitives = 15424;
    /// Of one merged mesh. So many separate triangles can still be indexed with 16 bits.
    int mMaxNodePrimitives = 65535 / 3;
    /// A cell holds about one such part of the world's nodes before it splits.
    int mCellCapacityDivisor = 100;
    /// From this raw level of detail on, a cell draws its members one by one.
    int mRawLODThreshold = 15;
    /// Between two merges in one cell.
    int mMinFramesBetweenRuns = 1;
    /// Merges run beside the frames, which meanwhile draw the members.
    bool mBackgroundTask = false;
    /// The device's copy of a source geometry is freed once it has been merged.
    bool mPageOutSources = true;
};

} // namespace QEL::Graphics
