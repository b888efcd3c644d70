/*
 * Sends effect instances, a style graph and a script fragment through a save and a load and checks
 * what comes back, or that nothing does. RoundTrip carries each object over one road, package or
 * archive, and a load needs the graphics context the trip was given wherever an effect must be
 * made. Named effects, fragments and graphs are found again through the object factory, so
 * prototypes have to be registered before a load or a Create asks for them. One case splits saving
 * and drawing over two processes, which share only the stored file.
 */
#include "LibraryTest.h"

#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/fragments/shading/FragmentCompiler.h>
#include <qel/platform/devices/fragments/shading/ShadeFragment.h>
#include <qel/serialization/fragments/FragmentInstanceSerializer.h>
#include <qel/startup/DefaultStyles.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/stylization/graph/StyleNames.h>
#include <support/Meshes.h>
#include <support/Pictures.h>
#include <support/SecondProcess.h>

namespace QEL::Testing {
namespace {

class EffectInstances : public WorldTest, public WithParamInterface<Road> {
protected:
    // The trip needs the context for loading: the same instance loaded through a trip without one
    // comes back null, as the first test shows.
    RoundTrip mTrip{GetParam(), &Context()};
};

TEST_P(EffectInstances, ComeBackOnTheEffectOfTheirName) {
    const auto solid = Solid({0.2f, 0.4f, 0.6f, 1});
    const auto loaded = mTrip.Of(*solid);
    ASSERT_TRUE(loaded);
    // This compares pointers: the load has to make a new instance, which equals the saved one by
    // value only.
    EXPECT_NE(loaded, solid);
    EXPECT_TRUE(loaded->ValueEquals(*solid));

    RoundTrip withoutDevice(GetParam());
    EXPECT_TRUE(withoutDevice.Save(*solid));
    EXPECT_EQ(withoutDevice.Load<EffectInstance>(), nullptr);
}

TEST_P(EffectInstances, AFragmentEffectNeedsANameAndIsMadeAgainIfUnknown) {
    const auto effect = Make<AFragmentEffect>(Device());
    ASSERT_TRUE(effect->Initialize(nullptr));
    // An effect built from fragments is stored by its name, so the save fails for as long as it
    // has none.
    EXPECT_FALSE(mTrip.Save(*effect->NewInstance()));

    effect->Name("grey"_id);
    const auto first = mTrip.Of(*effect->NewInstance());
    // The first load makes an effect of its own, not the one in memory. The second load of the
    // same stored data finds that effect again instead of making another.
    EXPECT_NE(first->Effect(), effect.Get());
    EXPECT_EQ(mTrip.Load<EffectInstance>()->Effect(), first->Effect());
}

INSTANTIATE_TEST_SUITE_P(Roads, EffectInstances, BothRoads(), PrintToStringParamName());

/// A lit quad whose normal a second fragment bends.
AutoPtr<EffectInstance> BentAndLit(AVirtualDevice& device) {
    // Has to run before the factory is asked for "blinnDistantLight" below.
    CreateBaseShaderFragments();
    const auto bend = Make<ShadeFragment>();
    bend->Name("bend"_id);
    bend->AddOutput("bent"_id, EParameterType::Float3);
    // The bent normal has unit length, 0.36 + 0.64 = 1, so the lighting needs no further
    // normalising.
    bend->Source("bent = vec3(0.6, 0, -0.8);");

    const auto effect = Make<AFragmentEffect>(device);
    effect->Name("bentAndLit"_id);
    EXPECT_TRUE(effect->Initialize(ObjModel::Factory().Create<AFragment>("blinnDistantLight"_id).Get(), bend.Get()));

    const auto instance = effect->NewInstance();
    instance->Values().AsFloat3(instance->IndexOf("diffuseColor"_id), {0.8f, 0.4f, 0});
    return instance;
}

TEST(FragmentEffects, AreGeneratedAgainInAnotherProcess) {
    // Both lambdas make their own fixture, because each side needs a device of its own and nothing
    // in memory may pass from one to the other.
    const auto save = [](const KString& path) {
        Local<WorldTest> test;
        RoundTrip trip(Road::Package);
        EXPECT_TRUE(trip.Save(*BentAndLit(test.Device())));
        // The trip writes to a path of its own, so the package is copied to the path that both
        // sides know, and copied back the same way before the load.
        FileHandler::Copy(trip.Path(), path);
        // An archive refuses such an instance at the save, although the same one goes into a
        // package.
        EXPECT_FALSE(RoundTrip(Road::Archive).Save(*BentAndLit(test.Device())));
    };
    const auto draw = [](const KString& path) {
        Local<WorldTest> test;
        const auto picture = [&](const AutoPtr<EffectInstance>& effect) {
            return test.Draw(*ListWorldOf({NodeOf(QuadMesh({-20, -20}, {20, 20}, 0), effect)}));
        };
        RoundTrip trip(Road::Package, &test.Context());
        FileHandler::Copy(path, trip.Path());
        const auto loaded = trip.Load<EffectInstance>();
        ASSERT_TRUE(loaded);

        const PixelImage actual = picture(loaded);
        // Read while the loaded quad is still the last thing drawn. It also keeps the comparison
        // below from passing on two black pictures.
        EXPECT_GT(test.ColorAt({}).x, 0.3f);
        EXPECT_EQ(MaxDifference(actual, picture(BentAndLit(test.Device()))), 0);
    };
    AcrossProcesses(save, draw);
}

TEST_F(LibraryTest, AStoredShadeFragmentThatLeavesItsFunctionWritesNoEffect) {
    // Were the statements to close their function, the include would stand at the top level of the written effect.
    const KString secret = mShelf.Write("secret.fxh", "uniform float HostSecret = 0.5;\n");
    // Two braces close and two open again after the include, so the text as a whole is balanced
    // and only its nesting depth gives it away.
    const std::string breakOut = "result = vec4(1);\n}\n}\n#include \"" + ToUTF8(secret) + "\"\ncode {\nvoid f() {";
    const auto tint = Make<ShadeFragment>();
    tint->Name("tint"_id);
    tint->AddOutput("result"_id, EParameterType::Float4);
    tint->Source("result = vec4(1);");
    const auto effect = Make<AFragmentEffect>(Device());
    effect->Name("tinted"_id);
    // Initialised with statements that stay inside their function. The source is replaced only
    // afterwards, so it is the load that has to judge it.
    ASSERT_TRUE(effect->Initialize(tint.Get()));

    // The second source reopens its brace only within a comment, so a count that includes comments
    // would call it balanced. The third has equal numbers of braces but drops below its starting
    // depth at the first character.
    for (const std::string& source :
         {breakOut, std::string("result = vec4(1); } /* { */"), std::string("} result = vec4(1); {")}) {
        tint->Source(source);
        RoundTrip trip(Road::Package, &Context());
        ASSERT_TRUE(trip.Save(*effect->NewInstance()));
        EXPECT_EQ(trip.Load<EffectInstance>(), nullptr) << source;
        const std::vector<std::string> errors = TakeErrors();
        EXPECT_THAT(errors, Contains(HasSubstr("must stay within their function"))) << source;
        // The included file's text must not show up in the messages either, which would mean that
        // it had been read.
        EXPECT_THAT(errors, Each(Not(HasSubstr("HostSecret")))) << source;
    }
}

TEST_F(LibraryTest, AStyleGraphComesBackAsOneOnThePrototypesOfItsMembers) {
    DefaultStyles::CreateJitterLineExtGraph();
    const auto graph = ObjModel::Factory().Create<StyleGraph>(StyleGraphs::JitterLineExtGraph());
    ASSERT_TRUE(graph);
    graph->Name("sketch"_id);

    const auto loaded = RoundTrip(Road::Package).Of(*graph);
    ASSERT_TRUE(loaded);
    // The XML text covers the whole graph, so comparing the two strings stands in for comparing
    // member by member.
    StringBuilderA expected, actual;
    graph->ToXML(expected);
    loaded->ToXML(actual);
    EXPECT_EQ(actual, expected);
}

TEST_F(LibraryTest, AnInstanceGivesItsInputsToTheFactorysFragment) {
    const auto instance = Step("tinted");
    // The clone is registered before "dropped" is added, so the factory's prototype lacks that
    // input. The loaded fragment starts from the prototype, and the stored value of "dropped"
    // finds no place.
    ObjModel::Factory().AddObject("tinted"_id, instance->Clone());
    instance->AddInput("dropped"_id, EParameterType::Int)->AsInt(3);
    instance->Input("drawAgents"_id)->AsString(L"mine");
    instance->Input("world"_id)->AsObject(ListWorldOf());

    // With no flags the world input comes back null; with both flags it is written and read.
    for (const unsigned flags : {0u, ParameterTrait::kWriteWorlds | ParameterTrait::kReadWorlds}) {
        // Asks for the serializer by the interface id of fragment instances, not by the class of
        // the object.
        const auto begin = [](Record& record) {
            return record.Driver().GetSerializerCache().GetSerializer(FragmentInstanceSerializer::InterfaceID());
        };
        RoundTrip trip(Road::Package, &Context());
        trip.Traits().Acquire<FragmentInstanceTrait>()->SetFlags(flags, true);
        trip.Write([&](Record& record) { record.Check(begin(record)->Serialize(instance.Get(), record.Context())); });

        AutoPtr<AFragment> loaded;
        trip.Read([&](Record& record) {
            Serializer* serializer = begin(record);
            serializer->DeSerialize(record.Context().mRootContainer->Children().at(0).get(), record.Context());
            // The serializer leaves its result in the context, and the AutoPtr keeps it alive
            // after the record is gone.
            loaded = InterfaceCast<AFragment>(record.Context().mCurrentObject);
        });
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->Input("dropped"_id), nullptr);
        EXPECT_EQ(loaded->Input("drawAgents"_id)->AsString(), instance->Input("drawAgents"_id)->AsString());
        EXPECT_EQ(loaded->Input("world"_id)->AsObject<IWorld>() != nullptr, flags != 0);
        // The flags were given to FragmentInstanceTrait, and none of them may remain on
        // ParameterTrait after the trip.
        EXPECT_EQ(trip.Traits().Acquire<ParameterTrait>()->GetFlags(), 0u);
    }
    // The factory outlives this test, so the name is taken out again.
    ObjModel::Factory().RemoveObject("tinted"_id);
}

} // namespace
} // namespace QEL::Testing
