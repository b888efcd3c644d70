#include <qel/platform/fonts/strokes/StrokeFont.h>

#include <qel/platform/objects/strings/Numbers.h>

#include <charconv>
#include <span>

namespace QEL::Text {
namespace {

constexpr double kMaxNumber = 1000;
constexpr unsigned kLastCharacter = 0x10FFFF;

using Words = std::span<const std::string_view>;
using Numbers = std::vector<double>;

std::optional<Numbers> ReadNumbers(Words words) {
    Numbers numbers;
    for (const std::string_view word : words) {
        const auto number = ParseNumber<double>(word);
        if (!number || !(std::abs(*number) <= kMaxNumber)) return std::nullopt;
        numbers.push_back(*number);
    }
    return numbers;
}

/// One character, or "U+" and its hexadecimal code. 0 for anything else.
wchar_t ReadCharacter(std::string_view word) {
    if (!word.starts_with("U+")) {
        const KString text = FromUTF8(word);
        return text.size() == 1 ? text.front() : 0;
    }

    unsigned code = 0;
    const char* end = word.data() + word.size();
    const bool isWhole = std::from_chars(word.data() + 2, end, code, 16).ptr == end;
    return isWhole && code <= kLastCharacter ? code : 0;
}

/// The angle as one from 0 up to a whole turn.
double WithinTurn(double degrees) {
    return (degrees - std::floor(degrees / 360) * 360) * kPi<double> / 180;
}

void IncludeArc(_Box2& ink, const StrokeArc& arc) {
    const auto include = [&](double angle) {
        ink.IncludePoint(vec2f(arc.circle.center + vec2d(std::cos(angle), std::sin(angle)) * arc.circle.radius));
    };
    include(arc.start);
    include(arc.end);
    for (double quarter = std::ceil(arc.start / kHalfPi<double>); quarter * kHalfPi<double> < arc.end; ++quarter)
        include(quarter * kHalfPi<double>);
}

class Parser {
public:
    bool ReadLine(Words words) {
        const std::string_view keyword = words.front();
        if (!mHasHeader) return mHasHeader = words.size() == 2 && keyword == "strokefont" && words[1] == "1";
        if (keyword == "glyph") return BeginGlyph(mFont.glyphs, words.subspan(1));
        if (keyword == "vertical") return BeginGlyph(mFont.verticalGlyphs, words.subspan(1));

        const auto numbers = ReadNumbers(words.subspan(1));
        if (!numbers) return false;
        if (keyword == "metrics") return SetMetrics(*numbers);
        if (!mGlyph) return false;
        if (keyword == "line") return AddLines(*numbers);
        if (keyword == "circle") return AddCircle(*numbers);
        return keyword == "arc" && AddArc(*numbers);
    }

    std::optional<StrokeFont> Finish() { return mHasHeader ? std::optional(std::move(mFont)) : std::nullopt; }

private:
    bool BeginGlyph(std::map<wchar_t, StrokeGlyph>& glyphs, Words words) {
        if (words.size() != 2) return false;

        const wchar_t character = ReadCharacter(words[0]);
        const auto advance = ReadNumbers(words.subspan(1));
        if (!character || !advance || advance->front() < 0 || glyphs.contains(character)) return false;

        mGlyph = &glyphs[character];
        mGlyph->advance = advance->front();
        return true;
    }

    bool SetMetrics(const Numbers& n) {
        if (n.size() != 2 || n[0] <= 0 || n[1] > 0) return false;

        mFont.ascent = n[0];
        mFont.descent = n[1];
        return true;
    }

    bool AddLines(const Numbers& n) {
        if (n.size() < 4 || n.size() % 2 != 0) return false;

        for (std::size_t i = 0; i < n.size(); i += 2) {
            const vec2d point(n[i], n[i + 1]);
            mGlyph->ink.IncludePoint(vec2f(point));
            if (i > 0) mGlyph->strokes.emplace_back(StrokeLine{{n[i - 2], n[i - 1]}, point});
        }
        return true;
    }

    bool AddCircle(const Numbers& n) {
        if (n.size() != 3 || n[2] <= 0) return false;

        const StrokeCircle circle{{n[0], n[1]}, n[2]};
        IncludeArc(mGlyph->ink, {circle, 0, kTwoPi<double>});
        mGlyph->strokes.emplace_back(circle);
        return true;
    }

    bool AddArc(const Numbers& n) {
        if (n.size() != 5 || n[2] <= 0) return false;

        const double start = WithinTurn(n[3]);
        const double sweep = WithinTurn(n[4] - n[3]);
        if (sweep == 0) return false;

        const StrokeArc arc{{{n[0], n[1]}, n[2]}, start, start + sweep};
        IncludeArc(mGlyph->ink, arc);
        mGlyph->strokes.emplace_back(arc);
        return true;
    }

    StrokeFont mFont;
    StrokeGlyph* mGlyph = nullptr;
    bool mHasHeader = false;
};

} // namespace

std::optional<StrokeFont> StrokeFont::Parse(std::string_view text, int& badLine) {
    Parser parser;
    for (badLine = 1; !text.empty(); ++badLine) {
        const std::string_view line = text.substr(0, text.find('\n'));
        text.remove_prefix(std::min(line.size() + 1, text.size()));

        const auto words = Tokens(line, " \t\r");
        if (!words.empty() && !words.front().starts_with('#') && !parser.ReadLine(words)) return std::nullopt;
    }
    return parser.Finish();
}

} // namespace QEL::Text
