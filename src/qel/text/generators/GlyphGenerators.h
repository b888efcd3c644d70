#pragma once

#include <qel/text/fonts/IFontEngine.h>
#include <qel/text/generators/IRenderableGenerator.h>
#include <qel/text/generators/TextEffectInstance.h>

namespace QEL::Devices {
class ADrawContext;
class AVirtualDevice;
} // namespace QEL::Devices

namespace QEL::Text {

/// The glyphs of a TrueType run, ready to be drawn.
struct PlacedGlyphs {
    StyleKey key = kNoStyleKey; ///< The style that the engine is asked for: turned with the block, and at full size.
    bool isSideways = false;    ///< The run's own style turns its glyphs across the flow.
    GlyphIndices indices;
    std::span<const vec2f> positions; ///< One for each index.
    float height = 0;                 ///< Of the run's own style.
};

/// The frame of the generators for TrueType faces. They borrow the context.
class AGlyphRenderableGenerator : public IRenderableGenerator {
public:
    /// In one item of glyphs; a run that needs more is drawn by several. A vertex buffer of 2 GiB is more than drivers
    /// draw: the software one fails at 2^31 bytes, some 400,000 glyphs of a smooth run.
    static constexpr std::size_t kMostVerticesPerItem = std::size_t(1) << 20;

    AGlyphRenderableGenerator(Devices::ADrawContext& context, ETextRenderFlags flags);

    EGenerateResult GenerateRenderable(const ATextRun& run, StyleKey key, Devices::ListOfRenderables& items,
                                       int& levelLimit) final;
    virtual EGenerateResult GenerateGlyphs(const PlacedGlyphs& glyphs, IFontEngine& engine,
                                           Devices::ListOfRenderables& items) = 0;

protected:
    virtual int LevelLimit(const TextStyle& style) const = 0;

    Devices::AVirtualDevice* mDevice;
    ETextRenderFlags mFlags;
};

/// Draws glyphs as quads from the atlases, one item for each page (or more, for a long run); and backgrounds, whose
/// items all share one effect instance of the generator.
class TextureBasedRenderableGenerator : public AGlyphRenderableGenerator {
public:
    using AGlyphRenderableGenerator::AGlyphRenderableGenerator;

    EGenerateResult GenerateGlyphs(const PlacedGlyphs& glyphs, IFontEngine& engine,
                                   Devices::ListOfRenderables& items) override;

    bool AppendBackground(const std::array<vec2f, 4>& corners, const vec4f& color) override;
    bool GenerateBackgroundRenderItem(AutoPtr<Devices::IRenderItem>& item) override;

private:
    int LevelLimit(const TextStyle& style) const override;

    /// Made with the first background item.
    AutoPtr<TextEffectInstance> mBackgroundEffect;
};

/// Draws glyphs as triangles whose curved edges the pixel stage cuts out, one item for each run (or more, for a long
/// one).
class ShaderBasedSmoothRenderableGenerator : public AGlyphRenderableGenerator {
public:
    using AGlyphRenderableGenerator::AGlyphRenderableGenerator;

    EGenerateResult GenerateGlyphs(const PlacedGlyphs& glyphs, IFontEngine& engine,
                                   Devices::ListOfRenderables& items) override;

private:
    int LevelLimit(const TextStyle&) const override { return RenderableTextRun::kNoLimit; }
};

} // namespace QEL::Text
