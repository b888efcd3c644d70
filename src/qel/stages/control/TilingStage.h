#pragma once

#include <qel/stages/AParentStage.h>

namespace QEL::Devices {
class RasterImage;
struct TileContext;
} // namespace QEL::Devices

namespace QEL::Graphics {

/// Draws a picture of any size into main memory, by running its child once for each tile.
///
/// Arguments, besides the child's but for "Target" and "DepthStencil":
/// - "Target Image": a `RasterImage`, borrowed; "Camera" is that of this whole picture;
/// - "Tile Margin" (0): pixels drawn around each tile and cut away, for effects that read their neighbours;
/// - "MultiSample Type" (1), "MultiSample Quality" (0): of the tiles' targets.
class TilingStage : public AWrapperStage {
public:
    TilingStage(IStage* child, AVirtualDevice* device) : AWrapperStage(child, device) {}

    /// False without a child, an image or a camera, when the tiles cannot be made or read, and when the child answers
    /// false for any tile (the other tiles are drawn all the same). Without `draw` the image stays as it is.
    bool RunInternal(double time, void* data, bool draw) override;

protected:
    void InitializeParameterSets() override;
    void ExcludeFromChild(bool toArguments, IStage* child, ListOfPUStrings& names) override;

private:
    void PointChildAt(const TileContext& tile);
    bool CopyTile(const TileContext& tile, RasterImage& image) const;
};

} // namespace QEL::Graphics
