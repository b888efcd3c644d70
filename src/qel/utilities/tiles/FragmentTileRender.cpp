/*
 * Draws a fragment tile by tile and pastes the tiles into one image. `Initialize` asks the graph
 * for its margin before it sets up the tile iterator, which needs it, and `Run` then renders each
 * tile and copies out the part inside the margin. `mState` guards the order: `Run` draws nothing
 * without a prepared image, and a failure part way leaves no image to fetch.
 */
#include <qel/utilities/tiles/FragmentTileRender.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/ScopedDeviceState.h>
#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/support/ScopeGuard.h>

namespace QEL::Utilities {

bool FragmentTileRender::Initialize(const ARenderCamera& camera, const vec2i& size, AFragment* fragment,
                                    ScriptInterpreter* interpreter, EFormat format, int multiSampleType,
                                    int multiSampleQuality) {
    mState = EState::Uninitialized;
    if (!fragment || !interpreter) return false;

    mInterpreter = interpreter;
    mMargin = 0;
    mTileSize = TileIterator::RecommendedTileSize(*mDevice);
    if (const auto* graph = InterfaceCast<FragmentGraph>(fragment)) ConsultGraph(*graph, camera, size);
    if (!mTiles.Initialize(camera, size, format, multiSampleType, multiSampleQuality, mMargin, mTileSize)) return false;

    mFragment = fragment;
    mImage = Sys::ImageHandler().CreateImage(size.x, size.y, format);
    if (!mImage) return false;

    mState = EState::Initialized;
    return true;
}

void FragmentTileRender::ConsultGraph(const FragmentGraph& graph, const ARenderCamera& camera, const vec2i& size) {
    // A NaN fails the comparison and leaves the margin at zero. The limit to the tile's width
    // comes before the cast, so that a huge value cannot overflow the integer. A fraction is
    // dropped: 3.7 becomes 3.
    OutParameter* margin = graph.Output("TileMargin"_id);
    if (margin && graph.Interpret(margin, mInterpreter) && margin->AsFloat() > 0)
        mMargin = static_cast<int>(std::min(margin->AsFloat(), static_cast<float>(mTileSize.x)));

    if (InParameter* input = graph.Input("cameraFull"_id)) input->AsObject(&camera);
    if (InParameter* input = graph.Input("maxTileSize"_id)) input->AsFloat2(vec2f(Min(size, mTileSize)));
}

bool FragmentTileRender::Run(IWorld* world) {
    if (mState != EState::Initialized) return mState == EState::Finished;

    ADrawContext& context = mInterpreter->DrawContext();
    const ScopeGuard restore([&context, transform = context.TileTransform()] { context.TileTransform(transform); });

    // Set before the loop, so that the early return for a failed tile already leaves the right
    // state behind.
    mState = EState::Uninitialized;
    while (!mTiles.IsDone())
        if (!RenderTile(mTiles.Next(), world)) return false;

    mState = EState::Finished;
    return true;
}

bool FragmentTileRender::RenderTile(const TileContext& tile, IWorld* world) {
    if (!tile.target) {
        Sys::Warning(L"invalid tile context");
        return false;
    }

    const vec2i margin(mMargin, mMargin);
    const vec2f picture(mImage->Size());
    // With tiles 1024 wide, a margin of 16 and a picture 4000 wide, the scale is 0.256 and the
    // offset of a tile at the left edge is -0.004, as its margin lies outside the picture.
    const vec2f scale = vec2f(mTileSize) / picture;
    const vec2f offset = vec2f(tile.topLeft - margin) / picture;
    mInterpreter->DrawContext().TileTransform({scale.x, scale.y, offset.x, offset.y});

    // The host's targets are bound again after each tile's frame.
    const ScopedTargets restore(*mDevice);
    if (!mInterpreter->RenderFrame(mFragment.Get(), tile.camera.Get(), world, tile.target.Get())) return false;

    const AutoPtr<RasterImage> drawn = Sys::ImageHandler().ImageFromTarget(*tile.target);
    if (!drawn) return false;

    Sys::ImageHandler().CopyRectangle(*drawn, margin, tile.Size(), *mImage, tile.topLeft);
    return true;
}

} // namespace QEL::Utilities
