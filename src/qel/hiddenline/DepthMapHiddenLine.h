#pragma once

#include <qel/hiddenline/HLRControlParameter.h>
#include <qel/hiddenline/SampleJudge.h>
#include <qel/hiddenline/SegmentPieces.h>
#include <qel/platform/objects/math/ALocale.h>
#include <qel/platform/objects/threads/Parallel.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace QEL::Graphics {

/// Finds the visible parts of lines in one view. First it takes all the faces, then perhaps the lines that are to hide
/// others, and then it classifies lines, each segment on its own. For one thread; it spreads its own work over others.
///
/// Lines count as their own object's the surfaces that came with the same id; the id 0 matches none.
class DepthMapHiddenLine {
public:
    /// The two ends of a visible piece, in device coordinates.
    using PieceCallback = FunctionRef<void(const HLR::Point& start, const HLR::Point& end)>;

    /// `viewport` and the settings' size must be positive. The layers lie in `room`, as `DepthLayers` has it.
    /// `viewProjection` takes the coordinates of `viewLocale`, and so do the placements of the meshes given.
    DepthMapHiddenLine(const vec2i& viewport, const mat4f& viewProjection, const DepthRange& range,
                       const HLRControlParameter& settings, Objects::SparseArena* room = nullptr,
                       const Objects::ALocale* viewLocale = nullptr);
    ~DepthMapHiddenLine();
    DepthMapHiddenLine(const DepthMapHiddenLine&) = delete;
    DepthMapHiddenLine& operator=(const DepthMapHiddenLine&) = delete;

    /// The viewport's shape, with the longer side as long as the settings ask.
    const vec2i& Size() const { return mLayers.Size(); }

    /// Whether the lines to come were extracted from faces.
    void LinesAreEdges(bool areEdges) { mLinesAreEdges = areEdges; }
    /// Whether the lines to come are written into the depth map, rather than classified.
    void WritesLines(bool writes) { mWritesLines = writes; }

    /// What `planes`, in world coordinates, cut away is neither a face nor a line here, as in a draw.
    void rasterizeTriangles(int objectID, const Devices::SimpleMesh& mesh, const mat4f& placement,
                            const Objects::XPlaneSet<float>* planes = nullptr);
    /// Of faces, so far.
    int MeshCount() const { return mMeshCount; }
    /// Starts scanning the faces given so far, on other threads, rather than when they are first needed. Lines to be
    /// written are taken meanwhile.
    void ScanFaces() { mLayers.ResolveMeanwhile(); }
    /// False for a mesh that has no segments.
    bool rasterizeLines(int objectID, const Devices::SimpleMesh& mesh, const mat4f& placement, PieceCallback onVisible,
                        const Objects::XPlaneSet<float>* planes = nullptr);

private:
    struct FragInfo {
        vec2i pixel;
        double t;
    };

    /// What the verdict on a segment's samples depends on, beside the layers.
    struct Line {
        bool operator==(const Line&) const = default;

        HLR::ParamLine segment;
        double tolerance;
        int objectID;
        bool isEdge;
    };

    /// The room that classifying a segment takes, one for each thread.
    struct Scratch {
        std::vector<FragInfo> samples;
        SegmentPieces pieces;
    };
    /// The visible pieces of consecutive written segments, one after another.
    struct Verdicts {
        std::vector<HLR::ParamLine> pieces;
        /// For each segment, where its pieces begin and end.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> piecesOf;
    };

    HLR::ClipPlanes InClipSpace(const Objects::XPlaneSet<float>* planes) const;

    /// Leaves in `samples` those of a segment in device coordinates, in order from its start.
    void Scan(const HLR::ParamLine& segment, std::vector<FragInfo>& samples) const;
    /// Writes the lines that wait, on several threads.
    void WritePending();
    /// Classifies the segments of one line item, on several threads when they are long enough, and reports the visible
    /// pieces in order.
    void ClassifyAll(int objectID, double tolerance, PieceCallback onVisible);
    void Classify(const Line& line, Scratch& scratch, PieceCallback onVisible) const;

    /// The lines that were written are mostly those that are classified next, in the same order. Once the layers are
    /// complete, they are all classified, on other threads in order, and a line item whose segments come as written
    /// takes those verdicts, waiting for them or finding them itself. They are the same as its own would be: nothing
    /// else goes into them.
    void ClassifyWrittenAhead();
    /// Reports the verdicts found ahead for the segments of a line item, if they are those written next.
    bool ReportAhead(int objectID, bool isEdge, double tolerance, PieceCallback onVisible);
    /// False when the chunk failed.
    bool AwaitChunk(std::size_t chunk);
    /// Classifies the chunk, unless another thread has taken it.
    void TakeChunk(std::size_t chunk);
    void ClassifyChunk(std::size_t chunk, Verdicts& verdicts) const;
    /// The layers change: the verdicts found ahead may no longer hold.
    void ForgetAhead();

    DepthLayers mLayers;
    LineScanConverter mScanner;
    mat4f mViewProjection;
    /// What takes world coordinates, as planes have them, into those of the view's locale.
    vec3d mFromWorld;
    DepthRange mRange;
    float mToleranceFactor;
    int mHysteresis;
    bool mLinesAreEdges = false;
    bool mWritesLines = false;
    int mMeshCount = 0;

    // Kept for their room.
    std::vector<HLR::Vertex> mVertices;
    std::vector<HLR::ParamLine> mSegments;
    Scratch mScratch;

    /// In the order written since the layers last changed otherwise. They go into the layers, in this order, when the
    /// layers are next needed.
    std::vector<Line> mWritten;
    std::size_t mWrittenUpTo = 0;
    bool mIsAheadDone = false;

    struct Chunk {
        enum EState { kWaiting, kTaken, kDone, kFailed };

        std::atomic<int> state = kWaiting;
        /// By the thread that took it.
        Verdicts found;
        /// By the caller, who did not wait any longer for the thread that took it.
        Verdicts own;
        bool isOwn = false;
    };
    static constexpr std::size_t kSegmentsPerChunk = 16;
    std::unique_ptr<Chunk[]> mChunks;
    std::size_t mChunkCount = 0;
    std::atomic<std::size_t> mNextChunk = 0;
    /// Tells the other threads to take no more chunks.
    std::atomic<bool> mStopsAhead = false;
    std::size_t mNextAhead = 0;
    /// Last, so that it is waited for before the rest goes.
    Objects::TaskGroup mAhead;
};

} // namespace QEL::Graphics
