#pragma once

#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/platform/fonts/TextStyle.h>

#include <array>

namespace QEL::Text {

class ATextRun;

/// How a text node draws its glyphs. Without `Smooth` or `AtlasAndSmooth` they come from an atlas.
enum class ETextRenderFlags : std::uint32_t {
    None = 0,
    FixedSize = 0x01,
    /// As curved triangles, sharp at any size. Only their curved edges are smoothed: straight ones are smoothed by a
    /// multisampled target, and on a target of one sample a stroke thinner than a pixel may vanish. Small text is
    /// better drawn with `AtlasAndSmooth` there.
    Smooth = 0x02,
    AtlasAndSmooth = 0x04, ///< From an atlas while they are small on screen, else smooth.
    Antialias = 0x08,
    Subpixel = 0x10,
    DoubleSided = 0x20,
    DrawOrderZ = 0x40,

    // For plain text only.
    SuppliedPositions = 0x20000, ///< Characters stand where `SetGlyphPositions` has put them.
    OriginAtBaseline = 0x40000,  ///< Rather than at the top of the text.
};
QEL_FLAGS(ETextRenderFlags);

enum class EGenerateResult {
    Failure = 0,
    Success = 1,   ///< Perhaps with no items.
    NotServed = 3, ///< The font engine has nothing for the style; no error.
};

/// A rectangle of colour behind text. Corners 0, 1, 2 and 0, 2, 3 are its triangles.
struct BackgroundItem {
    std::array<vec2f, 4> corners;
    vec4f color;
};

/// What one generator made of one run.
struct RenderableTextRun {
    /// The limit of what stays sharp at any size.
    static constexpr int kNoLimit = 10000;

    Devices::ListOfRenderables items;
    int levelLimit = 0;   ///< The largest height on screen, in pixels, at which these are the items to draw.
    float textHeight = 0; ///< Of the run's style.
};

/// All forms of one run, by ascending level limit; no two limits are equal.
using LodRenderableTextRun = std::vector<RenderableTextRun>;

/// Turns laid-out runs, and perhaps their backgrounds, into render items. For one thread at a time.
class IRenderableGenerator {
public:
    virtual ~IRenderableGenerator() = default;

    /// Appends items relative to the run's origin, without slant. Fails for a run that has no glyph positions.
    virtual EGenerateResult GenerateRenderable(const ATextRun& run, StyleKey key, Devices::ListOfRenderables& items,
                                               int& levelLimit) = 0;

    void ClearBackground() { mBackgrounds.clear(); }
    virtual bool AppendBackground(const std::array<vec2f, 4>& /*corners*/, const vec4f& /*color*/) { return false; }
    /// Makes `item` one new item of all that was appended; leaves it alone when that is nothing.
    virtual bool GenerateBackgroundRenderItem(AutoPtr<Devices::IRenderItem>& /*item*/) { return false; }

protected:
    std::vector<BackgroundItem> mBackgrounds;
};

} // namespace QEL::Text
