/*
 * Adds to `ATextNode` what two kinds of node need. One inverts the colours of its realized runs
 * when its flag flips, and again for the new runs of a realization while the flag is set. The
 * other replaces the parse, layout and placing steps with plain-text ones, which read the render
 * flags when they run.
 */
#include <qel/text/nodes/TextNodes.h>

#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/text/TextSystem.h>
#include <qel/text/generators/TextEffectInstance.h>
#include <qel/text/layout/LayoutManager.h>
#include <qel/text/markup/QELMarkupParser.h>

#include <unordered_set>

namespace QEL::Text {
namespace {

template <class Instance>
void InvertAs(Devices::EffectInstance* effect) {
    if (auto* instance = InterfaceCast<Instance>(effect)) instance->Color(vec3f(1, 1, 1) - instance->Color());
}

} // namespace

void SimpleTextNode::Highlight(bool on) {
    // Inversion undoes itself (0.2 becomes 0.8, then 0.2 again), so it may run only when the flag
    // really changes.
    if (std::exchange(mHighlighted, on) != on) InvertColors();
}

void SimpleTextNode::FinishRuns() {
    if (mHighlighted) InvertColors();
}

void SimpleTextNode::InvertColors() const {
    // Collects each instance once: one shared by two items would otherwise be inverted twice and
    // look unchanged.
    std::unordered_set<Devices::EffectInstance*> effects;
    for (const LodRenderableTextRun& forms : RenderRuns())
        for (const RenderableTextRun& form : forms)
            for (const auto& item : form.items)
                effects.insert(item->EffectInst());

    for (Devices::EffectInstance* effect : effects) {
        InvertAs<TextEffectInstance>(effect);
        InvertAs<Devices::SolidEffectInstance>(effect);
    }
}

bool PlainTextNode::SetGlyphPositions(std::span<const float> offsets) {
    const std::lock_guard lock(TextSystem::Mutex());
    // Parsing comes first because a later parse would drop the offsets.
    if (!EnsureParsed()) return false;

    InvalidRealization();
    return FullText().SetGlyphPositions(offsets);
}

bool PlainTextNode::Parse(CommonFullText& text) {
    return QELMarkupParser::ParsePlainText(text) == ETextStatus::Success;
}

bool PlainTextNode::LayOut(CommonFullText& text) {
    const bool supplied = Objects::HasAny(RenderFlags(), ETextRenderFlags::SuppliedPositions);
    return LayoutManager::GeneratePlainLayout(text, IsAtBaseline(), supplied) == ETextStatus::Success;
}

void PlainTextNode::PlaceRuns(CommonFullText& text) {
    if (IsAtBaseline())
        LayoutManager::GenerateAbsolutePositionsForPlainTextRun(text);
    else
        ATextNode::PlaceRuns(text);
}

} // namespace QEL::Text
