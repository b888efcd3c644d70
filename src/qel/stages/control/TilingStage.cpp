/*
 * Draws a picture in pieces. An iterator cuts the camera's view into tiles, the child runs with
 * each tile's camera, target and depth-stencil, and the pixels inside the margin are copied to the
 * tile's place in the image. The child is steered through its arguments alone, so they are set
 * before each run and put back on every way out of the loop.
 */
#include <qel/stages/control/TilingStage.h>

#include <qel/platform/devices/cameras/UniformTileIterator.h>
#include <qel/platform/devices/images/ImageHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/support/ScopeGuard.h>

namespace QEL::Graphics {

using namespace Parameters::Stages::TilingStage;

void TilingStage::InitializeParameterSets() {
    AWrapperStage::InitializeParameterSets();
    SetStageName(L"TilingStage");

    Arguments().Declare(TargetImage(), EParameterType::Object);
    Arguments().Declare(TileMargin(), 0);
    Arguments().Declare(MultiSampleType(), EParameterType::Enum)->AsInt(1);
    Arguments().Declare(MultiSampleQuality(), 0);
}

// The loop sets these two on the child for each tile, so they are named whatever the first
// argument says.
void TilingStage::ExcludeFromChild(bool, IStage*, ListOfPUStrings& names) {
    names.insert(names.end(), {StandardNames::Target(), StandardNames::DepthStencil()});
}

bool TilingStage::RunInternal(double time, void* data, bool draw) {
    auto* image = Argument(TargetImage()).AsObject<RasterImage>();
    // Counted, because the loop overwrites the parameter it was read from and the guard still
    // needs the camera afterwards.
    const AutoPtr camera = Argument(StandardNames::Camera()).AsObject<IRenderCamera>();
    if (!Child() || !image || !camera) return false;

    UniformTileIterator tiles(*VirtualDevice());
    if (!tiles.Initialize(*camera, image->Size(), image->Format(), Argument(MultiSampleType()).AsInt(),
                          Argument(MultiSampleQuality()).AsInt(), Argument(TileMargin()).AsInt(),
                          TileIterator::RecommendedTileSize(*VirtualDevice())))
        return false;

    // The child's "Camera" is the host's parameter too, so it must not be left at the last tile.
    const ScopeGuard backToWholePicture([&] { PointChildAt({.camera = camera}); });

    // A tile that the child fails is still copied, so that the picture is as whole as it can be.
    bool drawn = true;
    while (!tiles.IsDone()) {
        const TileContext tile = tiles.Next();
        if (!tile.target || !tile.depthStencil) return false;

        PointChildAt(tile);
        // The child stands left of `&&`, so it still runs after an earlier tile has failed.
        drawn = RunChildStage(Child(), time, data, draw) && drawn;
        if (draw && !CopyTile(tile, *image)) return false;
    }
    return drawn;
}

void TilingStage::PointChildAt(const TileContext& tile) {
    Child()->SetArgument(StandardNames::Camera(), tile.camera);
    Child()->SetArgument(StandardNames::Target(), tile.target);
    Child()->SetArgument(StandardNames::DepthStencil(), tile.depthStencil);
}

bool TilingStage::CopyTile(const TileContext& tile, RasterImage& image) const {
    const AutoPtr<RasterImage> drawn = Sys::ImageHandler().ImageFromTarget(*tile.target);
    if (!drawn) return false;

    // Must be the margin that the iterator was given. With 8, pixel (8, 8) of the tile's target
    // lands on `topLeft`, and the 8 before it on each axis are dropped.
    const int margin = Argument(TileMargin()).AsInt();
    Sys::ImageHandler().CopyRectangle(*drawn, {margin, margin}, tile.Size(), image, tile.topLeft);
    return true;
}

} // namespace QEL::Graphics
