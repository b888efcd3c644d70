#include <qel/hiddenline/DepthMapHiddenLine.h>

#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>

#include <algorithm>

namespace QEL::Graphics {

namespace {

vec2i RasterSize(const vec2i& viewport, int longerSide) {
    const auto scaled = [&](int side) {
        return std::max(1, static_cast<int>(std::int64_t(longerSide) * side / std::max(viewport.x, viewport.y)));
    };
    return {scaled(viewport.x), scaled(viewport.y)};
}

HLR::ParamLine InUnitSpace(const HLR::ParamLine& segment) {
    const auto unit = [](const HLR::Point& device) { return HLR::Point((device.XY() + vec2d(1, 1)) * 0.5, 0); };
    return {unit(segment.start), unit(segment.end)};
}

} // namespace

DepthMapHiddenLine::DepthMapHiddenLine(const vec2i& viewport, const mat4f& viewProjection, const DepthRange& range,
                                       const HLRControlParameter& settings)
    : mLayers(RasterSize(viewport, settings.mDepthMapSize)),
      mScanner(Size().x, Size().y),
      mViewProjection(viewProjection),
      mRange(range),
      mToleranceFactor(settings.mDepthToleranceFactor),
      mHysteresis(settings.mHysteresisCount) {}

void DepthMapHiddenLine::rasterizeTriangles(int objectID, const Devices::SimpleMesh& mesh, const mat4f& world) {
    mLayers.AddMesh(objectID, mesh, world * mViewProjection);
}

bool DepthMapHiddenLine::rasterizeLines(int objectID, const Devices::SimpleMesh& mesh, const mat4f& world,
                                        PieceCallback onVisible) {
    mLayers.Resolve();
    const Devices::Segments segments(mesh);
    const Devices::PositionReader positions(mesh.VertexBuffer());
    if (segments.Size() == 0 || !positions) return false;

    const double tolerance = mWritesLines ? 0 : mesh.ModelBox().Transformed(world).Radius() * mToleranceFactor;
    HLR::projectVertices(positions, world * mViewProjection, mVertices, false);

    for (const auto [first, second] : segments) {
        HLR::HPoint start(mVertices[first].position);
        HLR::HPoint end(mVertices[second].position);
        if (!HLR::clipSegment(start, end)) continue;

        const HLR::ParamLine segment{HLR::Euclidean(start), HLR::Euclidean(end)};
        if (mWritesLines)
            Write(objectID, segment);
        else
            Classify(objectID, segment, tolerance, onVisible);
    }
    return true;
}

void DepthMapHiddenLine::Scan(const HLR::ParamLine& segment) {
    mSamples.clear();
    const auto [start, end] = InUnitSpace(segment);
    if (start == end) return;

    bool ranBackwards = false;
    mScanner.scanLine(vec2f(start.XY()), vec2f(end.XY()), [&](int x, int y, double t, bool backwards) {
        mSamples.push_back({{x, y}, t});
        ranBackwards = backwards;
    });
    if (ranBackwards) std::ranges::reverse(mSamples);
}

void DepthMapHiddenLine::Write(int objectID, const HLR::ParamLine& segment) {
    Scan(segment);
    for (const auto& [pixel, t] : mSamples)
        mLayers.AddSample(objectID, mLayers.PixelAt(pixel.x, pixel.y), segment.At(t).z);
}

void DepthMapHiddenLine::Classify(int objectID, const HLR::ParamLine& segment, double tolerance,
                                  PieceCallback onVisible) {
    const SampleJudge judge(mLayers, mRange, {InUnitSpace(segment), objectID, mLinesAreEdges});
    Scan(segment);

    mPieces.Begin(mHysteresis);
    for (const auto& [pixel, t] : mSamples) {
        const double depth = segment.At(t).z;
        const double distance = mRange.toWorld(depth) - tolerance;
        if (mPieces.IsLate(t)) {
            const bool isInFront = mLayers.Depth(0, mLayers.PixelAt(pixel.x, pixel.y)) >= depth;
            mPieces.Add(t, isInFront || judge.onItself(pixel, distance));
        } else {
            mPieces.Add(t, judge.IsVisible(pixel, distance));
        }
    }

    for (const LineSeg& piece : mPieces.Pieces())
        if (piece.IsVisible()) onVisible(segment.At(piece.start), segment.At(piece.end));
}

} // namespace QEL::Graphics
