/*
 * Checks a script fragment as data, without running one: how its command list is edited, how it is
 * written to XML and read back, which resource files its commands name, and how literals and name
 * patterns are understood. ScriptOf builds a script from lines in which bars separate a command
 * from its arguments. The XML tests compare a fragment with what comes back from its own text, so
 * writer and reader have to change together, and one test pins the text itself.
 */
#include <support/ScriptTest.h>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using namespace testing;

std::string XMLOf(const AFragment& fragment) {
    std::string text;
    fragment.ToXML(text);
    return text;
}

bool IsWellFormed(const std::string& text) {
    xercesc::XMLPlatformUtils::Initialize();
    // Declared before the parser, so that the parser is destroyed first: Xerces objects must be
    // gone by the time Terminate is called.
    const ScopeGuard terminate([] { xercesc::XMLPlatformUtils::Terminate(); });

    xercesc::SAXParser parser;
    parser.parse(xercesc::MemBufInputSource(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "fragment"));
    return parser.getErrorCount() == 0;
}

TEST(ScriptFragment, CommandsAreInsertedParsedAndRemoved) {
    // The line with the unknown command is dropped, which leaves four. Nop at the front makes five
    // and moves the first Clear to 1, SetViewport to 2 and SetTarget to 4.
    const auto script = ScriptOf({"Clear|1,0.5", "Unknown", "SetViewport|0.25,0.5", "Clear|@color", "SetTarget|2"});
    script->InsertCommand(0, L"Nop");
    // Positions past the end or below zero are refused, and so is a null name, so the count stays
    // at five.
    script->InsertCommand(6, L"EndIf");
    script->InsertCommand(-2, L"EndIf");
    script->AddCommand(nullptr);

    const auto& commands = script->Commands();
    ASSERT_EQ(commands.size(), 5u);
    // Components that are not given depend on the command: a colour is filled up with 0, a
    // viewport with 1.
    EXPECT_EQ(commands[1].args[0].floats, vec4f(1, 0.5f, 0, 0));
    EXPECT_EQ(commands[2].args[0].floats, vec4f(0.25f, 0.5f, 1, 1));
    EXPECT_EQ(commands[4].args[0].integer, 2);

    // One call removes one command, the first of that name. The Clear found afterwards is the one
    // whose colour comes from a parameter.
    EXPECT_TRUE(script->RemoveCommand("Clear"_id));
    EXPECT_FALSE(script->RemoveCommand("Render"_id));
    EXPECT_TRUE(commands.at(script->IndexOf("Clear"_id)).args[0].isParameter);
}

TEST(ScriptFragment, EveryCommandSurvivesXML) {
    // The arguments include what XML has to escape or could lose: quotes, angle brackets, an
    // ampersand, a letter outside ASCII, trailing blanks and empty arguments between filled ones.
    const auto script = ScriptOf({"Nop",
                                  "BeginFrame",
                                  "EndFrame",
                                  "AcquireTarget|a|b|c|d|e|f",
                                  "AssignTarget|a|b|c|d|e|f",
                                  "ReleaseGlobalTargets|::a*",
                                  "ReleaseAll",
                                  "RestoreOverrideEffect",
                                  "If|a",
                                  "IfNot|a",
                                  "Else",
                                  "EndIf",
                                  "SetState|a|b",
                                  "SetStateCommand|a|b|c|d|e",
                                  "Declare|a|string|\"x\" <&> 'é'  ",
                                  "SetTarget|1|b|c",
                                  "SetDepthStencil|a",
                                  "SetCamera|a|2",
                                  "SetViewport|0,0,0.5,1",
                                  "SetScissorRect|a",
                                  "SetDrawMethod|a",
                                  "SetEffect|a|b|c|d",
                                  "SetFragmentEffect|a|b|c",
                                  "SetEffectParameter|a|b|c|d",
                                  "SetParameter|a|b",
                                  "SetTexture|a|b|||e",
                                  "SetRenderer|a|b",
                                  "SetRenderParameter|a|b|c",
                                  "GetRenderParameter|a|b|c",
                                  "Call|a|b|c|d",
                                  "EvaluateParameter|a|true",
                                  "Clear|1,1,1,1|1|2|3",
                                  "ClearRegion|a|b|c|d|e",
                                  "CopyDepthStencil|a|b",
                                  "Render|a|b",
                                  "GetCapability|a|b"});
    script->AddEffectInstanceParameter(L"a<", nullptr, L"fx");
    script->AddRenderParameter(L"multiThreaded", L"MultiThreaded", L"r");
    // An unknown command would be dropped without failing, and the comparison below would then
    // pass without it. The count makes sure that every line became a command.
    ASSERT_EQ(script->Commands().size(), 36u);

    const std::string text = XMLOf(*script);
    EXPECT_TRUE(IsWellFormed(text));

    const auto copy = Make<ScriptFragment>();
    ASSERT_TRUE(copy->FromXML(text));
    EXPECT_TRUE(copy->Commands() == script->Commands());
    EXPECT_TRUE(copy->Connections().effects == script->Connections().effects);
    EXPECT_TRUE(copy->Connections().renderers == script->Connections().renderers);
    // Going through the copy and its clone to the same text also shows that cloning keeps what the
    // XML holds.
    EXPECT_EQ(XMLOf(*copy->Clone()), text);
}

TEST(ScriptFragment, XMLHasAFixedLayout) {
    // The script names the destination first, while the XML writes the source first. An argument
    // missing from a ScriptOf line and one passed as null differ too: SetState gets an empty value
    // attribute, SetTarget none.
    const auto script = ScriptOf({"CopyDepthStencil|to|from", "SetState|a"});
    script->AddCommand(L"SetTarget", L"0", nullptr, L"EStereoLeftEye");
    // With no parameter name given, the connection uses the input's own name; with no effect
    // given, the attribute is written empty.
    script->AddEffectInstanceParameter(L"tint", nullptr, nullptr);

    EXPECT_THAT(XMLOf(*script),
                EndsWith("    <parametershare>\r\n"
                         "        <parameter name=\"tint\" effect=\"\" parameter=\"tint\" />\r\n"
                         "    </parametershare>\r\n"
                         "    <implementation render=\"QEL\" language=\"ScriptInterpreter\" version=\"0.1\" >\r\n"
                         "        <scriptCommands>\r\n"
                         "            <CopyDepthStencil srcName=\"from\" destName=\"to\" />\r\n"
                         "            <SetState name=\"a\" value=\"\" />\r\n"
                         "            <SetTarget index=\"0\" />\r\n"
                         "        </scriptCommands>\r\n"
                         "    </implementation>\r\n"
                         "</fragment>\r\n\r\n"));
}

TEST(ScriptFragment, MalformedXMLIsSkippedOrRefused) {
    const CapturedReports reports;
    const auto script = Make<ScriptFragment>();
    // The empty implementation does not keep the second one from being read. Jump and the extra
    // attribute are ignored, and of the two name attributes the last one counts, which gives Quad.
    // Neither entry of the parametershare becomes a connection, as one has no parameter and the
    // other no effect.
    ASSERT_TRUE(script->FromXML(R"(<fragment uiName="a" name="a" type="script"><implementation />
        <parametershare><p name="a" effect="b" /><p name="a" other="b" parameter="c" /></parametershare>
        <implementation><list><Jump /><Render name="World" useDefault="false" extra="1" name="Quad" /></list>
        </implementation>
        </fragment>)"));
    ASSERT_EQ(script->Commands().size(), 1u);
    EXPECT_EQ(script->Commands()[0].ToText(), L"Render( Quad, false)");
    EXPECT_THAT(script->Connections().effects, IsEmpty());

    // Text that breaks off inside a tag is refused as a whole, unlike the oddities above.
    EXPECT_FALSE(Make<ScriptFragment>()->FromXML("<fragment"));
    EXPECT_EQ(reports.Warnings().size(), 1u);
}

using ScriptResources = ScriptTest;

TEST_F(ScriptResources, FilesAreListedInTheOrderOfTheCommands) {
    const auto file = [&](const char* name) { return Intern(Files().Write(name, "")); };
    // This file exists but is not expected in the result: b.fxo is listed for the first device in
    // its place.
    file("b.fx");
    const std::vector perDevice{file("b.fxo"), file("b10.fx"), file("bGL.cgfx")};
    const UString* plain = file("plain.FX");
    const UString* image = file("a.png");

    // The name b comes from a string variable declared earlier. A missing name or a reference to a
    // parameter lists nothing, and declaring plain.FX after its use does not change what that use
    // found. The same picture is listed twice, so repeats are not merged.
    const ListOfResourceFiles found =
        ScriptOf({"Declare|base|string|b", "SetEffect|e|base", "SetEffect|e", "SetEffect|e|gone.fx",
                  "SetTexture|e|t||@final", "SetTexture|e|t||a.png", "SetEffect|e|plain.FX",
                  "Declare|plain.FX|string|late", "Declare|t|string|a.png", "SetTexture|e|t||variable"})
            ->GetResourceFiles();

    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].files, perDevice);
    // The folders run parallel to the files, one device for each file.
    EXPECT_THAT(found[0].folders, ElementsAre("VirtualDeviceDx9"_id, "VirtualDeviceDx10"_id, "VirtualDeviceGL"_id));
    EXPECT_THAT(found[1].files, ElementsAre(image));
    EXPECT_THAT(found[2].files, ElementsAre(plain));
    EXPECT_THAT(found[3].files, ElementsAre(image));
    // A file that is not found costs one error, and the commands after it are still listed.
    EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("The resource file is not found.")));
}

TEST(ScriptLiterals, FollowTheirOwnGrammar) {
    using S = ScriptInterpreter;
    EXPECT_EQ(S::ConvertInt(L" -12"), -12);
    // The sign may also follow the digits.
    EXPECT_EQ(S::ConvertInt(L"5-"), -5);
    // The value wraps into 32 bits: 4294967295 is 2^32 - 1, which reads as -1.
    EXPECT_EQ(S::ConvertInt(L"4294967295"), -1);
    EXPECT_EQ(S::ConvertInt(L"1 2"), std::nullopt);
    EXPECT_EQ(S::ConvertFloat(L"-.5"), -0.5f);
    EXPECT_EQ(S::ConvertFloat(L"3.14159265358979"), 3.14159265358979f);
    // A long tail of digits must neither overflow nor cost precision.
    EXPECT_EQ(S::ConvertFloat(L"0.5" + KString(400, L'0')), 0.5f);
    EXPECT_EQ(S::ConvertFloat(L"1e3"), std::nullopt);
    EXPECT_EQ(S::ConvertBool(L"TRUE"), true);
    EXPECT_EQ(S::ConvertBool(L"1"), std::nullopt);

    EXPECT_TRUE(S::DoesMatch(L"::blur2", L"::b*r*"));
    // The star has to try more than the first fit: stopping at the first ab would leave the second
    // one unmatched.
    EXPECT_TRUE(S::DoesMatch(L"::abab", L"*ab"));
    // The b already matched by the fixed part cannot serve again for the b after the star.
    EXPECT_FALSE(S::DoesMatch(L"::ab", L"::ab*b"));
    // A pattern has to match from the first character on, so the leading colons count.
    EXPECT_FALSE(S::DoesMatch(L"::ab", L"ab*"));
}

} // namespace
} // namespace QEL::Testing
