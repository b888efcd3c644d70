/*
 * Turns the start, text and end events of nested markup into one symbol definition, and throws
 * `DefinitionError` on what it does not accept. `StartElement` goes one level deeper, and that
 * depth decides whether the element is read as definition, layer or shape. Reading an attribute
 * takes it out of `Element`, so one that remains afterwards is an error. Layers and shapes are
 * appended at once and later events reach the open one through `back()`, so events must come in
 * document order, each start matched by its end.
 */
#include <qel/platform/symbols/DefinitionBuilder.h>

#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/strings/Numbers.h>

#include <charconv>

namespace QEL::Symbols {
namespace {

constexpr std::uint32_t kOpaque = 0xFF000000;
/// In millimetres; it keeps every later product finite.
constexpr double kLargestNumber = 1e9;

/// Hands out the attributes of one element, each at most once, so that those left over are unknown.
class Element {
public:
    Element(const std::string& name, DefinitionBuilder::Attributes attributes)
        : mName(name), mAttributes(std::move(attributes)) {}

    bool Is(std::string_view name) const { return mName == name; }

    [[noreturn]] void Fail(const std::string& fault) const { throw DefinitionError('<' + mName + "> " + fault); }

    // Call this last: an attribute that the element does know but has not yet read would be
    // reported too.
    void RejectOtherAttributes() const {
        if (!mAttributes.empty()) Fail("has no attribute \"" + mAttributes.begin()->first + '"');
    }

    std::optional<std::string> Text(const std::string& name) {
        // Extracting removes the entry, so a second call with the same name finds nothing.
        const auto taken = mAttributes.extract(name);
        return taken ? std::optional(taken.mapped()) : std::nullopt;
    }

    /// Without a fallback the attribute is required.
    double Number(const std::string& name, std::optional<double> fallback = {}) {
        const auto text = Text(name);
        if (!text && !fallback) Fail("needs \"" + name + '"');
        // The fallback stands in only for a missing attribute; one that is present but malformed
        // fails in `NumberIn`.
        return text ? NumberIn(*text, name) : *fallback;
    }

    double Size(const std::string& name, std::optional<double> fallback = {}) {
        const double size = Number(name, fallback);
        if (size < 0) FailValue(name);
        return size;
    }

    std::vector<vec2d> Points(const std::string& name, std::size_t least) {
        const auto text = Text(name);
        if (!text) Fail("needs \"" + name + '"');

        const std::vector<std::string_view> numbers = Tokens(*text, " ,\t\r\n");
        // `least` counts points, so a polygon's 3 asks for at least six numbers; an odd count
        // leaves an x without its y.
        if (numbers.size() % 2 != 0 || numbers.size() < 2 * least) FailValue(name);

        std::vector<vec2d> points;
        for (std::size_t i = 0; i < numbers.size(); i += 2)
            points.emplace_back(NumberIn(numbers[i], name), NumberIn(numbers[i + 1], name));
        return points;
    }

    /// The origin by default.
    vec2d Point(const std::string& name) {
        // Tested first because `Points` treats a missing attribute as an error.
        if (!mAttributes.contains(name)) return {};

        const std::vector<vec2d> points = Points(name, 1);
        if (points.size() > 1) FailValue(name);
        return points.front();
    }

    /// Black by default.
    std::uint32_t Color() {
        const std::string text = Text("color").value_or("#000000");
        const bool hasAlpha = text.size() == std::string_view("#AARRGGBB").size();
        if (!text.starts_with('#') || !(hasAlpha || text.size() == std::string_view("#RRGGBB").size()))
            FailValue("color");

        std::uint32_t color = 0;
        const char* end = text.data() + text.size();
        // The length is already checked, so at most eight digits arrive and cannot overflow.
        // Parsing stops at the first character that is no hex digit, and `end` is then not
        // reached.
        if (std::from_chars(text.data() + 1, end, color, 16).ptr != end) FailValue("color");
        // "#FF0000" becomes 0xFFFF0000, while "#80FF0000" keeps its own alpha.
        return hasAlpha ? color : color | kOpaque;
    }

    /// `words` name the values from 0 up.
    template <class Value>
    Value Choice(const std::string& name, std::initializer_list<std::string_view> words, Value fallback) {
        const auto text = Text(name);
        if (!text) return fallback;

        for (const std::string_view& word : words)
            if (word == *text) return Value(&word - words.begin());
        FailValue(name);
    }

    // Index 0 is false and 1 is true; other spellings, such as "1" or "yes", fail.
    bool Flag(const std::string& name, bool fallback = false) { return Choice(name, {"false", "true"}, fallback); }

private:
    [[noreturn]] void FailValue(const std::string& name) const { Fail("has a bad value for \"" + name + '"'); }

    double NumberIn(std::string_view text, const std::string& name) const {
        const auto number = ParseNumber<double>(text);
        // Written as a negated `<=` so that NaN, which compares false with everything, is rejected
        // as well.
        if (!number || !(std::abs(*number) <= kLargestNumber)) FailValue(name);
        return *number;
    }

    // Borrowed, so the name must outlive the element; `StartElement` keeps both within one call.
    const std::string& mName;
    DefinitionBuilder::Attributes mAttributes;
};

SE_LineStroke ReadStroke(Element& element) {
    SE_LineStroke stroke;
    stroke.color = element.Color();
    stroke.weight = element.Size("weight", 0);
    stroke.startCap = element.Choice("cap", {"none", "round", "triangle", "square"}, stroke.startCap);
    // One attribute sets both ends.
    stroke.endCap = stroke.startCap;
    stroke.join = element.Choice("join", {"none", "bevel", "round", "miter"}, stroke.join);
    stroke.miterLimit = element.Size("miterLimit", stroke.miterLimit);
    return stroke;
}

SE_RenderPolyline ReadPolyline(Element& element) {
    SE_RenderPolyline polyline{element.Points("points", 1), ReadStroke(element)};
    // A single point is doubled, so the line always has two points, here with no length between
    // them.
    if (polyline.points.size() == 1) polyline.points.push_back(polyline.points.front());
    return polyline;
}

SE_RenderPolyline ReadCircle(Element& element) {
    constexpr int kChords = SE_RenderPolyline::kCircleChords;
    const vec2d center = element.Point("center");
    const double radius = element.Size("radius");

    SE_RenderPolyline circle{{}, ReadStroke(element), true};
    for (int i = 0; i <= kChords; ++i) {
        // The remainder brings the last angle back to exactly 0, so the last point equals the
        // first bit for bit; the sine of a rounded full turn would miss it slightly.
        const double angle = kTwoPi<double> * (i % kChords) / kChords;
        circle.points.push_back(center + vec2d(std::cos(angle), std::sin(angle)) * radius);
    }
    return circle;
}

SE_RenderText ReadText(Element& element) {
    // `content` is not set here: it arrives later through `Characters`.
    SE_RenderText text;
    text.anchor = element.Point("at");
    text.color = element.Color();
    text.height = element.Size("height");
    text.faceName = FromUTF8(element.Text("face").value_or(""));
    text.bold = element.Flag("bold");
    text.italic = element.Flag("italic");
    text.underline = element.Flag("underline");
    text.overline = element.Flag("overline");
    text.rotation = element.Number("rotation", 0);
    text.obliqueAngle = element.Number("oblique", 0);
    return text;
}

SE_RenderPrimitive ReadPrimitive(Element& element) {
    if (element.Is("Polyline")) return ReadPolyline(element);
    if (element.Is("Circle")) return ReadCircle(element);
    if (element.Is("Polygon")) return SE_RenderPolygon{element.Points("points", 3), element.Color()};
    if (element.Is("Text")) return ReadText(element);
    // `Fail` does not return, so no value is needed here.
    element.Fail("is no shape");
}

SE_RenderStyle ReadLayer(Element& element) {
    SE_RenderStyle layer;
    if (element.Is("AlongLine")) {
        // The rule is created first so that its own defaults serve as the fallbacks below.
        auto& rule = layer.rule.emplace<SE_RenderLineStyle>();
        rule.repeat = element.Size("repeat", rule.repeat);
        rule.start = element.Number("start", rule.start);
        rule.wrap = element.Choice("wrap", {"bend", "rigid", "restart", "fit"}, rule.wrap);
        rule.cornerAngle = element.Size("cornerAngle", rule.cornerAngle);
    } else if (element.Is("AtPoints")) {
        auto& rule = layer.rule.emplace<SE_RenderPointStyle>();
        rule.placement = element.Choice("where", {"vertices", "start", "end", "ends", "middle"}, rule.placement);
        rule.aligned = element.Flag("aligned", rule.aligned);
    } else {
        element.Fail("is no layer");
    }
    return layer;
}

} // namespace

void DefinitionBuilder::StartElement(const std::string& name, Attributes attributes) {
    Element element(name, std::move(attributes));
    switch (++mLevel) {
    case Definition:
        if (!element.Is("SymbolDefinition")) element.Fail("is no symbol definition");
        // Taken and dropped, since otherwise `RejectOtherAttributes` would refuse it.
        element.Text("name"); // For the reader of the file.
        mDefinition.sizedInDeviceUnits = element.Choice("units", {"world", "device"}, false);
        break;
    case Layer: mDefinition.layers.push_back(ReadLayer(element)); break;
    // A layer exists at this depth, because the level above either appended one or threw.
    case Primitive: mDefinition.layers.back().primitives.push_back(ReadPrimitive(element)); break;
    // This holds for `<Text>` too, which takes characters but no elements.
    default: element.Fail("stands inside a shape");
    }
    element.RejectOtherAttributes();
}

void DefinitionBuilder::Characters(std::string_view text) {
    if (SE_RenderText* open = OpenText())
        open->content += FromUTF8(text);
    else if (!UnPad(text).empty())
        throw DefinitionError("text stands outside <Text>");
}

void DefinitionBuilder::EndElement() {
    // Checked before the level drops, while `mLevel` still stands for the element that is closing.
    if (mLevel == Definition && mDefinition.layers.empty()) throw DefinitionError("the definition has no layer");
    if (mLevel == Layer && mDefinition.layers.back().primitives.empty())
        throw DefinitionError("the layer has no shape");
    --mLevel;
}

SE_RenderText* DefinitionBuilder::OpenText() {
    // The level is tested first, as `back()` needs a shape to be there; a shape other than text
    // gives null. The pointer holds only until another shape or layer is appended.
    return mLevel == Primitive ? std::get_if<SE_RenderText>(&mDefinition.layers.back().primitives.back()) : nullptr;
}

} // namespace QEL::Symbols
