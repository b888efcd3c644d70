/*
 * Turns each laid-out run into a set of drawable forms, one from each generator in the chain that
 * suits its style. `Initialize` has to fill the chains first: with empty ones a run gets no forms
 * and still counts as done. The overload for a whole text hands its runs one by one to the
 * overload for a single run. That one asks a generator for items around the run's origin, adds the
 * decoration lines, multiplies in the run's matrix and files the form by its level limit.
 */
#include <qel/text/generators/RenderableGeneratorFacade.h>

#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/objects/math/SharedMatrix.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/text/generators/GlyphGenerators.h>
#include <qel/text/generators/SHBasedRenderableGenerator.h>
#include <qel/text/metrics/ATextRunMetrics.h>
#include <qel/text/model/CommonFullText.h>
#include <qel/text/styles/TextStyleCache.h>

#include <algorithm>
#include <cmath>

namespace QEL::Text {
namespace {

using namespace Devices;

// The answer is false whatever happened, so a caller can report and leave in one statement.
bool ReportFailure() {
    ObjModel::Error(L"Error in RenderableGeneratorFacade::GenerateRenderable: rendering fails.");
    return false;
}

/// Places the run and slants it along its flow.
mat4f RunMatrix(const ATextRun& run, const TextStyle& style, const vec2f& position) {
    const float shear = ObliqueShear(style);
    const float angle = FlowAngleOf(run, style);
    const vec2f flow(std::cos(angle), std::sin(angle));
    return mat4f::FromAxes({Slanted({1, 0}, shear, flow), 0}, {Slanted({0, 1}, shear, flow), 0}, {0, 0, 1},
                           {position, 0});
}

/// Of two forms with the same limit, the first stays.
void InsertByLimit(LodRenderableTextRun& forms, RenderableTextRun form) {
    // Finds the first form whose limit is not smaller. With limits 40 and 10000 present, a form of
    // 20 goes before the 40, and another of 10000 is dropped. A form whose generator left the
    // limit at 0 goes to the front.
    const auto place = std::ranges::lower_bound(forms, form.levelLimit, {}, &RenderableTextRun::levelLimit);
    if (place == forms.end() || place->levelLimit != form.levelLimit) forms.insert(place, std::move(form));
}

} // namespace

bool RenderableGeneratorFacade::Initialize(ETextRenderFlags flags) {
    mTrueTypeChain.clear();
    // No flag gives the atlas alone, `Smooth` the curves alone, `AtlasAndSmooth` both; `Smooth`
    // with `AtlasAndSmooth` is again the curves alone. The atlas comes first in the chain, so it
    // wins if both report the same limit.
    if (!HasAny(flags, ETextRenderFlags::Smooth))
        mTrueTypeChain.push_back(std::make_unique<TextureBasedRenderableGenerator>(mContext, flags));
    if (HasAny(flags, ETextRenderFlags::Smooth | ETextRenderFlags::AtlasAndSmooth))
        mTrueTypeChain.push_back(std::make_unique<ShaderBasedSmoothRenderableGenerator>(mContext, flags));

    mSHXChain.clear();
    mSHXChain.push_back(std::make_unique<SHBasedRenderableGenerator>(mContext.VirtualDevice()));
    return true;
}

bool RenderableGeneratorFacade::GenerateRenderable(const CommonFullText& text,
                                                   std::vector<LodRenderableTextRun>& runs) {
    for (const ATextRun& run : text.Runs()) {
        // Runs without a line get no entry, so an index in `runs` need not be the index of the run
        // in the text.
        if (!run.Line()) continue;
        if (!run.Metrics()) return ReportFailure();

        // Collected apart, so a run that fails halfway leaves none of its forms in `runs`.
        LodRenderableTextRun forms;
        if (!GenerateRenderable(text, run, forms, run.mAbsolutePosition)) return false;
        runs.push_back(std::move(forms));
    }
    return true;
}

bool RenderableGeneratorFacade::GenerateRenderable(const CommonFullText& text, const ATextRun& run,
                                                   LodRenderableTextRun& forms, const vec2f& position) {
    // A run whose style the metrics refused measures as nothing and draws nothing: its glyphs would otherwise stand
    // at its origin at the refused height, which for a negative one turns them upside down.
    if (run.Metrics() && !run.Metrics()->HasAll(RunMetricsFlags::MetricsValid)) return true;

    const StyleKey key = run.GetTextStyleKey(text.mStyleKey);
    const TextStyle* style = TextStyleCache::Instance().Find(key);
    if (!style) return ReportFailure();

    for (const auto& generator : style->IsSHX ? mSHXChain : mTrueTypeChain) {
        RenderableTextRun form{.items = {}, .textHeight = style->Height};
        const EGenerateResult result = generator->GenerateRenderable(run, key, form.items, form.levelLimit);
        if (result == EGenerateResult::Failure) return ReportFailure();
        // Comes before the loop below, so that the lines are placed and slanted with the glyphs.
        // Each form gets lines of its own, as one form is drawn in place of another. A run without
        // glyph items can still be underlined.
        if (result == EGenerateResult::Success) PostGenerate(run, *style, form.items);

        for (const auto& item : form.items) {
            // What the generator put into the item's matrix is kept as the left factor. The
            // product goes into a new matrix object and the old one is not written.
            const mat4f& own = SharedMatrix::ValuesOf(item->WorldMatrix());
            item->WorldMatrix(Make<SharedMatrix>(own * RunMatrix(run, *style, position)).Get());
        }
        InsertByLimit(forms, std::move(form));
    }
    return true;
}

void RenderableGeneratorFacade::PostGenerate(const ATextRun& run, const TextStyle& style,
                                             ListOfRenderables& items) const {
    const DecorationEnds decorations = DecorationEndsOf(run, style);
    if (decorations.count == 0) return;

    // The count is of end points, not of lines: 4 ends make two lines.
    VertexBufferBuilder lines;
    for (int i = 0; i < decorations.count; ++i)
        lines.AddPosition({decorations.ends[std::size_t(i)], 0});

    // Without an item the run loses its decoration but does not fail.
    if (auto item = MakeLineItem(mContext.VirtualDevice(), lines, style.Color)) items.push_back(std::move(item));
}

} // namespace QEL::Text
