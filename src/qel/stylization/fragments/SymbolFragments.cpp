/*
 * Turns line items into styled, patterned and weighted strokes in three stages. The first converts
 * an item into a `LineBufferWrapper`, lets the engine lay symbols along it, and sends each result
 * on as a wrapper or, if it is thin and no pattern waits, as finished render items. The second
 * does the same with the pattern, and the third widens what is left into triangles. Each stage
 * passes on elements it does not handle, which is how finished items travel through the later
 * ones. `context.screenSpace` decides throughout under which matrix the results are drawn.
 */
#include <qel/stylization/fragments/SymbolFragments.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/meshes/IRenderGeom.h>
#include <qel/platform/symbols/StylizationParameter.h>
#include <qel/stylization/engine/StylizationEngine.h>
#include <qel/stylization/fragments/ThinLines.h>
#include <qel/stylization/styles/LineBufferWrapper.h>
#include <qel/stylization/styles/LineStyle.h>
#include <qel/text/nodes/ATextNode.h>
#include <qel/toolkit/traversal/TraversalState.h>

#include <algorithm>

namespace QEL::Graphics {

namespace {

// The refine level for a radius of 1 or less; larger nodes get lower levels, down to 1.
constexpr int kFinestRefineLevel = 16;
// A node with a smaller radius counts as having no size and gets no symbols.
constexpr float kLeastRadius = 1e-6f;
/// Where the lines of a style for pixels lie: in front of everything.
constexpr double kOverlayDepth = 1e-6f;
// Lines in pixels are drawn as plain lines up to this weight.
constexpr double kOnePixel = 1;

// Lines without a stroke are never wide, and a weight equal to the limit is still thin.
bool IsWiderThan(const LineBufferWrapper& wrapper, double weight) {
    return wrapper.mStroke && wrapper.mStroke->Description().weight > weight;
}

/// The matrix under which the lines, as they are at this point of the graph, are drawn in this visit.
AutoPtr<SharedMatrix> DrawingMatrix(const StyleGraphContext& context, const LineBufferWrapper& wrapper) {
    // Pixels need the way back to the world for the current view; lines in model space need just
    // their placement.
    return context.screenSpace ? StylizationEngine::ScreenToWorldMatrix(*context.drawContext)
                               : AStrokeFragment::PlacementOf(context, wrapper);
}

/// Results in model space are kept for every visit, so they are placed by the visit's path, as their source is; those
/// in pixels are placed once, for the view.
void Place(const StyleGraphContext& context, const LineBufferWrapper& wrapper, const AutoPtr<SharedMatrix>& drawing,
           IRenderItem& item) {
    // Without a source item there is no path to follow, so the drawing matrix is used even in
    // model space, and the parent is ignored because that matrix already holds the whole
    // placement.
    const bool followsThePath = !context.screenSpace && wrapper.mSourceItem;
    item.WorldMatrix(followsThePath ? wrapper.mSourceItem->WorldMatrix() : drawing.Get());
    item.IgnoreParentTransform(followsThePath ? wrapper.mSourceItem->IgnoreParentTransform() : true);
}

/// Without geometry, which the item would first have to make.
AutoPtr<RenderItem> PropertiesOf(const IRenderItem* item) {
    const auto copy = Make<RenderItem>();
    // A null source leaves the new item with its initial properties.
    if (item) copy->CopyProperties(*item);
    return copy;
}

/// Adds the items of a text that the engine has set along the lines.
void AddSymbolText(const StyleGraphContext& context, Text::ATextNode& text, const LineStroke* stroke,
                   const SharedMatrix* matrix, CacheContainer& out) {
    if (stroke) {
        // The colour is set before the node is realized below, so that the text is built with it.
        // Without a stroke the text keeps its own.
        Text::TextStyle style = text.DefaultTextStyle();
        style.Color = Symbols::UnpackStrokeColor(stroke->LineColor());
        text.DefaultTextStyle(style);
    }

    // The text's own matrix acts first, then the one that draws the lines.
    const auto placement = Make<SharedMatrix>(
        ADevMatrix::Multiply(SharedMatrix::ValuesOf(text.WorldMatrix()), SharedMatrix::ValuesOf(matrix)));
    text.WorldMatrix(placement.Get(), false);

    IteratorPtr extra;
    text.RealizeNode(*context.drawContext, *context.state, extra);

    // Text in pixels faces the reader in the picture; under a matrix that draws pixels at their place and mirrors, the
    // device takes the other winding for the front. A mirror across the text's own plane, which moves none of its
    // points, turns it back.
    const bool turnsOver = context.screenSpace && StylizationEngine::ScreenToWorldMirrors(*context.drawContext);
    const mat4f acrossItsPlane = turnsOver ? mat4f::Scaling({1, 1, -1}) : mat4f();

    // Reads back what RealizeNode has just stored, in its unstylized form and at the finest level.
    const CacheContainer realized = text.AttributeList()->GetClosestCacheContainer(
        AttributeLODList::BaseDataID(), AttributeLODList::UnstylizedID(), kFinestLOD);
    for (const CacheEntry::Slot& slot : realized.Slots()) {
        IRenderItem* item = InterfaceCast<IRenderItem>(slot.object.Get());
        if (!item) continue;

        const mat4f inText = ADevMatrix::Multiply(SharedMatrix::ValuesOf(item->WorldMatrix()), acrossItsPlane);
        // The item's place within the text comes first, then that of the text. The product is
        // complete, which is why the parent transform is switched off below.
        const mat4f world = ADevMatrix::Multiply(inText, *placement);
        item->WorldMatrix(Make<SharedMatrix>(world).Get());
        item->IgnoreParentTransform(true);
        out.Add(item);
    }
}

} // namespace

SymbolizationFragment::SymbolizationFragment(const UString* id) : Prototype(id, EResults::Cacheable) {
    AddInput(StyleParameters::LineStyle(), AParameter::EType::CountedObject);
    // The pattern is not laid by this class itself: it merely asks whether there is one, and then
    // holds the lines back as wrappers.
    AddInput(StyleParameters::LinePattern(), AParameter::EType::CountedObject);
    AddEngineInput();
    AddInput(StyleParameters::LineStroke(), AParameter::EType::CountedObject);
    AddInput(StyleParameters::GetEffectInstFromStroke(), AParameter::EType::Bool);
}

int SymbolizationFragment::ComputeRefineLevel(float radius, int lod, int lodBound) {
    if (radius < kLeastRadius || lod < lodBound) return -1;

    // At the finest level a radius of 1024 gives 10, and so a refine level of 16 - 10 = 6. At half
    // that level the same radius gives 20, which is past the end of the scale and answers 1. A
    // radius below 1 has a negative logarithm and answers 16.
    const float coarseness = std::log2(radius) * kFinestLOD / float(lod);
    if (coarseness >= kFinestRefineLevel) return 1;
    return coarseness > 0 ? kFinestRefineLevel - int(coarseness) : kFinestRefineLevel;
}

int SymbolizationFragment::RefineLevel(const StyleGraphContext& context) {
    const TraversalState& state = *context.state;
    // The radius is that of the world box, so the level follows the size of the node in the world,
    // not on the screen.
    return ComputeRefineLevel(float(state.mWorldBox.Radius()), state.mActiveLOD, state.mStylizationThreshold);
}

LineStyle* SymbolizationFragment::StyleWithSymbols(const UString* input) const {
    LineStyle* style = ValueOf(input).AsObject<LineStyle>();
    // Both links are tested here because `Symbolize` follows them without asking again.
    return style && style->SymbolRes() && style->SymbolRes()->Symbols() ? style : nullptr;
}

std::optional<Symbols::StylizationParameter> SymbolizationFragment::Symbolize(const Symbols::LineBuffer& lines,
                                                                              LineStyle& style, int refineLevel,
                                                                              bool screenSpace) const {
    // Declared outside the branch because the engine reads from it further down. Flattening works
    // on a copy, and the caller's lines keep their depth, which they need if the engine gives up
    // and they are drawn as they are.
    std::optional<Symbols::LineBuffer> flattened;
    if (style.IsScreenSpace()) {
        for (vec3d& point : flattened.emplace(lines).Points())
            point.z = kOverlayDepth;
    }

    Symbols::StylizationParameter parameter;
    // Symbolization stops before this point when the level is -1, but the pattern stage passes it
    // on, and here it becomes 1, the coarsest.
    parameter.refineLevel = std::max(refineLevel, 1);
    parameter.screenSpace = screenSpace;
    parameter.keepsSources = lines.HasSegmentSources();
    // Uses the engine unchecked: both callers test for it first.
    if (!Engine()->Render(flattened ? &*flattened : &lines, &parameter, style.SymbolRes()->Symbols())) return {};
    return parameter;
}

bool SymbolizationFragment::ProcessAttribute(StyleGraphContext& context, ARefCounted* element, CacheContainer& out) {
    const LineItem* item = InterfaceCast<LineItem>(element);
    if (!item) return Emit(element, out);

    // Holds the lines as they came, with all that the results need to be drawn. It is the source
    // of each result's wrapper, and is itself drawn when there is no style or the engine gives up.
    const auto plain = Make<LineBufferWrapper>();
    plain->mLines = item->GetEditableLineBuffer()->GenerateLineBuffer();
    if (!plain->mLines || !context.drawContext) return false;

    const bool isStrokeColored = ValueOf(StyleParameters::GetEffectInstFromStroke()).AsBool();
    plain->mStroke = ValueOf(StyleParameters::LineStroke()).AsObject<LineStroke>();
    // The item's own effect, unless the stroke is to give the colour and there is a "LineStroke"
    // to take it from; that case is handled below.
    plain->mEffect = item->EffectInst();
    plain->mMatrix = context.state->GetItemMatrix(*item);
    plain->mSourceItem = PropertiesOf(item);
    // Its own factor only: each visit adds the path by which it reaches the node.
    plain->mSourceItem->WorldMatrix(context.state->ItemMatrixFactors(*item).first);
    if (isStrokeColored && plain->mStroke)
        plain->mEffect = AcquireEffectInst(*context.drawContext, plain->mStroke->LineColor());

    LineStyle* style = StyleWithSymbols(StyleParameters::LineStyle());
    const int refineLevel = RefineLevel(context);
    // Tested before the engine, so lines that get no symbols are still drawn when there is no
    // engine. A missing engine is a failure only once symbols are wanted.
    if (!style || refineLevel < 1) return ToRenderItems(context, *plain, out);
    if (!Engine()) return false;

    auto symbols = Symbolize(*plain->mLines, *style, refineLevel, context.screenSpace);
    if (!symbols) return ToRenderItems(context, *plain, out);

    // The last result goes out first, so the output has the reverse of the engine's order; the
    // nodes below are taken the same way.
    for (auto result = symbols->results.rbegin(); result != symbols->results.rend(); ++result) {
        const auto wrapper = plain->With(std::move(result->lines));
        // A "LineStroke" overrides the strokes of the symbols. Otherwise the result's own stroke
        // must be set before ToRenderItems, which compares its weight to decide whether the lines
        // are wide.
        if (!plain->mStroke) {
            wrapper->mStroke = Make<LineStroke>(result->stroke);
            if (isStrokeColored) wrapper->mEffect = AcquireEffectInst(*context.drawContext, result->stroke.color);
        }
        ToRenderItems(context, *wrapper, out);
    }
    // Nodes other than text are skipped. The stroke passed along is null without a "LineStroke",
    // and then the text is not recoloured.
    for (auto node = symbols->nodes.rbegin(); node != symbols->nodes.rend(); ++node)
        if (auto* text = InterfaceCast<Text::ATextNode>(node->Get()))
            AddSymbolText(context, *text, plain->mStroke.Get(), DrawingMatrix(context, *plain).Get(), out);
    return true;
}

bool SymbolizationFragment::ToRenderItems(const StyleGraphContext& context, LineBufferWrapper& wrapper,
                                          CacheContainer& out) const {
    // Any value counts, even a pattern without symbols. The wrapper then still goes on, and
    // `LinePatternFragment` converts it or passes it to the widening.
    const bool awaitsPattern = ValueOf(StyleParameters::LinePattern()).HasValue();
    // A weight of 0.5 is thin in pixels and becomes render items here, but in model space it
    // exceeds 0 and goes on as a wrapper.
    if (awaitsPattern || IsWiderThan(wrapper, context.screenSpace ? kOnePixel : 0)) return Emit(&wrapper, out);

    LineBufferToRenderItems(context, wrapper, out);
    return true;
}

// Makes one render item for each geometry that the lines yield. All share the matrix and the
// effect, but each has its own copy of the source's properties.
void SymbolizationFragment::LineBufferToRenderItems(const StyleGraphContext& context, const LineBufferWrapper& wrapper,
                                                    CacheContainer& out) {
    const AutoPtr<SharedMatrix> matrix = DrawingMatrix(context, wrapper);
    for (const auto& geometry : LineBufferToRenderGeoms(*context.drawContext, *wrapper.mLines, context.screenSpace)) {
        const AutoPtr<RenderItem> item = PropertiesOf(wrapper.mSourceItem.Get());
        item->RenderGeometry(geometry.Get());
        // Set after the properties are copied, so that the wrapper's effect, which may carry the
        // stroke's colour, is the one that counts.
        item->EffectInst(wrapper.mEffect.Get());
        Place(context, wrapper, matrix, *item);
        out.Add(item.Get());
    }
}

bool LinePatternFragment::ProcessAttribute(StyleGraphContext& context, ARefCounted* element, CacheContainer& out) {
    LineBufferWrapper* wrapper = InterfaceCast<LineBufferWrapper>(element);
    // Render items and texts that symbolization has already finished pass through here.
    if (!wrapper) return Emit(element, out);
    if (!wrapper->mLines || !context.drawContext) return false;

    LineStyle* pattern = StyleWithSymbols(StyleParameters::LinePattern());
    // Without usable symbols the lines are not lost: they are converted or passed on unpatterned,
    // as they are when the engine gives up below.
    if (!pattern) return ToRenderItems(context, *wrapper, out);
    if (!Engine()) return false;

    auto symbols = Symbolize(*wrapper->mLines, *pattern, RefineLevel(context), false);
    if (!symbols) return ToRenderItems(context, *wrapper, out);

    for (auto result = symbols->results.rbegin(); result != symbols->results.rend(); ++result)
        ToRenderItems(context, *wrapper->With(std::move(result->lines)), out);
    return true;
}

// Unlike the base class's version, it waits for no further pattern and has the same limit in both
// spaces: a model space wrapper of weight 0.5, which symbolization passed on, becomes plain lines
// here.
bool LinePatternFragment::ToRenderItems(const StyleGraphContext& context, LineBufferWrapper& wrapper,
                                        CacheContainer& out) {
    if (IsWiderThan(wrapper, kOnePixel)) return Emit(&wrapper, out);

    LineBufferToRenderItems(context, wrapper, out);
    return true;
}

bool LineWeightFragment::ProcessAttribute(StyleGraphContext& context, ARefCounted* element, CacheContainer& out) {
    const auto* wrapper = InterfaceCast<LineBufferWrapper>(element);
    // Tested before the engine, so finished render items pass even where there is none. A wrapper
    // without a source item is passed on too, not widened.
    if (!wrapper || !wrapper->mSourceItem) return Emit(element, out);

    StylizationEngine* engine = Engine();
    if (!engine || !context.drawContext) return false;

    // A wrapper that makes no triangles, such as one wholly behind the eye, is left out, and the others go on.
    const AutoPtr<SharedMatrix> matrix = DrawingMatrix(context, *wrapper);
    // The engine widens under the same matrix that Place then receives. The two belong together:
    // for lines in pixels it becomes the strokes' own world matrix.
    if (const auto strokes = engine->Render(*context.drawContext, wrapper, matrix.Get(), context.screenSpace)) {
        Place(context, *wrapper, matrix, *strokes);
        out.Add(strokes.Get());
    }
    return true;
}

} // namespace QEL::Graphics
