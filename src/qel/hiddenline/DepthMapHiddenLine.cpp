/*
 * Finds the visible pieces of line segments by testing samples along them against the nearest
 * surfaces of each pixel. Faces, and lines while `mWritesLines` holds, go into the layers first;
 * lines classified later have their visible pieces passed to a callback. If they come as they were
 * written, `ReportAhead` hands out verdicts that helper threads find chunk by chunk; otherwise
 * `ClassifyAll` judges them. Verdicts hold for the layers as they stand, so new faces or written
 * lines discard them through `ForgetAhead`.
 */
#include <qel/hiddenline/DepthMapHiddenLine.h>

#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/platform/objects/threads/Parallel.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace QEL::Graphics {

namespace {

// Brings the longer side to `longerSide` and the other in proportion, rounded down: 1600 by 800
// with 1000 gives 1000 by 500. The product is formed in 64 bits, as it could overflow an int, and
// a very narrow viewport still gets one pixel. One side must be positive, since the longer is the
// divisor.
vec2i RasterSize(const vec2i& viewport, int longerSide) {
    const auto scaled = [&](int side) {
        return std::max(1, static_cast<int>(std::int64_t(longerSide) * side / std::max(viewport.x, viewport.y)));
    };
    return {scaled(viewport.x), scaled(viewport.y)};
}

// Drops z, so a segment seen end-on has equal ends here. Depths are taken from the device segment
// instead, at the same parameter t.
HLR::ParamLine InUnitSpace(const HLR::ParamLine& segment) {
    const auto unit = [](const HLR::Point& device) { return HLR::Point((device.XY() + vec2d(1, 1)) * 0.5, 0); };
    return {unit(segment.start), unit(segment.end)};
}

} // namespace

DepthMapHiddenLine::DepthMapHiddenLine(const vec2i& viewport, const mat4f& viewProjection, const DepthRange& range,
                                       const HLRControlParameter& settings, Objects::SparseArena* room,
                                       const Objects::ALocale* viewLocale)
    : mLayers(RasterSize(viewport, settings.mDepthMapSize), room),
      mScanner(Size().x, Size().y),
      mViewProjection(viewProjection),
      mFromWorld(Objects::ALocaleStrategy::Offset(nullptr, viewLocale)),
      mRange(range),
      mToleranceFactor(settings.mDepthToleranceFactor),
      mHysteresis(settings.mHysteresisCount) {}

// Lets the helpers leave after the chunk in hand, instead of working through those that remain.
DepthMapHiddenLine::~DepthMapHiddenLine() {
    mStopsAhead = true;
}

// Vectors multiply from the left, so the offset applies before the projection. The product is
// formed in double, because a large offset would lose digits in float.
HLR::ClipPlanes DepthMapHiddenLine::InClipSpace(const Objects::XPlaneSet<float>* planes) const {
    return planes ? HLR::clipPlanesOf(*planes, mat4d::Translation(mFromWorld) * mat4d(mViewProjection))
                  : HLR::ClipPlanes();
}

// Lines written earlier enter the layers before the mesh is queued, since the order settles ties
// in depth. Verdicts found ahead do not know this mesh, and their threads may still be reading the
// layers, so both are done with before new faces come in.
void DepthMapHiddenLine::rasterizeTriangles(int objectID, const Devices::SimpleMesh& mesh, const mat4f& placement,
                                            const Objects::XPlaneSet<float>* planes) {
    WritePending();
    ForgetAhead();
    mLayers.AddMesh(objectID, mesh, placement * mViewProjection, InClipSpace(planes));
    ++mMeshCount;
}

// False for a mesh without segments or positions; true otherwise, even if clipping leaves nothing.
// While lines are written, `onVisible` is not called: the segments are collected in `mWritten`,
// and `WritePending` puts them into the layers later.
bool DepthMapHiddenLine::rasterizeLines(int objectID, const Devices::SimpleMesh& mesh, const mat4f& placement,
                                        PieceCallback onVisible, const Objects::XPlaneSet<float>* planes) {
    const Devices::Segments segments(mesh);
    const Devices::PositionReader positions(mesh.VertexBuffer());
    if (segments.Size() == 0 || !positions) return false;

    // Lines to be written wait for nothing; lines to be classified, for every face and every line written.
    if (mWritesLines) {
        ForgetAhead();
    } else {
        ClassifyWrittenAhead();
        mLayers.Resolve();
    }

    // Grows with the placed mesh: a radius of 5 and a factor of 0.001 give 0.005.
    const double tolerance = mesh.ModelBox().Transformed(placement).Radius() * mToleranceFactor;
    HLR::projectVertices(positions, placement * mViewProjection, mVertices, false);

    const HLR::ClipPlanes cuts = InClipSpace(planes);
    mSegments.clear();
    for (const auto [first, second] : segments) {
        HLR::HPoint start(mVertices[first].position);
        HLR::HPoint end(mVertices[second].position);
        // Clipped before the division by w, which has no use for ends at or behind the eye. Lines
        // are clipped alike whether written or classified, so that `ReportAhead` can compare them
        // for equality.
        if (!HLR::clipSegment(start, end) || (cuts.count > 0 && !HLR::clipSegment(start, end, cuts))) continue;

        const HLR::ParamLine segment{HLR::Euclidean(start), HLR::Euclidean(end)};
        if (mWritesLines)
            mWritten.push_back({segment, tolerance, objectID, mLinesAreEdges});
        else
            mSegments.push_back(segment);
    }
    // `ReportAhead` returns false only before its first report, so `ClassifyAll` can start over
    // without reporting a piece twice.
    if (!mWritesLines && !ReportAhead(objectID, mLinesAreEdges, tolerance, onVisible))
        ClassifyAll(objectID, tolerance, onVisible);
    return true;
}

// The scanner may walk from the end to the start; the samples are then turned round, so that t
// rises along the segment. A segment seen end-on leaves the list empty.
void DepthMapHiddenLine::Scan(const HLR::ParamLine& segment, std::vector<FragInfo>& samples) const {
    samples.clear();
    const auto [start, end] = InUnitSpace(segment);
    if (start == end) return;

    bool ranBackwards = false;
    mScanner.scanLine(vec2f(start.XY()), vec2f(end.XY()), [&](int x, int y, double t, bool backwards) {
        samples.push_back({{x, y}, t});
        ranBackwards = backwards;
    });
    if (ranBackwards) std::ranges::reverse(samples);
}

// `mWrittenUpTo` marks how much of `mWritten` is in the layers already, so a second call adds
// nothing twice, while the lines are kept for `ClassifyWrittenAhead`.
void DepthMapHiddenLine::WritePending() {
    if (mWrittenUpTo == mWritten.size()) return;

    // A segment is written by each band of rows that it crosses, into those rows, in the order written.
    constexpr int kBandRows = DepthLayers::kBandRows;
    std::vector<std::vector<std::size_t>> inBand((Size().y + kBandRows - 1) / kBandRows);
    for (std::size_t index = mWrittenUpTo; index < mWritten.size(); ++index) {
        const auto [start, end] = InUnitSpace(mWritten[index].segment);
        if (start == end) continue;
        const vec2i rows = mScanner.RowsOf(vec2f(start.XY()), vec2f(end.XY()));
        for (int band = rows.x / kBandRows; band <= rows.y / kBandRows; ++band)
            inBand[band].push_back(index);
    }
    mLayers.WriteInBands([&](int firstRow, int lastRow) {
        for (const std::size_t index : inBand[firstRow / kBandRows]) {
            const auto& [segment, tolerance, objectID, isEdge] = mWritten[index];
            const auto [start, end] = InUnitSpace(segment);
            mScanner.ScanRows(vec2f(start.XY()), vec2f(end.XY()), firstRow, lastRow, [&](int x, int y, double t, bool) {
                // t refers to the whole segment even when a few of its rows are walked, so the
                // depths do not depend on how the bands divide it.
                mLayers.AddSampleInBand(objectID, mLayers.PixelAt(x, y), segment.At(t).z);
            });
        }
    });
    mWrittenUpTo = mWritten.size();
}

void DepthMapHiddenLine::ClassifyAll(int objectID, double tolerance, PieceCallback onVisible) {
    // Below this many samples in all, other threads would cost more than they save.
    constexpr double kSamplesToShare = 4096;
    constexpr std::size_t kSegmentsPerTask = 4;

    // Estimates the samples without scanning. Device space is 2 wide, hence the half: x from -0.5
    // to 0.5 on 1000 columns makes 500, so nine such segments, with 4500, are shared out.
    double samples = 0;
    for (const auto& [start, end] : mSegments)
        samples += std::max(std::abs(end.x - start.x) * Size().x, std::abs(end.y - start.y) * Size().y) / 2;
    if (samples < kSamplesToShare || mSegments.size() < 2) {
        for (const HLR::ParamLine& segment : mSegments)
            Classify({segment, tolerance, objectID, mLinesAreEdges}, mScratch, onVisible);
        return;
    }

    // Each segment is classified on its own; only the order of the report must be kept.
    std::vector<std::vector<HLR::ParamLine>> visible(mSegments.size());
    const std::size_t tasks = (mSegments.size() + kSegmentsPerTask - 1) / kSegmentsPerTask;
    // Each task has its own scratch and fills the lists of its own segments, so nothing is locked.
    // `onVisible` is called after the loop, on the caller's thread.
    Objects::ParallelFor(0, tasks, [&](std::size_t task) {
        Scratch scratch;
        const std::size_t last = std::min(mSegments.size(), (task + 1) * kSegmentsPerTask);
        for (std::size_t index = task * kSegmentsPerTask; index < last; ++index) {
            Classify({mSegments[index], tolerance, objectID, mLinesAreEdges}, scratch,
                     [&](const HLR::Point& start, const HLR::Point& end) { visible[index].push_back({start, end}); });
        }
    });
    for (const auto& pieces : visible)
        for (const auto& [start, end] : pieces)
            onVisible(start, end);
}

// Changes nothing but `scratch`, so several threads may call it at once, each with its own, as
// long as nothing writes to the layers meanwhile.
void DepthMapHiddenLine::Classify(const Line& line, Scratch& scratch, PieceCallback onVisible) const {
    const auto& [segment, tolerance, objectID, isEdge] = line;
    const SampleJudge judge(mLayers, mRange, {InUnitSpace(segment), objectID, isEdge});
    Scan(segment, scratch.samples);

    SegmentPieces& pieces = scratch.pieces;
    pieces.Begin(mHysteresis);
    for (const auto& [pixel, t] : scratch.samples) {
        const double depth = segment.At(t).z;
        // The line counts as nearer by the tolerance, so that the faces it lies on do not hide it:
        // a distance of 10 with 0.05 is judged as 9.95.
        const double distance = mRange.toWorld(depth) - tolerance;
        // `pieces` decides which test applies, so it is asked before the sample is added, and the
        // samples must come in order. A late one passes if the nearest surface is not before it,
        // in device depth and without the tolerance, or else by either of the judge's tests.
        if (pieces.IsLate(t)) {
            const bool isInFront = mLayers.Depth(0, mLayers.PixelAt(pixel.x, pixel.y)) >= depth;
            pieces.Add(t, isInFront || judge.IsBeforeNearestWhereItPasses(pixel, t, distance) ||
                              judge.onItself(pixel, distance));
        } else {
            pieces.Add(t, judge.IsVisible(pixel, distance) || judge.IsBeforeNearestWhereItPasses(pixel, t, distance));
        }
    }

    // Pieces are ranges of t; their ends are taken on the device segment and so carry its depth.
    for (const LineSeg& piece : pieces.Pieces())
        if (piece.IsVisible()) onVisible(segment.At(piece.start), segment.At(piece.end));
}

// `mIsAheadDone` says that this work was started, not that it is finished; `AwaitChunk` waits for
// single chunks. The layers must be resolved before the helpers start, since these read them
// without locks.
void DepthMapHiddenLine::ClassifyWrittenAhead() {
    if (mIsAheadDone) return;
    WritePending();
    mIsAheadDone = true;
    mNextAhead = 0;
    mLayers.Resolve();

    const std::size_t chunks = (mWritten.size() + kSegmentsPerChunk - 1) / kSegmentsPerChunk;
    mChunks = std::make_unique<Chunk[]>(chunks);
    mChunkCount = chunks;
    mNextChunk = 0;
    mStopsAhead = false;
    // The caller takes the chunks that it needs first, if no other thread has.
    const auto helpers = std::min<std::size_t>(chunks, std::max(1, Objects::DefaultThreadCount() - 1));
    for (std::size_t helper = 0; helper < helpers; ++helper) {
        mAhead.Run([this, chunks] {
            // The caller draws from this counter too, and it runs on past the last chunk, so each
            // number is checked before use.
            for (std::size_t chunk = mNextChunk++; chunk < chunks && !mStopsAhead; chunk = mNextChunk++)
                TakeChunk(chunk);
        });
    }
}

// The exchange lets one thread claim a waiting chunk; for others this returns at once. The guard
// reports `kFailed` unless the classification came to its end, so that an exception does not leave
// the chunk marked as taken. The release makes `found` visible to the acquire in `AwaitChunk`.
void DepthMapHiddenLine::TakeChunk(std::size_t chunk) {
    Chunk& taken = mChunks[chunk];
    int waiting = Chunk::kWaiting;
    if (!taken.state.compare_exchange_strong(waiting, Chunk::kTaken)) return;

    int state = Chunk::kFailed;
    const ScopeGuard report([&] {
        taken.state.store(state, std::memory_order_release);
        taken.state.notify_all();
    });
    ClassifyChunk(chunk, taken.found);
    state = Chunk::kDone;
}

// The pieces of the chunk's segments lie in one list, with a range of offsets for each segment: 2,
// 0 and 1 pieces give (0, 2), (2, 2) and (2, 3). Offsets stay right when the list grows, where
// pointers would not.
void DepthMapHiddenLine::ClassifyChunk(std::size_t chunk, Verdicts& verdicts) const {
    Scratch scratch;
    const std::size_t last = std::min(mWritten.size(), (chunk + 1) * kSegmentsPerChunk);
    for (std::size_t index = chunk * kSegmentsPerChunk; index < last; ++index) {
        const auto before = static_cast<std::uint32_t>(verdicts.pieces.size());
        Classify(mWritten[index], scratch,
                 [&](const HLR::Point& start, const HLR::Point& end) { verdicts.pieces.push_back({start, end}); });
        verdicts.piecesOf.emplace_back(before, static_cast<std::uint32_t>(verdicts.pieces.size()));
    }
}

bool DepthMapHiddenLine::AwaitChunk(std::size_t chunk) {
    // A chunk takes a quarter of a millisecond or less. Meanwhile the caller classifies chunks that are to come. A
    // thread that has taken one and is not done long after has most likely lost its processor, for a slice of several
    // milliseconds; classifying the chunk here as well then costs less than waiting, and finds the same.
    constexpr auto kPatience = std::chrono::microseconds(500);
    // Classifies the chunk here if no thread has claimed it; otherwise does nothing.
    TakeChunk(chunk);
    Chunk& awaited = mChunks[chunk];
    const auto until = std::chrono::steady_clock::now() + kPatience;
    for (int now = awaited.state.load(std::memory_order_acquire); now == Chunk::kTaken;
         now = awaited.state.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() > until) {
            // Goes into `own`, because the slow thread may still be writing to `found`.
            ClassifyChunk(chunk, awaited.own);
            awaited.isOwn = true;
            return true;
        }
        if (const std::size_t next = mNextChunk++; next < mChunkCount)
            TakeChunk(next);
        else
            std::this_thread::yield();
    }
    // False if the chunk failed; its segments are then classified again by `ClassifyAll`.
    return awaited.state.load(std::memory_order_acquire) == Chunk::kDone;
}

// Verdicts are used in the order of writing: the segments must equal the next ones in `mWritten`,
// with tolerance, id and edge flag. On a mismatch `mNextAhead` stays, so that a later mesh may
// still match.
bool DepthMapHiddenLine::ReportAhead(int objectID, bool isEdge, double tolerance, PieceCallback onVisible) {
    if (mNextAhead + mSegments.size() > mWritten.size()) return false;
    for (std::size_t index = 0; index < mSegments.size(); ++index)
        if (mWritten[mNextAhead + index] != Line{mSegments[index], tolerance, objectID, isEdge}) return false;

    const std::size_t end = mNextAhead + mSegments.size();
    // Without segments, `end - 1` could wrap round from 0. The chunks are awaited before the first
    // report, so that a failure leaves nothing reported. If a chunk held 8 segments, 6 to 17 would
    // need chunks 0 to 2.
    if (end > mNextAhead) {
        for (std::size_t chunk = mNextAhead / kSegmentsPerChunk; chunk <= (end - 1) / kSegmentsPerChunk; ++chunk)
            if (!AwaitChunk(chunk)) return false;
    }
    for (std::size_t index = mNextAhead; index < end; ++index) {
        const Chunk& chunk = mChunks[index / kSegmentsPerChunk];
        const Verdicts& verdicts = chunk.isOwn ? chunk.own : chunk.found;
        const auto [first, last] = verdicts.piecesOf[index % kSegmentsPerChunk];
        for (auto piece = first; piece < last; ++piece)
            onVisible(verdicts.pieces[piece].start, verdicts.pieces[piece].end);
    }
    mNextAhead = end;
    return true;
}

// If nothing was started ahead, `mWritten` is kept, since its lines may not be in the layers yet.
// Otherwise the helpers must end before anything is cleared, as they read `mWritten` and write to
// `mChunks`. `mWrittenUpTo` falls to 0 with the list, or the next lines would be taken for
// written.
void DepthMapHiddenLine::ForgetAhead() {
    if (!mIsAheadDone) return;
    mIsAheadDone = false;
    mStopsAhead = true;
    try {
        mAhead.Wait();
    } catch (...) { // NOLINT(bugprone-empty-catch): the items concerned were classified again, and failed there.
    }
    mWritten.clear();
    mWrittenUpTo = 0;
    mChunks.reset();
    mStopsAhead = false;
}

} // namespace QEL::Graphics
