#pragma once

#include <qel/hiddenline/raster/ScanConverters.h>
#include <qel/hiddenline/raster/TriangleAlgorithm.h>

#include <span>

namespace QEL::Graphics {

/// A depth buffer on the CPU, into which meshes are written, or against which they are counted or tested. A sample
/// passes when it is no farther than the stored depth; a back face loses a tie against a front face. For one thread.
class MeshDepthMap {
public:
    static constexpr float kFarDepth = 1;

    struct FragmentCount {
        int frontPassed = 0;
        int backPassed = 0;
        int total = 0;
    };

    struct SampleTriInfo {
        const Devices::SimpleMesh* mesh = nullptr;
        /// The change of depth from one pixel to the next, roughly.
        float slope = 0;
        int triangle = 0;
    };

    using DepthCallback = std::function<void(int x, int y, float depth, const SampleTriInfo&)>;

    /// Starts at `kFarDepth`, and not writing.
    MeshDepthMap(int width, int height);
    MeshDepthMap(const MeshDepthMap&) = delete;
    MeshDepthMap& operator=(const MeshDepthMap&) = delete;

    /// Device z, row after row from the bottom of the view.
    std::span<float> Depths() { return mDepths; }
    std::span<const float> Depths() const { return mDepths; }
    /// For its settings of facing and culling.
    TriangleAlgorithm& Walker() { return mWalker; }

    bool isWriting() const { return mIsWriting; }
    void setWriting(bool writing) { mIsWriting = writing; }
    /// A written sample that equals the stored depth moves that one step nearer, and does not count as passed.
    void setUnique(bool unique) { mIsUnique = unique; }
    /// Written samples are moved away by `factor` times their triangle's slope.
    void setPolygonOffset(bool on, float factor = 1) { mOffsetFactor = on ? factor : 0; }
    /// Sees every sample while writing, passing or not, before it is stored.
    void setDepthCB(DepthCallback callback) { mCallback = std::move(callback); }

    /// Whether some sample passed. When not writing it fills `count`, or without one ends at the first that passes.
    bool rasterize(const mat4f& toClipSpace, const Devices::SimpleMesh& mesh, FragmentCount* count = nullptr);

private:
    bool processClippedTriangle(const HLR::HPoint& a, const HLR::HPoint& b, const HLR::HPoint& c);
    void writeSample(int x, int y, float depth);
    void testSample(int x, int y, float depth);
    float BiasedByFacing(float depth) const;
    float& At(int x, int y) { return mDepths[std::size_t(y) * mWidth + x]; }

    int mWidth;
    std::vector<float> mDepths;
    TriangleAlgorithm mWalker;
    MeshScanConverter mScanner;
    DepthCallback mCallback;
    SampleTriInfo mTriangle;
    FragmentCount* mCount = nullptr;
    float mOffsetFactor = 0;
    bool mIsWriting = false;
    bool mIsUnique = false;
    bool mAnyPassed = false;
};

} // namespace QEL::Graphics
