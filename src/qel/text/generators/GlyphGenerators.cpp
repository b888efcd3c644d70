/*
 * Turns a measured text run into render items, either textured quads from atlas pages or triangles
 * that carry curve coordinates. `GenerateRenderable` checks the run, derives the style to draw
 * with and hands the placed glyphs to `GenerateGlyphs`. That asks the engine for metrics with
 * atlas records or shapes, centres sideways glyphs, and collects vertices in a `TriangleList` that
 * is made into an item when it is full or done. Backgrounds take a path of their own: they are
 * collected first and then become one item.
 */
#include <qel/text/generators/GlyphGenerators.h>

#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/devices/textures/SamplerStateCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/platform/objects/support/Containers.h>
#include <qel/text/TextSystem.h>
#include <qel/text/fonts/FontDeviceCache.h>
#include <qel/text/fonts/FontEngine.h>
#include <qel/text/fonts/atlas/FontTexture.h>
#include <qel/text/fonts/outlines/Triangles.h>
#include <qel/text/generators/TextEffect.h>
#include <qel/text/metrics/TrueTypeTextRunMetrics.h>
#include <qel/text/styles/TextGlobalSetting.h>
#include <qel/text/styles/TextStyleCache.h>

namespace QEL::Text {
namespace {

using namespace Devices;

// Records in the layouts of `ChannelsOf`.

struct GlyphVertex {
    vec3f position;
    vec2f uv;
};

struct CurveVertex {
    vec3f position;
    vec2f uv;   ///< The curve is u * u = v.
    vec2f kind; ///< (is inner, is convex)
};

struct BackgroundVertex {
    vec3f position;
    vec4f color;
};

/// Collects triangles so that their fronts, or both their sides, face the reader. Triangles are given as they lie in
/// the glyph, before the width factor: a negative one mirrors them and so turns each the other way round.
template <class Vertex>
class TriangleList {
public:
    TriangleList(ETextRenderFlags flags, float widthFactor)
        : mIsDoubleSided(HasAny(flags, ETextRenderFlags::DoubleSided)), mIsMirrored(widthFactor < 0) {}

    void AddTriangle(const Vertex& a, const Vertex& b, const Vertex& c, bool isClockwise = true) {
        // The first comparison tells whether the triangle is clockwise once the width factor is
        // applied; it is turned round when that is not the winding of a front. A clockwise
        // triangle under a negative factor ends up counter-clockwise, so where fronts are
        // counter-clockwise it keeps its order.
        const bool flips = (isClockwise != mIsMirrored) == Sys::FrontIsCounterClockwise();
        if (!flips || mIsDoubleSided) mVertices.insert(mVertices.end(), {a, b, c});
        if (flips || mIsDoubleSided) mVertices.insert(mVertices.end(), {a, c, b});
    }

    /// Clockwise corners.
    void AddQuad(const std::array<Vertex, 4>& corners) {
        // Both halves share the diagonal from corner 0 to corner 2 and keep the clockwise order
        // that `AddTriangle` assumes by default.
        AddTriangle(corners[0], corners[1], corners[2]);
        AddTriangle(corners[0], corners[2], corners[3]);
    }

    bool IsEmpty() const { return mVertices.empty(); }
    /// Whether a glyph of so many triangles stays within the size of an item; an empty list has room for any.
    bool HasRoomFor(std::size_t triangles) const {
        // Double-sided triangles are stored in both orders, hence 6 vertices. A glyph above the
        // limit gets an item to itself; without the test for empty, the caller would first make an
        // item of no vertices.
        const std::size_t vertices = triangles * (mIsDoubleSided ? 6 : 3);
        return IsEmpty() || mVertices.size() + vertices <= AGlyphRenderableGenerator::kMostVerticesPerItem;
    }
    void Clear() { mVertices.clear(); }

    /// Null when the effect cannot be had.
    AutoPtr<IRenderItem> ToItem(AVirtualDevice& device, ETextEffectType type, const vec4f& color,
                                TextureInstance* texture = nullptr) const {
        const auto effect = TextEffect::NewSharedInstance(device, type);
        if (!effect) return nullptr;
        effect->Color(color.XYZ());
        effect->Opacity(color.w);
        effect->Texture(texture);
        return ToItem(*effect, type);
    }

    /// Drawn with `effect`, of an effect of the type.
    AutoPtr<IRenderItem> ToItem(TextEffectInstance& effect, ETextEffectType type) const {
        VertexBufferBuilder builder(ChannelsOf(type));
        // The vertices are handed over as raw memory, so the fields of `Vertex` must match the
        // channels of `type` in order and size.
        builder.AddVertices(static_cast<int>(mVertices.size()), mVertices.data());
        const auto mesh = Make<SimpleMesh>(EPrimitiveType::TriangleList, builder.ToVertexBuffer());
        return Make<RenderItem>(mesh.Get(), &effect);
    }

private:
    bool mIsDoubleSided;
    bool mIsMirrored;
    std::vector<Vertex> mVertices;
};

EGenerateResult Append(ListOfRenderables& items, AutoPtr<IRenderItem> item) {
    // Turns the null of an effect that could not be had into a failure, and leaves `items`
    // unchanged.
    if (!item) return EGenerateResult::Failure;

    items.push_back(std::move(item));
    return EGenerateResult::Success;
}

/// Glyphs that are turned across the flow come from the device turned about their pens. This moves each so that it is
/// centred on the line and starts half a gap along it. `height` is that at which `metrics` were measured.
bool CenterSidewaysGlyphs(IFontEngine& engine, const PlacedGlyphs& glyphs, const TextStyle& drawn, float height,
                          GlyphMetricsList& metrics) {
    if (!glyphs.isSideways) return true;

    TextStyle style = drawn;
    // The upright metrics must be measured at the same height as `metrics`, or the shifts would be
    // in another unit.
    style.Height = height;
    style.Escapement = 0;
    const StyleKey uprightKey = TextStyleCache::Instance().Key(style);

    GlyphMetricsList upright(metrics.size());
    FontMetrics font;
    // Both requests come before the first change, so on failure `metrics` is as it was.
    if (!engine.Acquire(uprightKey, glyphs.indices, upright) || !engine.Acquire(uprightKey, font)) return false;

    const vec2f flow(std::cos(ToRadians(style.Orientation)), std::sin(ToRadians(style.Orientation)));
    for (std::size_t i = 0; i < metrics.size(); ++i) {
        // With a gap of 2, an upright origin of 10, a width of 6 and a bearing of 1, the glyph
        // moves 1 + 10 = 11 along the flow and 3 + 1 = 4 across it.
        const float along = font.GlyphGap * 0.5f + upright[i].OriginY;
        const float across = upright[i].BlackBoxWidth * 0.5f + upright[i].BearingBefore;
        const vec2f shift = flow * along - Perpendicular(flow) * across;
        metrics[i].OriginX += shift.x;
        metrics[i].OriginY += shift.y;
    }
    return true;
}

/// The box of a glyph in the run's coordinates.
_Box2 PlaceBox(const GlyphMetrics& glyph, const vec2f& scale, const vec2f& position) {
    // The origin is the upper left corner of the box, so the lower one lies a box height below.
    // Origin (1, 8) and size 4 by 10 span (1, -2) to (5, 8); at scale 0.5 and position (100, 0)
    // that is (100.5, -1) to (102.5, 4). With a negative width factor the first corner has the
    // larger x.
    const vec2f corner(glyph.OriginX, glyph.OriginY - glyph.BlackBoxHeight);
    const vec2f size(glyph.BlackBoxWidth, glyph.BlackBoxHeight);
    return {corner * scale + position, (corner + size) * scale + position};
}

/// In order of first use.
std::vector<ARenderTexture*> PagesOf(std::span<const GlyphInfoTexture> records) {
    std::vector<ARenderTexture*> pages;
    for (const GlyphInfoTexture& record : records)
        if (record.texture && !Contains(pages, record.texture)) pages.push_back(record.texture);
    return pages;
}

EAntialias AntialiasOf(ETextRenderFlags flags) {
    // Subpixel wins when both flags are set.
    if (HasAny(flags, ETextRenderFlags::Subpixel)) return EAntialias::Subpixel;
    return HasAny(flags, ETextRenderFlags::Antialias) ? EAntialias::Grey : EAntialias::Plain;
}

/// Smoothed glyphs are asked for under a style that also turns the flow by the glyphs' own turn, so that they share an
/// atlas only with glyphs that stand the same way on the page.
StyleKey AtlasKey(const TextStyle& style, StyleKey key, EAntialias option) {
    if (option != EAntialias::Grey && option != EAntialias::Subpixel) return key;

    TextStyle turned = style;
    // Orientation 30 with escapement 90 is asked for under orientation 120. `style` itself is
    // unchanged, and the caller goes on drawing with it.
    turned.Orientation += turned.Escapement;
    return TextStyleCache::Instance().Key(turned);
}

ASamplerState* SamplerFor(AVirtualDevice& device, const TextStyle& style) {
    // Fixed-size glyphs are drawn at scale 1 and take the nearest texel; the others are scaled and
    // need filtering.
    if (style.FixedSize) return device.Samplers().Acquire(PointClamp());

    // Leaning to the larger level keeps text sharp between two of them.
    constexpr float kLevelBias = -0.45f;
    ASamplerState scaled(ETextureFilter::Bilinear, ETextureAddress::Wrap, "TextTextureSamplerState"_id);
    scaled.Desc().lodBias = kLevelBias;
    return device.Samplers().Acquire(scaled);
}

} // namespace

AGlyphRenderableGenerator::AGlyphRenderableGenerator(ADrawContext& context, ETextRenderFlags flags)
    : mDevice(context.VirtualDevice()), mFlags(flags) {}

EGenerateResult AGlyphRenderableGenerator::GenerateRenderable(const ATextRun& run, StyleKey key,
                                                              ListOfRenderables& items, int& levelLimit) {
    // Null both for a run without metrics and for metrics of another kind.
    const auto* metrics = dynamic_cast<const TrueTypeTextRunMetrics*>(run.Metrics());
    const TextStyle* own = TextStyleCache::Instance().Find(key);
    FontEngine* engine = TextSystem::Engine();
    // Indices and positions are both read below, so both must have been generated by now.
    if (!metrics || !metrics->HasAll(RunMetricsFlags::IndicesAcquired | RunMetricsFlags::PositionsGenerated))
        return EGenerateResult::Failure;
    if (!own || !engine || !mDevice) return EGenerateResult::Failure;
    if (run.MeasuredText().empty()) return EGenerateResult::Success;

    // A copy, because the cached style is shared. The block's angle goes into both angles, so that
    // glyphs and flow turn together.
    TextStyle drawn = *own;
    drawn.Escapement += run.BlockAngle();
    drawn.Orientation += run.BlockAngle();
    if (!drawn.FixedSize) {
        int fullSize = 0;
        // Asked under the run's own key. The answer replaces the height, so text of different
        // heights can use the same glyphs; the own height travels on in `PlacedGlyphs` and scales
        // them back. For a full size of 64 and a height of 2 the scale is 2 / 64 = 0.03125.
        if (!engine->AcquireGlyphFullSize(key, fullSize)) return EGenerateResult::NotServed;
        drawn.Height = static_cast<float>(fullSize);
    }

    // Set before any glyph is generated, so the caller gets it even when that fails.
    levelLimit = LevelLimit(drawn);
    // Sideways is judged by the style's own escapement. The block's angle turns the flow as well
    // and does not put the glyphs across it.
    const PlacedGlyphs glyphs{TextStyleCache::Instance().Key(drawn), std::abs(own->Escapement) >= 1,
                              metrics->GlyphIndices(), metrics->GlyphPositions(), own->Height};
    return GenerateGlyphs(glyphs, *engine, items);
}

int TextureBasedRenderableGenerator::LevelLimit(const TextStyle& style) const {
    return style.FixedSize ? RenderableTextRun::kNoLimit : TextGlobalSetting::Instance().GlyphSize;
}

EGenerateResult TextureBasedRenderableGenerator::GenerateGlyphs(const PlacedGlyphs& glyphs, IFontEngine& engine,
                                                                ListOfRenderables& items) {
    // A style that could not be kept has no key.
    const TextStyle* const drawn = TextStyleCache::Instance().Find(glyphs.key);
    if (!drawn) return EGenerateResult::NotServed;
    const TextStyle& style = *drawn;

    // The answer may differ from what the flags ask for. The atlas key, the request and the effect
    // type all follow `option`, so that they agree.
    const EAntialias option = FontDeviceCache::Instance().GetCompatibleAntialiasOption(AntialiasOf(mFlags));
    GlyphMetricsList metrics(glyphs.indices.size());
    std::vector<GlyphInfoTexture> records(glyphs.indices.size());
    if (!engine.Acquire(AtlasKey(style, glyphs.key, option), option, glyphs.indices, metrics, records))
        return EGenerateResult::NotServed;

    // The first record is read below, so there must be one.
    if (records.empty()) return EGenerateResult::Success;

    // Before the pages are looked at: a turned run whose upright metrics are missing is not served, ink or none.
    const auto glyphSize = static_cast<float>(records.front().glyphSize);
    if (!CenterSidewaysGlyphs(engine, glyphs, style, glyphSize, metrics)) return EGenerateResult::NotServed;

    const std::vector<ARenderTexture*> pages = PagesOf(records);
    if (pages.empty()) return EGenerateResult::Success;

    // `glyphSize` is the size at which the metrics were measured. A width factor of 0.5, a height
    // of 2 and a size of 64 give (0.015625, 0.03125). The factor applies to fixed-size text too.
    const vec2f scale = vec2f(style.WidthFactor, 1) * (style.FixedSize ? 1 : glyphs.height / glyphSize);
    const auto type = option == EAntialias::Subpixel ? ETextEffectType::Subpixel : ETextEffectType::TextureBased;

    // An item has one texture, so the records are walked once for each page and those of other
    // pages skipped.
    for (ARenderTexture* page : pages) {
        const auto texture = Make<TextureInstance>(page, SamplerFor(*mDevice, style));
        TriangleList<GlyphVertex> quads(mFlags, style.WidthFactor);
        const auto appendQuads = [&] {
            const EGenerateResult appended = Append(items, quads.ToItem(*mDevice, type, style.Color, texture.Get()));
            // Cleared even on failure, so the next item starts with an empty list.
            quads.Clear();
            return appended == EGenerateResult::Success;
        };
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (records[i].texture != page) continue;
            // A quad is two triangles. Items that were already appended stay in `items` if a later
            // one fails.
            if (!quads.HasRoomFor(2) && !appendQuads()) return EGenerateResult::Failure;

            const auto [low, high] = PlaceBox(metrics[i], scale, glyphs.positions[i]);
            const auto [topLeft, bottomRight] = records[i].uv;
            // The corners run lower left, upper left, upper right, lower right, which is clockwise
            // before the width factor. The v coordinate grows downwards, so the low y goes with
            // that of `bottomRight`.
            quads.AddQuad({{{{low, 0}, {topLeft.x, bottomRight.y}},
                            {{low.x, high.y, 0}, topLeft},
                            {{high, 0}, {bottomRight.x, topLeft.y}},
                            {{high.x, low.y, 0}, bottomRight}}});
        }
        // Each page comes from some record, so at least one quad is waiting here.
        if (!appendQuads()) return EGenerateResult::Failure;
    }
    return EGenerateResult::Success;
}

bool TextureBasedRenderableGenerator::AppendBackground(const std::array<vec2f, 4>& corners, const vec4f& color) {
    // The corners must be clockwise, because `AddQuad` takes them so.
    mBackgrounds.push_back({corners, color});
    return true;
}

bool TextureBasedRenderableGenerator::GenerateBackgroundRenderItem(AutoPtr<IRenderItem>& item) {
    // Nothing collected is a success that leaves `item` as it was, so a caller must look at `item`
    // as well as the answer.
    if (mBackgrounds.empty()) return true;
    if (!mDevice) return false;

    // The corners are already final, so a width factor of 1 stands for no mirroring.
    TriangleList<BackgroundVertex> quads(mFlags, 1);
    for (const auto& [at, color] : mBackgrounds)
        quads.AddQuad({{{{at[0], 0}, color}, {{at[1], 0}, color}, {{at[2], 0}, color}, {{at[3], 0}, color}}});

    // Made once and then reused by later calls; if it cannot be had, the next call tries again.
    if (!mBackgroundEffect) mBackgroundEffect = TextEffect::NewSharedInstance(*mDevice, ETextEffectType::Background);
    if (!mBackgroundEffect) return false;
    item = quads.ToItem(*mBackgroundEffect, ETextEffectType::Background);
    return true;
}

EGenerateResult ShaderBasedSmoothRenderableGenerator::GenerateGlyphs(const PlacedGlyphs& glyphs, IFontEngine& engine,
                                                                     ListOfRenderables& items) {
    GlyphMetricsList metrics(glyphs.indices.size());
    std::vector<GlyphInfoGeometry> shapes(glyphs.indices.size());
    if (!engine.Acquire(glyphs.key, glyphs.indices, metrics, shapes)) return EGenerateResult::NotServed;

    const TextStyle* const drawn = TextStyleCache::Instance().Find(glyphs.key);
    if (!drawn) return EGenerateResult::NotServed;
    const TextStyle& style = *drawn;
    // The drawn style's height is the one these metrics were acquired at, unlike for atlas glyphs,
    // whose records name their size.
    if (!CenterSidewaysGlyphs(engine, glyphs, style, style.Height, metrics)) return EGenerateResult::NotServed;

    const vec2f scale = vec2f(style.WidthFactor, 1) * (style.FixedSize ? 1 : glyphs.height / style.Height);
    TriangleList<CurveVertex> triangles(mFlags, style.WidthFactor);
    const auto appendTriangles = [&] {
        const EGenerateResult appended =
            Append(items, triangles.ToItem(*mDevice, ETextEffectType::ShaderBased, style.Color));
        triangles.Clear();
        return appended;
    };
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        // Room is checked for the whole glyph, so that no glyph is divided between two items.
        if (!triangles.HasRoomFor(shapes[i].triangles->size()) && appendTriangles() != EGenerateResult::Success)
            return EGenerateResult::Failure;
        const vec2f base = PlaceBox(metrics[i], scale, glyphs.positions[i]).mMin;
        // Moves the shape so that the low corner of its box falls on that of the placed box. With
        // box corner (10, 0), scale 0.5 and base (100, 20), the point (12, 5) goes to (101, 22.5).
        const auto place = [&](const vec2f& point) { return vec3f((point - shapes[i].box.mMin) * scale + base, 0); };

        for (const auto& [corners, kind] : *shapes[i].triangles) {
            // The comparisons become 0 or 1, in the order that `CurveVertex::kind` gives.
            const vec2f flags(kind == ETriangleKind::Inner, kind == ETriangleKind::Convex);
            // With these coordinates the point of the curve at parameter t has u = t and v = t *
            // t, for example (0.5, 0.25) at its middle, which is the equation u * u = v. Concave
            // triangles are the counter-clockwise ones, so the list is told.
            triangles.AddTriangle({place(corners[0]), {0, 0}, flags}, {place(corners[1]), {0.5f, 0}, flags},
                                  {place(corners[2]), {1, 1}, flags}, kind != ETriangleKind::Concave);
        }
    }

    // Text of blanks alone has no triangles and succeeds without an item.
    if (triangles.IsEmpty()) return EGenerateResult::Success;
    return appendTriangles();
}

} // namespace QEL::Text
