// Line styles: a symbol definition, evaluated at a scale and laid by the library's renderer along lines with sharp
// corners, a closed contour, segments of no length and a line too short for one repetition.
#include "../FuzzSupport.h"

#include <qel/platform/symbols/PatternEngine.h>
#include <qel/platform/symbols/SAX2Parser.h>
#include <qel/platform/symbols/SE_Symbolization.h>
#include <qel/platform/symbols/StylizationParameter.h>
#include <qel/stylization/renderers/GeometryRenderer.h>

using namespace QEL;
using namespace QEL::Symbols;

namespace {

/// The lines of the first byte's choice, in millimetres.
LineBuffer LinesOf(unsigned choice) {
    LineBuffer lines;
    switch (choice % 4) {
    case 0: // A zigzag with a corner that turns back on itself, and a segment of no length.
        lines.MoveTo(0, 0, 0);
        lines.LineTo(40, 0, 0);
        lines.LineTo(40, 0, 0);
        lines.LineTo(0, 1, 0);
        lines.LineTo(30, 25, 0);
        break;
    case 1: // A closed square, and a second contour of one point.
        lines.MoveTo(0, 0, 0);
        lines.LineTo(20, 0, 0);
        lines.LineTo(20, 20, 0);
        lines.LineTo(0, 20, 0);
        lines.Close();
        lines.MoveTo(5, 5, 0);
        break;
    case 2: // Shorter than most repetitions.
        lines.MoveTo(1, 1, 0);
        lines.LineTo(1.5, 1.25, 0);
        break;
    default: // Far from the origin, in depth too.
        lines.MoveTo(1e7, -1e7, 5);
        lines.LineTo(1e7 + 50, -1e7 + 0.001, -5);
        lines.LineTo(1e7 + 50, -1e7 + 80, 0);
        break;
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte: the lines, the wrap mode, the scale and the refinement.
    const unsigned choice = data[0];
    Symbols::SAX2Parser parser;
    parser.ParseString(Fuzzing::BytesOf(data + 1, size - 1));
    const auto definition = parser.DetachSymbolDefinition();
    if (!definition) return 0;

    SE_Symbolization symbolization(*definition);
    // The renderer of the styles that the library lays along lines, which collects their lines without a device.
    const auto geometry = Make<Graphics::GeometryRenderer>();
    SE_Renderer& renderer = *geometry;
    const double scale = (choice & 0x40) ? 0.01 : 2.5;
    StylizationParameter parameter;
    parameter.refineLevel = 1 + int(choice >> 7) * 15;
    parameter.budget = 200'000;
    const LineBuffer lines = LinesOf(choice);
    for (SE_Style& style : symbolization.styles) {
        style.Evaluate({renderer, {scale, scale}, 1});
        if (SE_RenderStyle* evaluated = style.RenderStyle())
            if (SE_RenderLineStyle* line = evaluated->LineStyle()) line->wrap = SE_WrapMode((choice >> 2) % 4);
        style.Apply({lines, renderer, parameter});
    }
    return 0;
}
