/*
 * Checks the symbol model from parsing to conversion, and the line buffer beside it. Parsed
 * definitions are adopted by instances, instances by a collection inside a composite, and a
 * visitor turns the composite into symbolizations that the caller owns. The tests follow these
 * changes of ownership, including null arguments and objects read after their source is gone. For
 * the line buffer, the same steps go through two sets of overloads, and the results must match.
 */
#include <qel/platform/symbols/LineBuffer.h>
#include <qel/platform/symbols/QrmParser.h>
#include <qel/platform/symbols/SE_StyleVisitor.h>
#include <qel/platform/symbols/SE_Symbolization.h>
#include <support/TemporaryFolder.h>

#include <gmock/gmock.h>

#include <functional>

namespace QEL::Symbols {
namespace {

using testing::HasSubstr;

// The caller owns the result, which must outlive the parser that ends here. It is null when the
// text is refused, and nothing is reported.
QrmModel::SymbolDefinition* Parsed(const std::string& text) {
    QrmParser::SAX2Parser parser;
    parser.ParseString(text.data(), text.size());
    return parser.DetachSymbolDefinition();
}

TEST(SymbolModel, TheReaderTakesNarrowPathsAndCountedTextsAndHandsOverItsDefinitionOnce) {
    const Testing::TemporaryFolder folder;
    const std::string text = R"(<SymbolDefinition units="device"><AtPoints><Circle radius="1"/></AtPoints>
                                <AlongLine><Polyline points="0,0 1,0"/></AlongLine></SymbolDefinition>)";
    folder.Write("Straße ✓.xml", text);
    // Widens one char at a time, which is right only because this text is plain ASCII.
    const std::wstring wide(text.begin(), text.end());
    // The count must stop the reader, as the trailing words would spoil the document. The joined
    // temporary lives until the end of its full expression, so its data holds through the call.
    const std::function<void(QrmParser::SAX2Parser&)> roads[] = {
        [&](auto& parser) { parser.ParseFile(folder.PathA("Straße ✓.xml")); },
        [&](auto& parser) { parser.ParseString((text + "trailing words").data(), text.size()); },
        [&](auto& parser) { parser.ParseString((wide + L"trailing words").data(), wide.size()); },
    };
    for (const auto& parse : roads) {
        QrmParser::SAX2Parser parser;
        parse(parser);
        ASSERT_TRUE(parser.GetSucceeded()) << parser.GetErrorMessage();
        // Takes over the raw pointer. That empties the parser, so a second attempt gives null and
        // the success flag is cleared as well.
        const std::unique_ptr<QrmModel::SymbolDefinition> definition(parser.DetachSymbolDefinition());
        ASSERT_TRUE(definition);
        EXPECT_TRUE(definition->sizedInDeviceUnits);
        EXPECT_EQ(definition->layers.size(), 2u);
        EXPECT_FALSE(parser.DetachSymbolDefinition());
        EXPECT_FALSE(parser.GetSucceeded());
    }

    QrmParser::SAX2Parser parser;
    parser.ParseFile(folder.PathA("absent.xml"));
    EXPECT_FALSE(parser.GetSucceeded());
    EXPECT_THAT(parser.GetErrorMessage(), HasSubstr("absent.xml"));
    EXPECT_FALSE(parser.DetachSymbolDefinition());
    for (const bool wideText : {false, true}) {
        // The casts choose the overload. A null text with a count of 5 must end in an error
        // message, not in reading five characters.
        wideText ? parser.ParseString(static_cast<const wchar_t*>(nullptr), 5)
                 : parser.ParseString(static_cast<const char*>(nullptr), 5);
        EXPECT_FALSE(parser.GetSucceeded());
        EXPECT_FALSE(parser.GetErrorMessage().empty());
    }
    EXPECT_EQ(QrmModel::UnicodeString::WideCharToMultiByte(L"Straße ✓"), "Straße ✓");
    EXPECT_EQ(QrmModel::UnicodeString::WideCharToMultiByte(nullptr), "");
}

TEST(SymbolModel, TheVisitorAppendsASymbolizationForEachInstanceThatOutlivesTheComposite) {
    const std::string point = R"(<SymbolDefinition><AtPoints where="end"><Circle radius="1"/></AtPoints>
                                 <AtPoints><Circle radius="2"/></AtPoints></SymbolDefinition>)";
    const std::string line = R"(<SymbolDefinition units="device"><AlongLine repeat="3" wrap="fit">
                                <Polyline points="0,0 1,0"/></AlongLine></SymbolDefinition>)";

    // The null entry stands for earlier content, behind which Convert has to append.
    std::vector<SE_Symbolization*> symbolizations = {nullptr};
    {
        auto composite = std::make_unique<QrmModel::CompositeSymbolization>();
        QrmModel::SymbolInstanceCollection& collection = *composite->GetSymbolCollection();
        for (const std::string* text : {&point, static_cast<const std::string*>(nullptr), &line}) {
            auto* const instance = new QrmModel::SymbolInstance;
            // Ownership passes to the collection here, but the pointer stays usable because the
            // collection keeps the instance alive.
            collection.Adopt(instance);
            if (text) instance->AdoptSymbolDefinition(Parsed(*text));
            instance->SetUsageContext(QrmModel::SymbolInstance::kLineUsage);
        }
        // A null is not stored, so the count stays at 3.
        collection.Adopt(nullptr);
        ASSERT_EQ(collection.GetCount(), 3);
        EXPECT_EQ(collection.GetAt(1)->GetSymbolDefinition(), nullptr);
        EXPECT_EQ(collection.GetAt(2)->GetUsageContext(), 2);

        // Replaces the definition that the first instance already holds.
        collection.GetAt(0)->AdoptSymbolDefinition(Parsed(point));
        const SE_StyleVisitor visitor(nullptr, nullptr);
        // The second instance has no definition and the null composite has no instances, so two
        // entries are added to the one already there.
        visitor.Convert(symbolizations, composite.get());
        visitor.Convert(symbolizations, nullptr);
    }

    ASSERT_EQ(symbolizations.size(), 3u);
    EXPECT_EQ(symbolizations[0], nullptr) << "what the vector held stays";
    // The composite and the visitor are gone by now, so whatever is read here must belong to the
    // symbolizations themselves. The visitor hands them out raw, and these pointers delete them.
    const std::unique_ptr<SE_Symbolization> atPoints(symbolizations[1]), alongLine(symbolizations[2]);
    EXPECT_FALSE(atPoints->sizedInDeviceUnits);
    EXPECT_EQ(atPoints->styles.size(), 2u);
    EXPECT_TRUE(alongLine->sizedInDeviceUnits);
    ASSERT_EQ(alongLine->styles.size(), 1u);
    EXPECT_EQ(alongLine->styles[0].RenderStyle(), nullptr) << "not evaluated yet";
}

/// Points, contours and sources, as a caller reads them.
struct Read {
    std::vector<vec3d> points;
    std::vector<int> starts, lengths;
    std::vector<SourceIndices> contourSources, segmentSources;
    bool hasSegmentSources, hasContourSources;

    // Copies everything out through the accessors, so that two buffers are compared by content,
    // whatever their storage or capacity.
    explicit Read(const LineBuffer& lines)
        : points(lines.Points().begin(), lines.Points().end()),
          hasSegmentSources(lines.HasSegmentSources()),
          hasContourSources(lines.HasContourSources()) {
        for (int contour = 0; contour < lines.ContourCount(); ++contour) {
            starts.push_back(lines.ContourStart(contour));
            lengths.push_back(lines.ContourLength(contour));
            contourSources.push_back(lines.ContourSource(contour));
            // A contour of n points has n - 1 segments, and a single point has none.
            for (int segment = 0; segment + 1 < lines.ContourLength(contour); ++segment)
                segmentSources.push_back(lines.SegmentSource(contour, segment));
        }
    }
    // Compares member by member, so a field added to this struct joins the comparison by itself.
    bool operator==(const Read&) const = default;
};

TEST(SymbolModel, TheLineBufferFormsOfSeparateNumbersFillWhatTheVectorFormsFill) {
    struct Step {
        bool move;
        vec3d point;
        std::optional<SourceIndices> source;
    };
    // The first case has no sources and the second has one on each step. The third mixes them,
    // starts with a LineTo that no MoveTo precedes, and repeats a point.
    const std::vector<std::vector<Step>> cases = {
        {{true, {0, 0, 0}, {}}, {false, {1, 0, 0}, {}}, {false, {1, 1, 2}, {}}},
        {{true, {0, 0, 1}, SourceIndices{7, 8, 9}}, {false, {5, 0, 1}, SourceIndices{0, 1, 4}}},
        {{false, {1, 2, 3}, {}},
         {false, {4, 5, 6}, SourceIndices{1, 2, 3}},
         {true, {9, 9, 9}, {}},
         {false, {9, 9, 9}, {}},
         {true, {-1, 0, 0}, SourceIndices{4, 5, 6}},
         {false, {-2, 0, 0}, {}}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        LineBuffer ours;
        // Built with other arguments than the buffer it is compared with, so the content must not
        // depend on them.
        LineBuffer separate(100, 0, true);
        for (const auto& [move, p, source] : cases[i]) {
            // The two flags select one of four overload pairs. A source of {7, 8, 9} is passed on
            // as start 7, end 8 and lineID 9, while the vector form serves as the reference.
            if (move && source) {
                ours.MoveTo(p, *source);
                separate.MoveTo(p.x, p.y, p.z, source->start, source->end, source->lineID);
            } else if (move) {
                ours.MoveTo(p);
                separate.MoveTo(p.x, p.y, p.z);
            } else if (source) {
                ours.LineTo(p, *source);
                separate.LineTo(p.x, p.y, p.z, source->start, source->end, source->lineID);
            } else {
                ours.LineTo(p);
                separate.LineTo(p.x, p.y, p.z);
            }
        }
        EXPECT_TRUE(Read(separate) == Read(ours)) << "case " << i;

        // The move must carry the whole content along. The moved-from buffer is not read
        // afterwards.
        const std::unique_ptr<LineBuffer> owned = std::make_unique<LineBuffer>(std::move(separate));
        EXPECT_TRUE(Read(*owned) == Read(ours)) << "case " << i;
    }
}

} // namespace
} // namespace QEL::Symbols
