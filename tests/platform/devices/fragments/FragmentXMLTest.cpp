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

    KStringA Document() const {
        KStringA xml;
        ToXML(xml);
        return xml + "</fragment>";
    }
};

TEST(FragmentXML, TheHeadReadsBackExactly) {
    const auto written = Make<Plain>();
    written->Name("inner"_id);
    written->Name(Intern(L"<\"\u00e9\" & co>"));
    written->Description(L"two  blanks, ]]> and\na line");
    written->FragmentType(EFragmentType::Script);
    written->FeatureLevel(20);
    written->AddKeyword("SceneDraw"_id);

    for (int code = 1; code <= ToUnderlying(EType::Int4); ++code) {
        InParameter* input = written->AddInput("same"_id, static_cast<EType>(code), code % 2 == 0 ? 0 : 2);
        input->AsFloatArray(std::vector{1.0f / 3, -2e-20f, 3.0f, 4.5f, 5.0f});
        input->AsString(L" a\t\"b\"\r\n");
        input->AsStringList({"x"_id, "y z"_id});
        input->AsBox3({{0.1, 0, 0}, {1, 2, 1e40}});
        if (!input->HasValue()) input->InternalName("object"_id);
    }
    written->Input(3)->EvaluatedByOwner(true);
    written->Input(3)->IsUnique(true);
    written->Input(3)->Semantic("Time"_id);
    written->AddOutput("out"_id, EType::Target)->Semantic("Color"_id);
    written->AddAlias(*written->Input(1));

    const auto read = Make<Plain>();
    ASSERT_TRUE(read->FromXML(written->Document()));
    EXPECT_EQ(read->Document(), written->Document());
    EXPECT_EQ(read->Name(), written->Name());
    EXPECT_EQ(read->Description(), written->Description());
    EXPECT_TRUE(read->Input(3)->EvaluatedByOwner() && read->Input(3)->IsUnique());
    EXPECT_EQ(read->EffectiveOutput(1), read->Input(1));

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

TEST(FragmentXML, ATextCutShortInACharacterIsReadNoFurther) {
    // The last character announces four bytes and has one. Behind the end of the text, in the string's own buffer, lies
    // the rest of a document that reads.
    const KStringA text = R"(<fragment uiName="F" name="f" type="script">)" + KStringA("\xF0");
    KStringA document = text + KStringA(3, '\0') + "</fragment>";
    document.resize(text.size());

    const Testing::CapturedReports reports;
    EXPECT_FALSE(Make<Plain>()->FromXML(document));
    EXPECT_THAT(reports.Warnings(), ElementsAre(HasSubstr("cannot be read")));
}

} // namespace
} // namespace QEL::Devices
