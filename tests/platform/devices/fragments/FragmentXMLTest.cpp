/*
 * Writes a fragment's head to XML and reads it back, then gives the reader faulty, unusual and
 * truncated documents. Plain supplies the text for the round trip through Document(), while the
 * other tests spell out their markup. Warnings are collected by a CapturedReports made just before
 * the reading and are compared as a whole list, so a surplus one fails too. Much of the attention
 * goes to repeated attributes: XML forbids them, but here the last value counts, and joining them
 * must neither shift line numbers nor hide a fault from the parser.
 */
#include <qel/platform/devices/fragments/AProcFragment.h>
#include <qel/platform/devices/fragments/ParameterText.h>

#include <support/CapturedReports.h>

#include <gmock/gmock.h>

namespace QEL::Devices {
namespace {

using EType = AParameter::EType;
using testing::ElementsAre;
using testing::HasSubstr;

class Plain : public Prototype<Plain, AProcFragment, "Test.Plain"> {
public:
    bool Run(AnyPointer) override { return true; }

    // ToXML() leaves the fragment element open here, so the end tag is added to get a text that
    // can be read.
    KStringA Document() const {
        KStringA xml;
        ToXML(xml);
        return xml + "</fragment>";
    }
};

TEST(FragmentXML, TheHeadReadsBackExactly) {
    const auto written = Make<Plain>();
    written->Name("inner"_id);
    // Quotation marks, angle brackets and an ampersand would break the markup if they were not
    // escaped, and the accented letter needs the right encoding.
    written->Name(Intern(L"<\"\u00e9\" & co>"));
    // "]]>" would end a CDATA section early, and the double blank and the line break would be lost
    // if white space were collapsed.
    written->Description(L"two  blanks, ]]> and\na line");
    written->FragmentType(EFragmentType::Script);
    written->FeatureLevel(20);
    written->AddKeyword("SceneDraw"_id);

    // Goes through the type codes up to Int4. All inputs get the same name, so the reader cannot
    // tell them apart by name, and the last argument alternates between 0 and 2 to cover both.
    for (int code = 1; code <= ToUnderlying(EType::Int4); ++code) {
        InParameter* input = written->AddInput("same"_id, static_cast<EType>(code), code % 2 == 0 ? 0 : 2);
        // One third and -2e-20 come back equal only if enough digits and the exponent are written.
        input->AsFloatArray(std::vector{1.0f / 3, -2e-20f, 3.0f, 4.5f, 5.0f});
        // XML parsers turn a plain tab or line break in an attribute into a blank, so these must
        // be written in a form that survives.
        input->AsString(L" a\t\"b\"\r\n");
        input->AsStringList({"x"_id, "y z"_id});
        // 1e40 is beyond the range of a float, about 3.4e38, so the bounds must stay doubles all
        // the way.
        input->AsBox3({{0.1, 0, 0}, {1, 2, 1e40}});
        // Types that none of the setters above could give a value are marked by an internal name
        // instead.
        if (!input->HasValue()) input->InternalName("object"_id);
    }
    written->Input(3)->EvaluatedByOwner(true);
    written->Input(3)->IsUnique(true);
    written->Input(3)->Semantic("Time"_id);
    written->AddOutput("out"_id, EType::Target)->Semantic("Color"_id);
    // Refers to the second of many inputs called "same", so the name alone is not enough to find
    // it again. It becomes output 1, behind "out".
    written->AddAlias(*written->Input(1));

    const auto read = Make<Plain>();
    ASSERT_TRUE(read->FromXML(written->Document()));
    EXPECT_EQ(read->Document(), written->Document());
    EXPECT_EQ(read->Name(), written->Name());
    EXPECT_EQ(read->Description(), written->Description());
    EXPECT_TRUE(read->Input(3)->EvaluatedByOwner() && read->Input(3)->IsUnique());
    EXPECT_EQ(read->EffectiveOutput(1), read->Input(1));

    // Equal texts do not prove equal values, since something that was never written would be
    // missing from both. Hence the comparison input by input.
    for (int index = 0; index < written->InputCount(); ++index) {
        const InParameter& expected = *written->Input(index);
        const InParameter& actual = *read->Input(index);
        SCOPED_TRACE(ParamTypeToStringA(expected.Type()));
        EXPECT_EQ(actual.Type(), expected.Type());
        EXPECT_EQ(actual.AsFloat4(), expected.AsFloat4());
        EXPECT_EQ(actual.AsString(), expected.AsString());
        EXPECT_EQ(actual.AsStringList(), expected.AsStringList());
        EXPECT_EQ(actual.AsBox3(), expected.AsBox3());
    }
}

TEST(FragmentXML, FaultsGiveOneWarningEach) {
    const auto within = [](const KStringA& body) {
        return R"(<fragment uiName="F" name="f" type="script">)" + body + "</fragment>";
    };
    const auto nested = [](int levels) {
        KStringA opening, closing;
        for (int level = 0; level < levels; ++level) {
            opening += "<a>";
            closing += "</a>";
        }
        return opening + closing;
    };
    // Each entry holds a document, whether it is accepted, and its single warning. The 100000
    // levels are reported for their number and not their depth, so the element limit takes effect
    // first. The last two documents are accepted: unknown names only cause a warning, and the
    // missing alias and the empty keyword cause none.
    const std::tuple<KStringA, bool, KStringA> cases[] = {
        {within(nested(100)), false, "nested too deeply"},
        {within(nested(100000)), false, "too many elements"},
        {"", false, "cannot be read"},
        {R"(<fragment name="f" />)", false, "fragment's name is not set"},
        {R"(<fragment uiName="F" />)", false, "internal name is not set"},
        {R"(<fragment uiName="F" name="f" type="other" />)", false, "type is not set"},
        {within("<properties><int /></properties>"), false, "input parameter int the script fragment"},
        {within(R"(<properties><int name="i" size="2000000000" /></properties>)"), false, "out of range"},
        {within("<outputs><int /></outputs>"), false, "input parameter in the script fragment"},
        {within(R"(<properties><int name="i" /></properties><values><bool name="i" /></values>)"), false,
         "inconsistent"},
        {within(R"(<properties><int name="i" x="1" /></properties>)"), true,
         "Unknown property type x found in script fragment F"},
        {within(R"(<outputs><alias name="missing" /></outputs><keyword /><x />)"), true,
         "Unknown value x found in script fragment F"},
    };

    for (const auto& [document, succeeds, warning] : cases) {
        const Testing::CapturedReports reports;
        EXPECT_EQ(Make<Plain>()->FromXML(document), succeeds) << document;
        EXPECT_THAT(reports.Warnings(), ElementsAre(HasSubstr(warning))) << document;
    }
}

TEST(FragmentXML, ARepeatedAttributeIsReadOnceWithItsLastValue) {
    const auto within = [](const KStringA& body) {
        return R"(<fragment uiName="F" name="f" type="script">)" + body + "</fragment>";
    };
    // What would misread the markup ahead of a repeat if it were taken for a tag: an open quotation mark.
    const KStringA keywords = R"(<keyword value="1" value='2' /><keyword value=3 value=4 />)";
    // Each case puts something in the way of finding the repeats: values without quotation marks,
    // values that look like tags, a character reference (&#x33; is "3"), or a comment, CDATA
    // section, DOCTYPE or instruction with an open quotation mark. In the last case the replaced
    // type "x" must not cause a warning either.
    const std::pair<KStringA, std::vector<const char*>> cases[] = {
        {within(keywords), {"2", "4"}},
        {within(R"(<keyword value="a>b<c value='z'/>" value="a>b<c value='z'/>" />)"), {"a>b<c value='z'/>"}},
        {within(R"(<keyword value="x" other="&quot;" value="&#x33;" />)"), {"3"}},
        {within("<keyword value=\"1\"\xEF\xBB\xBF value=\"2\"/>"), {"2"}}, // The parser skips a byte-order mark.
        {within(R"(<!-- <keyword value=" -->)" + keywords), {"2", "4"}},
        {within(R"(<description><![CDATA[<keyword value="]]> > </description>)" + keywords), {"2", "4"}},
        {within(R"(<!DOCTYPE keyword value="><?keyword value="?>)" + keywords), {"2", "4"}},
        {R"(<?xml version="1.0"?><fragment uiName="G" name="f" uiName="F" type="x" type="script">)" + keywords +
             "</fragment>",
         {"2", "4"}},
    };
    for (const auto& [document, expected] : cases) {
        const Testing::CapturedReports reports;
        const auto read = Make<Plain>();
        ASSERT_TRUE(read->FromXML(document)) << document;
        EXPECT_THAT(reports.Warnings(), testing::IsEmpty()) << document;
        // Holds for the last case too, where "G" comes first and "F" replaces it.
        EXPECT_EQ(read->Name(), "F"_id);
        // Keywords are compared as pointers, which works because interning equal texts gives the
        // same string.
        std::vector<const UString*> interned;
        for (const char* keyword : expected)
            interned.push_back(InternA(keyword));
        EXPECT_EQ(read->Keywords(), interned) << document;
    }

    const auto input = Make<Plain>();
    // The repeat need not follow directly: "size" stands between the two names, and still there is
    // one input, called "b".
    ASSERT_TRUE(input->FromXML(within(R"(<properties><int name="a" size="2" name="b" /></properties>)")));
    ASSERT_EQ(input->InputCount(), 1);
    EXPECT_EQ(input->Input(0)->Name(), "b"_id);

    // Thousands of repeats cost no more than thousands of attributes.
    KStringA many = R"(<fragment uiName="F" name="f")";
    for (int repeat = 0; repeat < 100000; ++repeat)
        many += R"( type="script")";
    // As many elements would be refused, but repeated attributes do not count towards that limit.
    EXPECT_TRUE(Make<Plain>()->FromXML(many + " />"));
}

TEST(FragmentXML, MergingRepeatsKeepsLinesAndLeavesFaultsToTheParser) {
    // A fault after a merged tag is reported on its own line, as in the same text with blanks for the repeat.
    const KStringA fault = R"(<fragment uiName="F"
        name="f" uiName
        = "G" type="script">
        <keyword value="1"
        value="2" /></fragmen>)";
    KStringA blanked = fault;
    // Overwrites one attribute of each pair with blanks but leaves the line break, so length and
    // line count stay the same. The first text spells out the break and indentation of the raw
    // string above and must follow it if that is indented differently.
    for (const std::string_view repeat : {" uiName\n        = \"G\"", " value=\"1\""})
        for (std::size_t at = blanked.find(repeat), end = at + repeat.size(); at < end; ++at)
            if (blanked[at] != '\n') blanked[at] = ' ';
    const auto warningOf = [](const KStringA& document) {
        const Testing::CapturedReports reports;
        EXPECT_FALSE(Make<Plain>()->FromXML(document)) << document;
        return reports.Warnings();
    };
    EXPECT_EQ(warningOf(fault), warningOf(blanked));
    // The wrong end tag stands on the fifth line of the text. The repeated uiName spans the second
    // and third, so dropping its line break would give 4.
    EXPECT_THAT(warningOf(fault), ElementsAre(HasSubstr("Line 5")));

    // Texts cut short or not well formed inside a tag with repeats are the parser's to refuse, read no further than
    // their end.
    for (const KStringA& cut : {KStringA(R"(<fragment uiName="F" uiName="F)"), KStringA(R"(<fragment a="1" a=)"),
                                KStringA(R"(<fragment a="1" a="1ð)"), KStringA(R"(<fragment a="1" a=x"y" />)"),
                                KStringA(R"(<fragment a="1" a="1" /)"), KStringA(R"(<fragment a="1" a="1" b)"),
                                KStringA(R"(<fragment a="1" 1="1" a="1" />)"), KStringA("<fragment a='1' a='1'"),
                                KStringA("<fragment a=\"\xC3\" a=\"1\" />")}) // The parser reads a character there.
        EXPECT_THAT(warningOf(cut), ElementsAre(HasSubstr("cannot be read"))) << cut;
}

TEST(FragmentXML, ATextCutShortInACharacterIsReadNoFurther) {
    // The last character announces four bytes and has one. Behind the end of the text, in the string's own buffer, lies
    // the rest of a document that reads.
    const KStringA text = R"(<fragment uiName="F" name="f" type="script">)" + KStringA("\xF0");
    // A reader that trusts the first byte skips four bytes, the last one of the text and these
    // three zeros, and lands exactly on the end tag.
    KStringA document = text + KStringA(3, '\0') + "</fragment>";
    // Shortens the string without clearing what follows: the end tag stays in the buffer but no
    // longer belongs to the text.
    document.resize(text.size());

    const Testing::CapturedReports reports;
    EXPECT_FALSE(Make<Plain>()->FromXML(document));
    EXPECT_THAT(reports.Warnings(), ElementsAre(HasSubstr("cannot be read")));
}

} // namespace
} // namespace QEL::Devices
