#pragma once

#include <qel/platform/devices/cameras/ARenderCamera.h>
#include <qel/platform/devices/cameras/UniformTileIterator.h>
#include <qel/platform/devices/fragments/AFragment.h>
#include <qel/platform/devices/images/ImageHandler.h>
#include <qel/scripting/ScriptInterpreter.h>

namespace QEL::Utilities {

using namespace Graphics;

/// Renders a fragment into an image that may be larger than any target, one tile at a time. Each tile is drawn with a
/// margin that is then dropped, so that passes which read their neighbours leave no seams. A graph tells how wide it
/// must be in the x of its output "TileMargin", and is told the whole picture's "cameraFull" and the "maxTileSize".
///
///     FragmentTileRender tiles(device);
///     if (tiles.Initialize(*camera, {9000, 6000}, graph, &interpreter, format, 1, 0) && tiles.Run(world))
///         Save(tiles.FullImage());
class FragmentTileRender {
public:
    explicit FragmentTileRender(AVirtualDevice& device) : mDevice(&device), mTiles(device) {}

    /// Prepares a new image. The interpreter is borrowed, and must draw nothing else during `Run`. False, and not
    /// initialized, when there can be no such image or the margins leave nothing of a tile.
    bool Initialize(const ARenderCamera& camera, const vec2i& size, AFragment* fragment, ScriptInterpreter* interpreter,
                    EFormat format, int multiSampleType, int multiSampleQuality);

    /// True when the image is complete, at once if it already was. After a tile has failed, `Initialize` is needed
    /// again.
    bool Run(IWorld* world);

    /// Null unless it is complete.
    RasterImage* FullImage() const { return mState == EState::Finished ? mImage.Get() : nullptr; }

private:
    enum class EState { Uninitialized, Initialized, Finished };

    void ConsultGraph(const FragmentGraph& graph, const ARenderCamera& camera, const vec2i& size);
    bool RenderTile(const TileContext& tile, IWorld* world);

    const AutoPtr<AVirtualDevice> mDevice;
    UniformTileIterator mTiles;
    EState mState = EState::Uninitialized;
    AutoPtr<RasterImage> mImage;
    AutoPtr<AFragment> mFragment;
    ScriptInterpreter* mInterpreter = nullptr;
    int mMargin = 0;
    vec2i mTileSize; ///< With the margins.
};

} // namespace QEL::Utilities
