/*
 * Feeds small XML documents to the symbol parser as wide text, narrow text and files, and checks
 * either the definition that comes out or the error message. The accepted document is compared
 * value by value with what its attributes say. The refused ones cover bad attributes, misplaced
 * elements, entities, encodings and document type declarations, and where a line number is
 * expected, the test text is laid out to fix that line.
 */
#include <qel/platform/symbols/SAX2Parser.h>
#include <support/TemporaryFolder.h>

#include <gmock/gmock.h>

#include <string>
#include <utility>

namespace QEL::Symbols {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::StartsWith;

TEST(SAX2Parser, ReadsStrokesRulesAndText) {
    SAX2Parser parser;
    parser.ParseString(LR"(<?xml version="1.0" encoding="UTF-16"?>
        <SymbolDefinition units="device">
          <AlongLine repeat="7" start="-1" wrap="restart">
            <Polyline points="0,0 4,-1.5" color="#80FF0000" weight="0.5" cap="square" join="miter" miterLimit="2"/>
            <Text at="5,1" height="3" italic="true" color="#0000ff">水 &amp; 𝄞</Text>
          </AlongLine>
        </SymbolDefinition>)");
    // Fatal, because the next statement dereferences the detached definition.
    ASSERT_TRUE(parser.GetSucceeded()) << parser.GetErrorMessage();

    const SymbolDefinition definition = *parser.DetachSymbolDefinition();
    const SE_RenderStyle& layer = definition.layers.at(0);
    EXPECT_TRUE(definition.sizedInDeviceUnits);
    EXPECT_EQ(layer.LineStyle()->start, -1);
    EXPECT_EQ(layer.LineStyle()->wrap, SE_WrapMode::Restart);

    const auto& polyline = std::get<SE_RenderPolyline>(layer.primitives.at(0));
    EXPECT_EQ(polyline.points.at(1), vec2d(4, -1.5));
    // The single cap attribute fills both the start and the end cap.
    EXPECT_EQ(polyline.stroke,
              (SE_LineStroke{0x80FF0000, 0.5, SE_LineCap::Square, SE_LineCap::Square, SE_LineJoin::Miter, 2}));

    const auto& text = std::get<SE_RenderText>(layer.primitives.at(1));
    EXPECT_EQ(text.content, L"水 & 𝄞");
    // Six digits get an opaque alpha in front, so #0000ff becomes 0xFF0000FF. Eight digits bring
    // their own, like the 0x80 of the stroke.
    EXPECT_EQ(text.color, 0xFF0000FF);
    EXPECT_TRUE(text.italic && !text.bold);
}

TEST(SAX2Parser, NamesTheLineOfAFault) {
    const std::pair<std::string, const char*> cases[] = {
        {R"(<Polyline/>)", "needs \"points\""},
        {R"(<Polyline points="0,0 1"/>)", "\"points\""},
        {R"(<Polyline points="0,0 nan,1"/>)", "\"points\""},
        {R"(<Circle radius="-1"/>)", "\"radius\""},
        {R"(<Circle radius="1" color="#12345g"/>)", "\"color\""},
        {R"(<Circle radius="1" cap="flat"/>)", "\"cap\""},
        {R"(<Circle radius="1" width="2"/>)", "no attribute \"width\""},
        {R"(<Circle radius="1"><Circle radius="1"/></Circle>)", "inside a shape"},
        {R"(<Square/>)", "<Square>"},
        {R"(<Circle radius="1">)", "Circle"},
        {"words", "outside"},
        {"", "no shape"},
    };
    for (const auto& [shape, message] : cases) {
        SAX2Parser parser;
        parser.ParseString("<SymbolDefinition>\n<AlongLine>\n" + shape + "</AlongLine></SymbolDefinition>");
        EXPECT_FALSE(parser.DetachSymbolDefinition()) << shape;
        EXPECT_THAT(parser.GetErrorMessage(), AllOf(StartsWith("line 3: "), HasSubstr(message)));
    }
}

TEST(SAX2Parser, RefusesEntitiesAndWhatIsNoDefinition) {
    const Testing::TemporaryFolder folder;
    // The file exists, so a refusal of the external entity cannot be put down to a missing target.
    folder.Write("secret", "secret");
    const std::string body = R"(<SymbolDefinition><AtPoints><Text height="1">&e;</Text></AtPoints></SymbolDefinition>)";
    // After the two entity forms come an unknown encoding, a wrong root, a root without layers,
    // the UTF-16 byte order mark followed by half a unit, and an empty file.
    const std::string texts[] = {
        "<!DOCTYPE SymbolDefinition [<!ENTITY e SYSTEM \"file://" + folder.PathA("secret") + "\">]>" + body,
        "<!DOCTYPE SymbolDefinition [<!ENTITY e \"inner\">]>" + body,
        "<?xml version=\"1.0\" encoding=\"unheard-of\"?>" + body,
        "<Other/>",
        "<SymbolDefinition/>",
        "\xff\xfe\xfd",
        "",
    };
    SAX2Parser parser;
    for (const std::string& text : texts) {
        parser.ParseFile(folder.Write("symbol.xml", text));
        EXPECT_FALSE(parser.GetSucceeded()) << text;
        EXPECT_FALSE(parser.GetErrorMessage().empty()) << text;
    }
}

TEST(SAX2Parser, RefusesADocumentTypeThatDeclaresNothing) {
    const std::string body =
        R"(<SymbolDefinition><AlongLine><Polyline points="0,0 1,0"/></AlongLine></SymbolDefinition>)";
    SAX2Parser parser;
    // The body is accepted on its own, so the failures below are due to what is put in front of
    // it. The parser is then used again, so an earlier success must not outlast the next parse.
    parser.ParseString(body);
    ASSERT_TRUE(parser.GetSucceeded()) << parser.GetErrorMessage();
    const std::pair<std::string, std::string> cases[] = {
        {"<!DOCTYPE SymbolDefinition>", "line 1: "},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE Other >\n", "line 2: "},
    };
    for (const auto& [doctype, line] : cases) {
        parser.ParseString(doctype + body);
        EXPECT_FALSE(parser.GetSucceeded()) << doctype;
        EXPECT_THAT(parser.GetErrorMessage(),
                    AllOf(StartsWith(line), HasSubstr("a document type declaration is not allowed")));
    }
}

} // namespace
} // namespace QEL::Symbols
