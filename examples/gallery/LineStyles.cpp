// A sheet of line styles, wrap modes, weights, caps, joins and textured strokes, straight from the stylization engine.

#include "Gallery.h"
#include "Host.h"

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/states/RenderStateCache.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/platform/symbols/StylizationParameter.h>
#include <qel/stylization/engine/StylizationEngine.h>
#include <qel/stylization/graph/StyleFragment.h>
#include <qel/stylization/styles/LineBufferWrapper.h>
#include <qel/stylization/styles/LineStyleCache.h>
#include <qel/text/TextSystem.h>
#include <qel/text/nodes/ATextNode.h>
#include <qel/toolkit/cache/AttributeLODList.h>
#include <qel/toolkit/traversal/TraversalState.h>

namespace Gallery {
namespace {

using namespace Symbols;
using Path = ListOfPoints3D<double>;

constexpr std::uint32_t kInk = 0xFF22303F;
constexpr std::uint32_t kBlue = 0xFF3C7DC4;
constexpr std::uint32_t kGuide = 0xFFE0A090;

/// Draws paths that are given in pixels.
class Sheet {
public:
    // Binds and clears the host's targets, then activates a camera with identity view and
    // projection, which leaves world space equal to clip space. ScreenToWorldMatrix reads the
    // context, so this has to come before the first stroke. Culling is off, so the winding of the
    // flat triangles doesn't matter.
    explicit Sheet(const Host& host) : mContext(&host.Device()) {
        AVirtualDevice& device = host.Device();
        device.SetTarget(host.Target(), host.DepthStencil());
        device.Clear(EClearFlags::All, {0.98f, 0.97f, 0.94f, 1});
        device.SetRasterizerState(device.States().Acquire<ARasterizerState>("FillNoCull"_id));
        Make<ARenderCamera>(mat4f(), mat4f())->Activate(mContext);
    }

    void Stroke(const Path& path, const SE_LineStroke& stroke) { Widen({LinesOf(path), stroke}); }

    // Lets the engine split the path by the named style. What comes back in the parameter is
    // lines, which go through Widen like a plain stroke, and nodes, which are drawn as text.
    void Pattern(const Path& path, const std::wstring& name, ESymbolWrapMode wrap = ESymbolWrapMode::AsDefined) {
        const std::wstring file = L":/symbols/" + name + L".xml";
        const auto style = LineStyleCache::Current()->Acquire(file.c_str(), 1.6, 1.6, wrap, false, true);

        StylizationParameter parameter;
        parameter.screenSpace = true;
        parameter.refineLevel = 8;
        mEngine.Render(LinesOf(path).get(), &parameter, style->SymbolRes()->Symbols());
        for (StrokedLines& result : parameter.results) {
            // The results are taken by reference because each is changed and then moved from; the
            // parameter is not read for lines again.
            result.stroke.weight *= 2;
            Widen(std::move(result));
        }
        for (const AutoPtr<ARefCounted>& node : parameter.nodes)
            Write(*InterfaceCast<Text::ATextNode>(node.Get()));
    }

    void Sausage(const Path& path) {
        Show(StylizationEngine::TessellateSausage(mContext, path, nullptr, Ink(kBlue).Get(), 16, true));
    }

    void Ribbon(const Path& path) {
        Show(StylizationEngine::TessellateRibbon(mContext, path, nullptr, Ink(kInk).Get(), 20, kPi<float> / 4, true));
    }

private:
    // Makes a new buffer for each call, as Widen moves it into its wrapper. The caller's path
    // stays untouched and can be drawn again, as DrawPatterns does with its boxes.
    static std::unique_ptr<LineBuffer> LinesOf(const Path& path) {
        auto lines = std::make_unique<LineBuffer>();
        for (const vec3d& point : path)
            lines->LineTo(point);
        return lines;
    }

    AutoPtr<EffectInstance> Ink(std::uint32_t color) const { return StyleFragment::AcquireEffectInst(mContext, color); }

    // Takes the lines over, has the engine turn them into triangles of the stroke's weight, and
    // shows those. The stroke's colour takes effect through the effect instance that Ink finds for
    // it.
    void Widen(StrokedLines stroked) {
        const auto wrapper = Make<LineBufferWrapper>();
        wrapper->SetLineBuffer(std::move(stroked.lines));
        wrapper->mStroke = Make<LineStroke>(stroked.stroke);
        wrapper->mEffect = Ink(stroked.stroke.color);
        Show(mEngine.Render(mContext, wrapper.Get(), StylizationEngine::ScreenToWorldMatrix(mContext).Get(), true));
    }

    void Write(Text::ATextNode& text) {
        TraversalState state;
        IteratorPtr extra;
        text.RenderFlags(Text::ETextRenderFlags::Smooth);
        // Has to precede the loop below, which draws the render items that the node holds once it
        // is realized.
        text.RealizeNode(mContext, state, extra);

        // The text node is placed in pixels, so its own matrix comes first and the step from
        // screen to world last. An item's matrix goes in front of both.
        const mat4f placement =
            text.WorldMatrix()->Values() * StylizationEngine::ScreenToWorldMatrix(mContext)->Values();
        text.AttributeList()->ForEachRenderItem([&](IRenderItem& item) {
            mContext.WorldMatrix(SharedMatrix::ValuesOf(item.WorldMatrix()) * placement);
            item.Draw(mContext, true);
        });
    }

    void Show(const AutoPtr<IRenderItem>& item) {
        // The context keeps its world matrix from one draw to the next, so it is set anew for each
        // item.
        mContext.WorldMatrix(item->WorldMatrix());
        item->Draw(mContext, true);
    }

    ADrawContext mContext;
    StylizationEngine& mEngine = *StylizationEngine::Current();
};

// Shifts the offsets to the origin at z = 0: {50, 60} with {0, 0}, {200, 0}, {260, 36} gives (50,
// 60), (250, 60), (310, 96).
Path At(const vec2d& origin, std::initializer_list<vec2d> offsets) {
    Path path;
    for (const vec2d& offset : offsets)
        path.emplace_back(origin + offset, 0);
    return path;
}

/// Loops, as of handwriting.
Path Loops(const vec2d& origin) {
    Path path;
    // Three turns in 189 points. Each turn moves on by 11 * 2 pi, about 69 pixels, but the sine
    // swings by 32, more than 11, so x runs backwards for part of a turn and the line crosses
    // itself.
    for (double t = 0; t < 6 * kPi<double>; t += 0.1)
        path.emplace_back(origin + vec2d(11 * t + 32 * std::sin(t), 40 * std::cos(t)), 0);
    return path;
}

void DrawPatterns(Sheet& sheet) {
    double y = 60;
    for (const wchar_t* name : {L"Dashed", L"CenterLine", L"Dotted", L"Fence", L"GasMain"}) {
        Path path = At({50, y}, {{0, 0}, {200, 0}, {260, 36}});
        // The wave starts at y + 18 + 18 = y + 36, level with the last corner, so a flat piece
        // from x = 310 to 340 joins the two. One path thus tests a pattern on straight lines,
        // corners and a curve.
        for (double x = 0; x <= 260; x += 10)
            path.emplace_back(340 + x, y + 18 + 18 * std::cos(x / 41), 0);
        sheet.Pattern(path, name);
        y += 74;
    }

    double x = 50;
    using enum ESymbolWrapMode;
    for (const ESymbolWrapMode wrap : {Bend, Rigid, Restart, Fit}) {
        // The box stays open between x + 36 and x, so that the start and the end of the pattern
        // can be told apart. The guide along the same path shows where a wrap mode leaves it.
        const Path box = At({x, 460}, {{0, 90}, {0, 0}, {100, 0}, {100, 90}, {36, 90}});
        sheet.Stroke(box, {kGuide, 1});
        sheet.Pattern(box, L"Dashed", wrap);
        x += 150;
    }
}

void DrawStrokes(Sheet& sheet) {
    // The weights grow ever faster: 1, 2, 4, 7, 11 and 16.
    for (int i = 0; i < 6; ++i)
        sheet.Stroke(At({700, 56.0 + 24 * i}, {{0, 0}, {520, 0}}), {kInk, 1 + i * (i + 1) / 2.0});

    // One number picks the cap of the line and the join of the corner. The corner's ends have no
    // caps, so only its join varies. The thin strokes mark the true paths, which shows how far a
    // cap or join reaches beyond them.
    for (int kind = 0; kind < 4; ++kind) {
        const Path line = At({710.0 + 140 * kind, 260}, {{0, 0}, {80, 0}});
        const Path corner = At({700.0 + 140 * kind, 350}, {{0, 80}, {48, 0}, {96, 80}});
        sheet.Stroke(line, {kBlue, 30, SE_LineCap(kind), SE_LineCap(kind)});
        sheet.Stroke(corner, {kBlue, 30, SE_LineCap::None, SE_LineCap::None, SE_LineJoin(kind), 40});
        sheet.Stroke(line, {kInk, 1});
        sheet.Stroke(corner, {kInk, 1});
    }

    sheet.Sausage(Loops({710, 560}));
    sheet.Ribbon(Loops({1000, 560}));
}

bool Draw(const std::string& stem) {
    const Host host(4, {1280, 640});
    if (!host) return false;
    Text::TextSystem::Initialize(&host.Device());
    // Declared after the host and before the sheet, so on return the sheet goes first, then the
    // text system, then the device it was given.
    const ScopeGuard shutDown([] { Text::TextSystem::ShutDown(); });

    Sheet sheet(host);
    DrawPatterns(sheet);
    DrawStrokes(sheet);
    return host.Save(stem);
}

const Scene kScene("line-styles", Draw);

} // namespace
} // namespace Gallery
