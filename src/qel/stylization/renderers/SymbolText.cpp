// The texts of symbols, which the geometry renderer measures and draws as plain text nodes.

#include <qel/stylization/renderers/GeometryRenderer.h>

#include <qel/platform/symbols/SE_RenderStyle.h>
#include <qel/platform/symbols/StylizationParameter.h>
#include <qel/text/nodes/TextNodes.h>

namespace QEL::Graphics {

using namespace Symbols;
using Text::TextStyle;

namespace {

// Height and typeface are all that `RealizeStyleBounds` measures with; an empty face name leaves
// the default of `TextStyle`.
TextStyle FontOf(const SE_RenderText& text) {
    TextStyle style;
    style.Height = float(text.height);
    if (!text.faceName.empty()) style.Typeface = text.faceName;
    return style;
}

TextStyle LookOf(const SE_RenderText& text) {
    TextStyle style = FontOf(text);
    style.Weight = text.bold ? TextStyle::kBoldWeight : TextStyle::kNormalWeight;
    style.Italic = text.italic;
    style.Underline = text.underline;
    style.Overline = text.overline;
    style.ObliqueAngle = float(text.obliqueAngle);
    style.Color = UnpackStrokeColor(text.color);
    return style;
}

AutoPtr<Text::PlainTextNode> NodeOf(const SE_RenderText& text, const TextStyle& style) {
    const auto node = Make<Text::PlainTextNode>();
    node->TextData(text.content.c_str());
    node->DefaultTextStyle(style);
    return node;
}

} // namespace

void GeometryRenderer::RealizeStyleBounds(SE_RenderStyle* style) {
    // The flag is set on the first call, so later calls measure nothing and leave the bounds as
    // they are.
    if (!style || std::exchange(style->boundsRealized, true)) return;

    for (SE_RenderPrimitive& primitive : style->primitives) {
        auto* const text = std::get_if<SE_RenderText>(&primitive);
        if (!text) continue;

        text->bounds = NodeOf(*text, FontOf(*text))->Extent();
        // Taken before the shift to the anchor, since `DrawScreenText` needs it relative to the
        // text's own origin. A text from y = 2 to 10 with its anchor at y = 20 gets the centre 6
        // and bounds from 22 to 30.
        text->verticalCenter = text->bounds.Center().y;
        text->bounds.Translate(vec2f(text->anchor));
        style->bounds.IncludeBox(text->bounds);
    }
}

void GeometryRenderer::DrawScreenText(const SE_RenderText& text, const SE_Matrix* transform, const vec3d& anchor,
                                      bool transformAnchor, StylizationParameter* parameter) {
    if (!parameter || parameter->IsOverBudget()) return;

    constexpr int kAxisZ = 2;
    constexpr double kSmallestRotation = 1e-6;
    // The factors apply from left to right. The text's middle line goes to y = 0 first, so that
    // the flip and the rotation turn about it and the frame then places the result.
    mat4f placement = mat4f::Translation({0, -float(text.verticalCenter), 0});
    // An exact half turn about x: a rounded one would tilt half of the text through the near plane.
    if (parameter->screenSpace) placement = placement * mat4f::Scaling({1, -1, -1});
    if (std::abs(text.rotation) > kSmallestRotation)
        placement = placement * mat4f::Rotation(kAxisZ, Text::ToRadians(float(text.rotation)));

    if (transform) {
        // A copy, as its origin is replaced: by the anchor itself, or by the anchor's image if
        // that is still in the space before `transform`.
        SE_Matrix frame = *transform;
        frame.Origin(transformAnchor ? QEL::TransformPoint(anchor, *transform) : anchor);
        placement = placement * mat4f(frame);
    }

    const auto node = NodeOf(text, LookOf(text));
    node->WorldMatrix(Make<SharedMatrix>(placement).Get());
    // Nothing is drawn yet; the node waits in the list of `parameter`.
    parameter->nodes.push_back(node);
}

} // namespace QEL::Graphics
