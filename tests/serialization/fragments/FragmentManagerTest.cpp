/*
 * Saves fragments to library packages, loads them back and checks what returns: names and order,
 * XML, unpacked bytes, drawn pixels and reports. Sources go into Files(), a save packs them with
 * the fragments, and a load registers the fragments and unpacks their files below the library
 * folder in mHome, where a later drawing looks for them. Many tests delete the sources between
 * save and load, so that only the stored copy can satisfy the check. The object factory and the
 * file handler are shared by the managers of a process, which is why loops give their fragments
 * new names. Reports pile up until TakeErrors collects them.
 */
#include "LibraryTest.h"

#include <qel/platform/devices/fragments/shading/ShadeFragment.h>
#include <qel/platform/devices/images/ImageHandler.h>
#include <qel/scripting/lua/LuaInterpreter.h>
#include <qel/serialization/fragments/FileSerializers.h>
#include <qel/serialization/fragments/FragmentLibrarySerializer.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <support/Pictures.h>
#include <support/SecondProcess.h>

#include <sys/resource.h>

#include <csignal>

namespace QEL::Testing {
namespace {

// The gain of 0.5 halves whatever colour the effect samples, so a pixel at half strength shows
// that the header and the image both arrived. DrawPainters also compares the unpacked file with
// these bytes.
constexpr std::string_view kHeader = "uniform float gain = 0.5;\n";
// Needs two more files, a header in a subfolder and an image named by an annotation, so a save of
// this effect has to follow both kinds of reference.
constexpr std::string_view kEffect = R"(
#include "qel/ScreenQuad.fxh"
#include "parts/gain.fxh"
uniform sampler2D image <ResourceName = "paper/green.png">;
pixel Fill { void main() { color = vec4(texture(image, vUV).rgb * gain, 1); } }
technique Main { pass P { vertex = Place; pixel = Fill; } }
)";
// Draws a quad with the technique Main of the effect "paper" into whatever target the input
// "final" holds. That input must therefore be filled before the script runs.
constexpr const char* kLua = R"(
painter = {Run = function()
    local renderer = Fragment.CreateParameter("renderer", Fragment.RENDERERPARAM)
    local effect = Fragment.CreateParameter("effect", Fragment.EFFECTINSTANCEPARAM)
    Fragment.AcquireObject(renderer, "ScriptPipeRenderer")
    Fragment.AcquireObject(effect, "paper", "Main")
    Fragment.SetRenderer(renderer)
    Fragment.SetTarget(0, Fragment.EffectiveInput("final"))
    Fragment.SetEffect(effect)
    Fragment.Render("Quad")
    Fragment.RestoreOverrideEffect()
end})";

// Names are compared as pointers, which works because they are interned: equal texts share one
// UString. A null fragment gives a null entry, so positions in the result match those in the list.
std::vector<const UString*> NamesOf(const ListOfFragments& fragments) {
    std::vector<const UString*> names;
    for (const auto& fragment : fragments)
        names.push_back(fragment ? fragment->Name() : nullptr);
    return names;
}

// Builds a step that draws with the effect "paper". SetTexture addresses the effect by the handle
// "e", so it has to follow the SetEffect that introduces this handle; with an image given, it
// replaces the green one that the effect names by itself.
AutoPtr<ScriptFragment> Painting(const char* name, const wchar_t* image = nullptr) {
    const auto script = LibraryTest::Step(name);
    script->AddCommand(L"SetTarget", L"0", L"@final");
    script->AddCommand(L"SetEffect", L"e", L"paper");
    if (image) script->AddCommand(L"SetTexture", L"e", L"image", L"", image);
    script->AddCommand(L"Render", L"Quad");
    script->AddCommand(L"RestoreOverrideEffect");
    return script;
}

/// Writes the effect "fx/NAMEGL.cgfx", which paints green by the `gain` that the lines `includes` define, and answers
/// a step that draws with it.
AutoPtr<ScriptFragment> GainPainting(LibraryTest& test, const char* name, std::string_view includes) {
    // The file name carries the suffix "GL.cgfx" while the script leaves it out: for "owner" the
    // file is "fx/ownerGL.cgfx", and both the step and its SetEffect say "fx/owner". The effect
    // declares no gain of its own, so it compiles only if the included lines lead to one.
    test.Files().Write(std::string("fx/") + name + "GL.cgfx",
                       "#include \"qel/ScreenQuad.fxh\"\n" + std::string(includes) + R"(
pixel Fill { void main() { color = vec4(0, gain, 0, 1); } }
technique Main { pass P { vertex = Place; pixel = Fill; } }
)");
    const auto script = LibraryTest::Step((std::string("fx/") + name).c_str());
    script->AddCommand(L"SetTarget", L"0", L"@final");
    script->AddCommand(L"SetEffect", L"e", FromUTF8(std::string("fx/") + name).c_str());
    script->AddCommand(L"Render", L"Quad");
    return script;
}

// Both processes call this, the first to have images to save and the second to have bytes to
// compare with. The same sizes and colours must therefore give the same files.
std::vector<const char*> WriteImages(LibraryTest& test) {
    std::vector<const char*> names;
    for (const auto& [name, color] : {std::pair{"paper/green.png", kGreen}, {"blue.png", kBlue}}) {
        // Writing empty contents yields the path, and SavePNG then fills the file at that path.
        EXPECT_TRUE(Sys::ImageHandler().SavePNG(FilledImage(2, 2, color), test.Files().Write(name, "")));
        names.push_back(name);
    }
    return names;
}

// First half of the test across processes. What it creates goes away with its LibraryTest; only
// the package at the given path is left for DrawPainters.
void SavePainters(const KString& path) {
    Local<LibraryTest> test;
    test.Files().Write("paperGL.cgfx", kEffect);
    test.Files().Write("parts/gain.fxh", kHeader);
    WriteImages(test);

    const auto lua = Make<LuaFragment>();
    lua->Name("painter"_id);
    lua->Script(kLua);
    lua->AddStdTargetParameters();
    // The effect is named once more here, as a static resource beside the script text that
    // acquires it.
    lua->AddStaticResource(ResourceType::Effect, "paper"_id);

    // Only the third member draws, and it uses the same effect as the Lua fragment, so one package
    // holds several users of "paper".
    const auto graph = test.Chain("chain.v2", {test.Step("first"), test.Step("second"), Painting("third")});
    // The null entry in the list does not fail the save, nor does it cause a warning.
    EXPECT_TRUE(FragmentManager(EOperation::Write, path.c_str())
                    .SaveFragments(ListOfFragments{lua, nullptr, Painting("script", L"blue.png"), graph}));
    EXPECT_THAT(test.Warnings(), IsEmpty());
}

// Second half of the test across processes. It writes no sources before its drawings, so effects,
// headers and images must come from the package.
void DrawPainters(const KString& path) {
    // The green image has a full green channel, and 1 * 0.5 from the header gives 0.5.
    constexpr vec4f kHalfGreen{0, 0.5f, 0, 1};
    Local<LibraryTest> test;
    FragmentManager manager(EOperation::Read, path.c_str());

    const auto lua = InterfaceCast<LuaFragment>(manager.LoadFragment("painter"_id));
    ASSERT_TRUE(lua);
    LuaInterpreter interpreter;
    interpreter.DrawContext(&test.Context());
    // Must precede Render, since the script asks for the effective input "final" as its target.
    lua->Input("final"_id)->AsObject(test.ColorTarget());
    EXPECT_TRUE(interpreter.Render(lua.Get()));
    EXPECT_THAT(test.Pixel(5, 5), IsColor(kHalfGreen));

    EXPECT_TRUE(test.Run(manager.LoadFragment("script"_id))) << test.ErrorMessage();
    // The step's own texture, blue.png, wins over the green image of the effect: blue 1 * 0.5
    // gives 0.5, and green stays 0.
    EXPECT_THAT(test.Pixel(5, 5), IsColor({0, 0, 0.5f, 1}));

    const auto graph = InterfaceCast<FragmentGraph>(manager.LoadFragment("chain.v2"_id));
    ASSERT_TRUE(graph);
    EXPECT_THAT(NamesOf(graph->GetFragments()), ElementsAre("first"_id, "second"_id, "third"_id));
    // A clone of the one member that draws is run by itself, apart from the graph that holds the
    // original.
    EXPECT_TRUE(test.Run(graph->GetFragments()[2]->Clone())) << test.ErrorMessage();
    EXPECT_THAT(test.Pixel(5, 5), IsColor(kHalfGreen));

    // The files lie in the folder of the device, under the relative names that they had as
    // sources, and the contents are unchanged. The images are written anew only after the last
    // drawing, so no drawing can have found them among the sources.
    EXPECT_EQ(test.mHome.Read("library/Shader/VirtualDeviceGL/paperGL.cgfx"), kEffect);
    EXPECT_EQ(test.mHome.Read("library/Shader/VirtualDeviceGL/parts/gain.fxh"), kHeader);
    // The same bytes, made again.
    for (const char* name : WriteImages(test))
        EXPECT_EQ(test.mHome.Read("library/Texture/" + std::string(name)), test.Files().Read(name)) << name;
}

// With the load in a process of its own, nothing that the save left in memory, such as registered
// fragments or compiled effects, can stand in for something that the package lacks.
TEST(FragmentLibrary, DrawsInAnotherProcessWithoutItsSourceFiles) {
    AcrossProcesses(&SavePainters, &DrawPainters);
}

TEST_F(LibraryTest, TablesAndLoadsFollowTheOrderOfTheLibrary) {
    const auto a = Step("a");
    a->FeatureLevel(30);
    a->AddKeyword("soft.edge"_id);
    a->AddKeyword("blur"_id);
    // The list names "a" twice, and "b" both inside the graph and by itself, to show that each is
    // stored once. "c" is given only as a member.
    ASSERT_TRUE(mManager.SaveFragments(ListOfFragments{a, Chain("graph", {Step("b"), Step("c")}), a, Step("b")}));

    ListOfPUStrings names;
    EXPECT_TRUE(mManager.LoadSecondaryTable(names));
    // The secondary table has one row per stored fragment, members included, in the order in which
    // the save first met them: a, then the graph, then its members b and c.
    EXPECT_THAT(names, ElementsAre("a"_id, "graph"_id, "b"_id, "c"_id));

    ListOfFragmentInfo infos;
    mManager.LoadMainTable(infos);
    // The main table leaves out "c", which was saved only as a member. "b" has an entry because it
    // was also passed by itself, so a, graph and b make three.
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_THAT(infos[0], FieldsAre("a"_id, a->FragmentType(), 30, a->Keywords()));
    EXPECT_THAT(infos[1], FieldsAre("graph"_id, EFragmentType::Graph, 0, IsEmpty()));
    // Reading the tables registers no fragment; that is left to the loads below.
    EXPECT_FALSE(ObjModel::Factory().Contains("a"_id));

    ListOfFragments loaded;
    // The request is out of order, repeats "b" and holds an unknown name. The answer is still
    // true, and the result is a, b: library order, no duplicate, the unknown name skipped.
    EXPECT_TRUE(mManager.LoadFragments(loaded, {"b"_id, "absent"_id, "a"_id, "b"_id}));
    // Appends to the list rather than replacing it, so 2 fragments from the first load and 4 from
    // this one make the 6 names below.
    EXPECT_TRUE(mManager.LoadAllFragments(loaded));
    EXPECT_THAT(NamesOf(loaded), ElementsAre("a"_id, "b"_id, "a"_id, "graph"_id, "b"_id, "c"_id));
    // Both entries are named "a", but the two loads hand out separate objects.
    EXPECT_NE(loaded[0], loaded[2]);
    // Two loads ran, yet the texture folder is listed once: a load does not add a search path that
    // is already there.
    EXPECT_THAT(Sys::FileHandler().SearchPaths(), ElementsAre(mHome.Path("library/Texture/")));
}

TEST_F(LibraryTest, OneManagerLoadsSavesAndMovesOn) {
    // A load before the first save answers null.
    EXPECT_EQ(mManager.LoadFragment("a"_id), nullptr);
    ASSERT_TRUE(Save(Step("a")));

    // The same manager turns to another file, and later saves and loads go there. The first
    // library keeps "a", which the system manager finds at the end.
    mManager.FilePath(mShelf.Path("other.zip").c_str());
    // A fragment's name is stored inside the package and does not become a file name when
    // unpacked, so its length may exceed what a file system accepts.
    const std::string longName(10'000, 'n');
    ASSERT_TRUE(Save(Chain("b", {Step(longName.c_str())})));
    EXPECT_TRUE(mManager.LoadFragment("b"_id));

    // The path has to be set before the system manager is used, because that manager takes its
    // library from the file handler. It reads the first library although mManager has moved on to
    // other.zip.
    Sys::FileHandler().FragmentLibraryPath(mPath);
    const auto system = ObjModel::Factory().Create<FragmentManager>("SystemFragmentManager"_id);
    // The factory hands out the one shared default manager under this name, not a new object.
    EXPECT_EQ(system, Sys::DefaultFragmentManager());
    system->LoadImageLibrary();
    EXPECT_TRUE(system->LoadFragment("a"_id));
}

TEST_F(LibraryTest, AFailedSaveIsReportedAndLeavesTheOldLibrary) {
    // Claims an image whose file does not exist, which makes a save fail at the point where it
    // gathers the resource files.
    struct LosesItsFile : ScriptFragment {
        ListOfResourceFiles GetResourceFiles() const override {
            return {{ResourceType::Image, "x"_id, {"/no"_id}, {}}};
        }
    };
    const auto loser = Make<LosesItsFile>();
    loser->Name("loser"_id);

    ASSERT_TRUE(Save(Step("old")));
    // The whole file is kept as bytes, so the comparison at the end also notices a package that
    // was rewritten with equal meaning.
    const std::string before = mShelf.Read("fragments.zip");
    // Four reasons for a save to fail: a resource file that is missing, a fragment without a name,
    // a graph member with an empty name, and a member named like the graph that holds it.
    for (const auto& bad :
         ListOfFragments{loser, Make<ScriptFragment>(), Chain("g", {Step("")}), Chain("g", {Step("g")})}) {
        EXPECT_FALSE(Save(bad));
        // Exactly one report per failed save, naming the library. Taking it here also empties the
        // list for the next round.
        EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("fragments.zip")));
    }
    EXPECT_EQ(mShelf.Read("fragments.zip"), before);

    RoundTrip(Road::Package).Write([&](Record& record) {
        // The second attempt shows that the first failure was not remembered as a finished
        // fragment: it fails again, and neither leaves a half-written container under the root.
        for (int attempt = 0; attempt < 2; ++attempt) {
            Serializer* table =
                record.Driver().GetSerializerCache().GetSerializer(FragmentLibrarySerializer::InterfaceID());
            EXPECT_EQ(table->Serialize(loser.Get(), record.Context()), ESerializerState::Failed);
            EXPECT_TRUE(record.Context().mRootContainer->IsLeaf());
        }
    });
}

// The name holds a dot to show that it is looked up as one child, not as a path of two. Reading
// that entry alone is enough to register the fragment, which the factory then creates by name.
TEST_F(LibraryTest, AnEntryOfTheMainTableLeadsToItsFragment) {
    const auto run = [](Record& record, auto step) {
        step(*record.Driver().GetSerializerCache().GetSerializer(FragmentLibrarySerializer::InterfaceID()),
             record.Context());
    };
    RoundTrip trip(Road::Package);
    trip.Write([&](Record& record) {
        run(record, [](Serializer& table, auto& context) { table.Serialize(Step("a.b").Get(), context); });
    });
    trip.Read([&](Record& record) {
        run(record, [](Serializer& table, auto& context) {
            table.DeSerialize(context.mRootContainer->FindChild("a.b"), context);
        });
    });
    EXPECT_TRUE(ObjModel::Factory().Create<ScriptFragment>("a.b"_id));
}

/// The top of a store of a saved library, as a reader finds it: that of the serializer with this id.
void LookInto(const KString& library, const UString* serializer, FunctionRef<void(const IContainer&)> look) {
    // The driver gets only a bare pointer to the package. Declaring the package first makes it
    // outlive the driver, as locals are destroyed in reverse order.
    const auto package = DataDriver::NewPackage(library, EPackageOperation::Open);
    const auto driver = Make<DataDriver>(ESerializerOperation::Read, package.Get(), L"DefaultScene");
    // This has to come before the root container is read: asking for the serializer is what brings
    // the driver to that serializer's store.
    ASSERT_TRUE(driver->GetSerializerCache().GetSerializer(serializer));
    look(*driver->Context().mRootContainer);
}

std::vector<std::string> ContainerNames(const IContainer& parent) {
    std::vector<std::string> names;
    for (const auto& child : parent.Children())
        names.push_back(child->Name());
    return names;
}

// Five memberships in two graphs, with "rows.shared" in both, come to four distinct members. With
// the two graphs that makes six containers, all side by side at the top of the store.
TEST_F(LibraryTest, AGraphRowsItsMembersInOrderAndMembersOfOneNameShareAContainer) {
    ASSERT_TRUE(mManager.SaveFragments(
        ListOfFragments{Chain("rows.first", {Step("rows.shared"), Step("rows.one"), Step("rows.two")}),
                        Chain("rows.second", {Step("rows.shared"), Step("rows.three")})}));

    // The containers are compared in any order, since the order of members is kept by the rows of
    // each graph and not by how the containers lie.
    LookInto(mPath, AFragment::InterfaceID(), [](const IContainer& fragments) {
        EXPECT_THAT(ContainerNames(fragments), UnorderedElementsAre("rows.first", "rows.second", "rows.shared",
                                                                    "rows.one", "rows.two", "rows.three"));
        std::int32_t count = 0;
        ASSERT_TRUE(fragments.FindChild("rows.first")->FindProperty("SubFragmentCount")->Get(&count, tValue::Int32, 1));
        EXPECT_EQ(count, 3);

        for (const auto& [graph, members] :
             {std::pair<std::string, std::vector<std::string>>{"rows.first", {"rows.shared", "rows.one", "rows.two"}},
              {"rows.second", {"rows.shared", "rows.three"}}}) {
            SCOPED_TRACE(graph);
            std::vector<std::string> targets;
            for (const IProperty& row : fragments.FindChild(graph)->FindProperty("Fragments")->Table()->Properties()) {
                // The number of targets gathered so far is the index of the current row, so this
                // demands row names that end in 0, 1, 2 and so on.
                EXPECT_THAT(row.Name(), EndsWith(std::to_string(targets.size())));
                // A row holds the path of the member's container, not a copy of the member. That
                // is how two graphs can refer to the same one.
                targets.emplace_back(row.Bytes());
            }
            ASSERT_EQ(targets.size(), members.size());
            for (std::size_t i = 0; i < members.size(); ++i)
                EXPECT_EQ(targets[i], fragments.FindChild(members[i])->Path());
        }
    });

    // The shared member was stored while the first graph was written, and the second graph must
    // still get it back, in first place.
    const auto second = InterfaceCast<FragmentGraph>(mManager.LoadFragment("rows.second"_id));
    ASSERT_TRUE(second);
    EXPECT_THAT(NamesOf(second->GetFragments()), ElementsAre("rows.shared"_id, "rows.three"_id));
}

// The fragments are compared by class and by XML, since a loaded fragment is a new object and
// cannot be compared by pointer.
TEST_F(LibraryTest, EachKindOfFragmentComesBackAsItsOwnClassWithItsXML) {
    const auto lua = Make<LuaFragment>();
    lua->Name("kind.lua"_id);
    lua->Script(kLua);
    const auto shade = Make<ShadeFragment>();
    shade->Name("kind.shade"_id);
    shade->Source("color = vec4(1, 0, 0, 1);");
    const auto style = Make<StyleGraph>();
    style->Name("kind.style"_id);
    // A graph in a graph is written out within the other's XML, and its members are stored beside them.
    const auto inner = Chain("kind.inner", {Step("kind.first"), Step("kind.second")});
    const auto last = Step("kind.last");
    // Connecting the inner graph's last output to this step lets AddGraph, which is given only the
    // step's output, reach the inner graph as well.
    FragmentGraph::Connect(inner->GetFragments().back()->Output(0), last->Input("final"_id));
    const auto outer = Make<FragmentGraph>();
    outer->Name("kind.graph"_id);
    ASSERT_TRUE(outer->AddGraph(last->Output(0)));
    // Two, not three: the inner graph stays one member beside "kind.last" and is not dissolved
    // into its two steps.
    ASSERT_EQ(outer->GetFragments().size(), 2u);
    const ListOfFragments kinds{Step("kind.script"), lua, shade, style, outer};
    ASSERT_TRUE(mManager.SaveFragments(kinds));

    for (const auto& kind : kinds) {
        SCOPED_TRACE(ToUTF8(kind->Name()));
        // Guards the premise. Were the name already registered, the load could answer without
        // reading the package, and the comparison would prove nothing.
        ASSERT_FALSE(ObjModel::Factory().Contains(kind->Name()));
        const auto loaded = mManager.LoadFragment(kind->Name());
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->ClassName(), kind->ClassName());
        StringBuilderA expected, actual;
        kind->ToXML(expected);
        loaded->ToXML(actual);
        EXPECT_EQ(actual, expected);
    }
    const auto graph = InterfaceCast<FragmentGraph>(mManager.LoadFragment("kind.graph"_id));
    // The inner graph comes first because its output feeds the other member.
    ASSERT_TRUE(graph && InterfaceCast<FragmentGraph>(graph->GetFragments()[0]));
    EXPECT_THAT(NamesOf(InterfaceCast<FragmentGraph>(graph->GetFragments()[0])->GetFragments()),
                ElementsAre("kind.first"_id, "kind.second"_id));
}

TEST_F(LibraryTest, FragmentsThatUseOneImageStoreItOnce) {
    // The contents are plain words, as in several tests below: this test stores files and compares
    // bytes, and nothing compiles the effect or decodes the image.
    Files().Write("aGL.cgfx", "effect");
    Files().Write("shared.png", "image");
    const auto other = Using("a", "shared.png");
    other->Name("other"_id);
    ASSERT_TRUE(mManager.SaveFragments(ListOfFragments{Using("a", "shared.png"), other}));
    // With the source gone, the bytes found after the load can only come from the package.
    std::filesystem::remove(Files().PathA("shared.png"));

    // Two fragments name the image, and the store of images has one child.
    LookInto(mPath, ImageFileSerializer::InterfaceID(),
             [](const IContainer& images) { EXPECT_EQ(images.Children().size(), 1u); });
    ListOfFragments loaded;
    EXPECT_TRUE(mManager.LoadAllFragments(loaded));
    EXPECT_EQ(loaded.size(), 2u);
    EXPECT_EQ(mHome.Read("library/Texture/shared.png"), "image");
}

// Image files are stored under names made from their paths, and a.b/one.png and a_b/one.png give
// the same name. Both must survive, each under its own path.
TEST_F(LibraryTest, ImagesWhosePathsFlattenAlikeAreStoredApart) {
    Files().Write("aGL.cgfx", "effect");
    // One fragment that uses both images, and two that use one each.
    for (const bool isOneFragment : {true, false}) {
        const std::string file = isOneFragment ? "/one.png" : "/two.png";
        const std::string first = "a.b" + file, second = "a_b" + file;
        Files().Write(first, "first");
        Files().Write(second, "second");
        // Checks the premise that the two paths collide. If the flattening ever changed so that
        // they did not, the test would pass without testing anything.
        EXPECT_EQ(UniformNameOf(Files().Path(first)), UniformNameOf(Files().Path(second)));
        // A fragment that an earlier load registered is not read again, so each case names its own.
        const auto user = Using("a", first.c_str());
        user->Name(isOneFragment ? "both"_id : "first"_id);
        // One fragment in the first round and two in the second, so the collision is met within
        // the files of one fragment and between those of two.
        ListOfFragments fragments{user};
        if (isOneFragment) {
            user->AddStaticResource(ResourceType::Image, InternA(second));
        } else {
            fragments.push_back(Using("a", second.c_str()));
            fragments[1]->Name("second"_id);
        }
        ASSERT_TRUE(mManager.SaveFragments(fragments));
        std::filesystem::remove(Files().PathA(first));
        std::filesystem::remove(Files().PathA(second));

        ListOfFragments loaded;
        EXPECT_TRUE(mManager.LoadAllFragments(loaded));
        // A save replaces the whole library: the second round finds its own two fragments and not
        // the "both" of the first.
        EXPECT_EQ(loaded.size(), fragments.size());
        EXPECT_EQ(mHome.Read("library/Texture/" + first), "first") << isOneFragment;
        EXPECT_EQ(mHome.Read("library/Texture/" + second), "second") << isOneFragment << ": the second image is lost";
    }
}

// The counterpart for effects of the test above. Effects are unpacked below the folder of the
// device, and their names gain the suffix "GL.cgfx" that fragments leave out.
TEST_F(LibraryTest, EffectsWhosePathsFlattenAlikeComeBackApart) {
    // One fragment that uses both effects, and two that use one each.
    for (const bool isOneFragment : {true, false}) {
        const std::string effect = isOneFragment ? "/one" : "/two";
        const std::string first = "a.b" + effect, second = "a_b" + effect;
        Files().Write(first + "GL.cgfx", "first");
        Files().Write(second + "GL.cgfx", "second");
        // The suffix is part of the path that is flattened, so the premise is checked on the full
        // file names.
        EXPECT_EQ(UniformNameOf(Files().Path(first + "GL.cgfx")), UniformNameOf(Files().Path(second + "GL.cgfx")));
        const auto user = Using(first.c_str());
        user->Name(isOneFragment ? "both"_id : "first"_id);
        ListOfFragments fragments{user};
        if (isOneFragment) {
            user->AddStaticResource(ResourceType::Effect, InternA(second));
        } else {
            fragments.push_back(Using(second.c_str()));
            fragments[1]->Name("second"_id);
        }
        ASSERT_TRUE(mManager.SaveFragments(fragments));
        // Both folders go with all they hold; the next round writes its own files into new ones.
        std::filesystem::remove_all(Files().PathA("a.b"));
        std::filesystem::remove_all(Files().PathA("a_b"));

        ListOfFragments loaded;
        EXPECT_TRUE(mManager.LoadAllFragments(loaded));
        EXPECT_EQ(loaded.size(), fragments.size());
        // Where a loaded fragment looks for them: below its device's folder, by the name that the fragment gives.
        EXPECT_EQ(mHome.Read("library/Shader/VirtualDeviceGL/" + first + "GL.cgfx"), "first") << isOneFragment;
        EXPECT_EQ(mHome.Read("library/Shader/VirtualDeviceGL/" + second + "GL.cgfx"), "second") << isOneFragment;
    }
}

// Each header contains the name of its own folder, so the comparison at the end tells not only
// that a header came back but which one.
TEST_F(LibraryTest, HeadersOfOneNameInTwoFoldersComeBackApart) {
    for (const char* folder : {"a.b", "a_b"}) {
        Files().Write(std::string(folder) + "/fillGL.cgfx", "#include \"parts/gain.fxh\"");
        Files().Write(std::string(folder) + "/parts/gain.fxh", folder);
    }
    // One fragment uses both effects, so one load unpacks both headers, whose include lines are
    // letter for letter the same.
    const auto user = Using("a.b/fill");
    user->AddStaticResource(ResourceType::Effect, "a_b/fill"_id);
    ASSERT_TRUE(Save(user));
    std::filesystem::remove_all(Files().PathA("a.b"));
    std::filesystem::remove_all(Files().PathA("a_b"));

    EXPECT_TRUE(mManager.LoadFragment("user"_id));
    for (const std::string folder : {"a.b", "a_b"})
        EXPECT_EQ(mHome.Read("library/Shader/VirtualDeviceGL/" + folder + "/parts/gain.fxh"), folder)
            << "the effect in " << folder << " came back including another's header";
}

TEST_F(LibraryTest, FilesThatALoadWouldUnpackIntoOnePlaceAreNotSavedUnlessAlike) {
    // Named without folders, effects found in two search paths are unpacked side by side, with what they include.
    for (const std::string folder : {"one", "two"}) {
        Files().Write(folder + "/" + folder + "GL.cgfx", "#include \"h.fxh\"");
        Files().Write(folder + "/h.fxh", folder);
        // As search paths, the folders let the fragment say "one" and "two" without a folder. The
        // folder is then missing from the unpacked name too, and both headers would land on h.fxh.
        Sys::FileHandler().AddSearchPath(Files().Path(folder));
    }
    const auto user = Using("one");
    user->AddStaticResource(ResourceType::Effect, "two"_id);
    EXPECT_FALSE(Save(user)) << "one effect would have come back including the other's header";
    // The save fails, not the load, and the report gives the place within the library folder where
    // the files would meet.
    EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("Shader/VirtualDeviceGL/h.fxh")));

    // Now both headers hold "one". With equal bytes it does not matter which is unpacked, so the
    // same fragment can be saved.
    Files().Write("two/h.fxh", "one");
    ASSERT_TRUE(Save(user));
    std::filesystem::remove_all(Files().PathA("one"));
    std::filesystem::remove_all(Files().PathA("two"));
    EXPECT_TRUE(mManager.LoadFragment("user"_id));
    EXPECT_EQ(mHome.Read("library/Shader/VirtualDeviceGL/h.fxh"), "one");
    EXPECT_EQ(mHome.Read("library/Shader/VirtualDeviceGL/twoGL.cgfx"), "#include \"h.fxh\"");
}

TEST_F(LibraryTest, AFragmentWhoseXMLWouldHoldACharacterThatXMLCannotIsNotSaved) {
    Files().Write("aGL.cgfx", "effect");
    // XML holds no NUL, no other control character but tab, line feed and carriage return, and neither U+FFFE nor
    // U+FFFF, not even as references: a reader of XML refuses the whole file.
    struct Case {
        // Whole strings rather than pointers to characters, because one name holds a NUL, at which
        // a plain literal would end.
        std::wstring name, description, keyword;
        std::string report; ///< "" where the fragment is saved.
    };
    // The first name is built with its length of 5, which counts the NUL in the middle. The second
    // is split into two literals because a hexadecimal escape takes in all the hex digits that
    // follow, and the e of "er" is one. In the reports a question mark stands in for the refused
    // character. The last case gathers characters that XML does allow, some needing care: carriage
    // return, U+0085, the end mark of a CDATA section and markup signs.
    const std::vector<Case> cases{
        {std::wstring(L"us\0er", 5), L"", L"", "the fragment us?er holds U+0000"},
        {L"us\x01"
         L"er",
         L"", L"", "the fragment us?er holds U+0001"},
        {L"plain", L"ends\x1f", L"", "the fragment plain holds U+001F"},
        {L"plain", L"", L"key\xfffe", "the fragment plain holds U+FFFE"},
        {L"tab\tline\ncr\r del\x7f next\x85 ]]> <&>\"'", L"]]> \t\n", L"\U0001F600", ""},
    };
    for (const Case& test : cases) {
        const auto user = Using("a");
        user->Name(Intern(test.name));
        if (!test.description.empty()) user->Description(Intern(test.description));
        if (!test.keyword.empty()) user->AddKeyword(Intern(test.keyword));
        // An empty report doubles as the expectation that the save succeeds, so the two sides must
        // agree.
        EXPECT_EQ(Save(user), test.report.empty()) << test.report;
        if (test.report.empty()) {
            EXPECT_THAT(TakeErrors(), IsEmpty());
            const auto loaded = mManager.LoadFragment(Intern(test.name));
            ASSERT_TRUE(loaded);
            // Interned strings are equal only if every character is, so a carriage return turned
            // into a line feed by the XML reader would show here.
            EXPECT_EQ(loaded->Description(), Intern(test.description));
            EXPECT_THAT(loaded->Keywords(), ElementsAre(Intern(test.keyword)));
        } else {
            EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr(test.report)));
        }
    }
}

TEST_F(LibraryTest, ALibraryFolderWhosePathIsNotASCIIIsUnpackedInto) {
    // Set before the load, which unpacks into the folder that is current at that time. One
    // character has an accent and one is Chinese, so no single Western code page covers the path.
    Sys::FileHandler().LibraryFolder(mHome.Path("bibliothèque/库"));
    Files().Write("aGL.cgfx", "effect");
    Files().Write("a.png", "image");
    ASSERT_TRUE(Save(Using("a", "a.png")));

    EXPECT_TRUE(mManager.LoadFragment("user"_id));
    EXPECT_EQ(mHome.Read("bibliothèque/库/Texture/a.png"), "image");
    EXPECT_THAT(Warnings(), IsEmpty());
}

// The links are made after the save and before the load, as if the library folder had held them
// already when the package was unpacked.
TEST_F(LibraryTest, LinksInTheLibraryFolderLeadNoFileOutside) {
    Files().Write("aGL.cgfx", "effect");
    Files().Write("a.png", "image");
    ASSERT_TRUE(Save(Using("a", "a.png")));

    const TemporaryFolder outside;
    std::filesystem::create_directories(mHome.PathA("library/Shader/VirtualDeviceGL"));
    // The whole texture folder is a link, so an image written below it would land outside even
    // though its path looks right.
    std::filesystem::create_directory_symlink(outside.PathA(), mHome.PathA("library/Texture"));
    // Leads nowhere yet.
    std::filesystem::create_symlink(outside.PathA("aGL.cgfx"), mHome.PathA("library/Shader/VirtualDeviceGL/aGL.cgfx"));
    // The load still succeeds: files that would leave the folder are skipped with a warning and do
    // not make the fragment fail.
    EXPECT_TRUE(mManager.LoadFragment("user"_id));
    // Also covers the dangling link, since opening it for writing would create the file that it
    // points to.
    EXPECT_TRUE(std::filesystem::is_empty(outside.PathA()));
    EXPECT_THAT(Warnings(), AllOf(Not(IsEmpty()), Each(HasSubstr("outside the library folder"))));
}

TEST_F(LibraryTest, AnEffectFromAPackageReadsOnlyThePackagesFilesAndTheBuiltInOnes) {
    // This is no valid effect code. A compiler that were given it would be likely to quote the
    // line in its message, so the word HostSecret in a report would show that the file had been
    // read.
    constexpr std::string_view kSecret = "HostSecret, which no package may read\n";
    const KString secret = mShelf.Write("secret.fxh", kSecret);
    const KString image = mShelf.Path("secret.png");
    ASSERT_TRUE(Sys::ImageHandler().SavePNG(FilledImage(2, 2, kBlue), image));
    Files().Write("hostheader.fxh", kSecret);
    Files().Write("fx/gain.fxh", "uniform float gain = 0.5;\n");
    // The folder where the case effects will be unpacked. The climbing path is computed from
    // there, so that it would lead exactly to the file on the shelf.
    const std::filesystem::path unpacked = mHome.PathA("library/Shader/VirtualDeviceGL/fx");
    const std::string climbing = std::filesystem::path(ToUTF8(secret)).lexically_relative(unpacked).string();
    ASSERT_TRUE(climbing.starts_with("../"));

    struct Case {
        std::string line;
        std::string report; ///< What some report holds; "" for none.
        bool draws;
    };
    // The first case repeats an include that the effect has anyway and must draw. The next three
    // name a file by absolute path, by a climb out of the folder, and by a name that only the
    // sources know. The last names an image elsewhere; it still draws because the shader does not
    // sample that image, so only the report tells that the name was refused.
    const std::vector<Case> cases{
        {"#include \"gain.fxh\"", "", true},
        {"#include \"" + ToUTF8(secret) + '"', "may not include \"" + ToUTF8(secret) + '"', false},
        {"#include <" + climbing + '>', "may not include \"" + climbing + '"', false},
        {"#include \"hostheader.fxh\"", "may not include \"hostheader.fxh\"", false},
        {"uniform sampler2D image <ResourceName = \"" + ToUTF8(image) + "\">;", "names an image outside it", true},
    };
    // The index gives each case a name of its own, as the fragments loaded for earlier cases stay
    // registered.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "fx/case" + std::to_string(i);
        Files().Write(name + "GL.cgfx", R"(
#include "qel/ScreenQuad.fxh"
#include "gain.fxh"
)" + cases[i].line + R"(
pixel Fill { void main() { color = vec4(0, gain, 0, 1); } }
technique Main { pass P { vertex = Place; pixel = Fill; } }
)");
        const auto script = Step(name.c_str());
        script->AddCommand(L"SetTarget", L"0", L"@final");
        script->AddCommand(L"SetEffect", L"e", FromUTF8(name).c_str());
        script->AddCommand(L"Render", L"Quad");
        ASSERT_TRUE(Save(script)) << name;

        EXPECT_EQ(Run(mManager.LoadFragment(InternA(name))), cases[i].draws) << cases[i].line << ErrorMessage();
        if (cases[i].draws) {
            EXPECT_THAT(Pixel(5, 5), IsColor({0, 0.5f, 0, 1})) << cases[i].line;
        }
        // Warnings and errors are put together, because a refusal counts here whichever way it is
        // reported.
        std::vector<std::string> reports = Warnings();
        std::ranges::copy(TakeErrors(), std::back_inserter(reports));
        EXPECT_THAT(reports, Each(Not(HasSubstr("HostSecret")))) << cases[i].line;
        if (!cases[i].report.empty()) {
            EXPECT_THAT(reports, Contains(HasSubstr(cases[i].report))) << cases[i].line;
        }
    }
}

TEST_F(LibraryTest, AScriptFromAPackageSetsOnlyEffectsThatThePackageBrought) {
    constexpr std::string_view kRed = R"(
#include "qel/ScreenQuad.fxh"
pixel Fill { void main() { color = vec4(1, 0, 0, 1); } }
technique Main { pass P { vertex = Place; pixel = Fill; } }
)";
    const KString secret = mShelf.Write("outside/secretGL.cgfx", kRed);
    // The package's own effect makes the folder that a climb would start from.
    Files().Write("ownGL.cgfx", std::string(kRed).replace(kRed.find("1, 0, 0"), 7, "0, 1, 0"));
    const std::filesystem::path unpacked = mHome.PathA("library/Shader/VirtualDeviceGL");
    // Without the suffix "GL.cgfx", as scripts name effects; the path still leads to secretGL.cgfx
    // once the suffix is added.
    const std::filesystem::path base = std::filesystem::path(ToUTF8(secret)).parent_path() / "secret";
    const std::string climbing = base.lexically_relative(unpacked).string();
    ASSERT_TRUE(climbing.starts_with("../"));

    int count = 0;
    for (const std::string& path : {ToUTF8(secret), climbing}) {
        const std::string name = "strange" + std::to_string(count++);
        const auto script = Step(name.c_str());
        script->AddCommand(L"SetTarget", L"0", L"@final");
        script->AddCommand(L"SetEffect", L"own", L"own");
        script->AddCommand(L"SetEffect", L"e", FromUTF8(path).c_str());
        script->AddCommand(L"Render", L"Quad");
        ASSERT_TRUE(Save(script)) << path;

        // The target is cleared before the run, so the pixel that is checked cannot be left over
        // from an earlier drawing.
        Clear();
        const auto loaded = mManager.LoadFragment(InternA(name));
        EXPECT_FALSE(Run(loaded)) << path;
        EXPECT_THAT(Pixel(5, 5), Not(IsColor({1, 0, 0, 1}))) << path;
        EXPECT_THAT(ErrorMessage(), AllOf(HasSubstr(path), HasSubstr("from within the package")));

        // Nor would saving the fragment again take the host's file along.
        for (const AResourceFile& resource : loaded->GetResourceFiles())
            EXPECT_TRUE(resource.name != InternA(path) || resource.files.empty()) << path;
        EXPECT_THAT(TakeErrors(), Contains(AllOf(HasSubstr(path), HasSubstr("from within the package"))));
    }
}

TEST_F(LibraryTest, AnEffectFromAPackageIncludesNoHeaderThatAnotherPackageUnpacked) {
    // Every package unpacks into the one shader folder, where one's effect finds another's header beside it.
    const auto drawing = [&](const char* name, std::string_view header) {
        return GainPainting(*this, name, "#include \"" + std::string(header) + "\"\n");
    };
    // Each call uses a manager of its own, bound to another package, and leaves mManager and its
    // library as they are.
    const auto saveInto = [](const KString& path, const AutoPtr<ScriptFragment>& script) {
        return FragmentManager(EOperation::Write, path.c_str()).SaveFragments(ListOfFragments{script});
    };
    const KString thief = mShelf.Path("thief.zip"), twin = mShelf.Path("twin.zip");
    Files().Write("fx/kept.fxh", "uniform float gain = 0.5;\n");
    ASSERT_TRUE(Save(drawing("owner", "kept.fxh")));
    ASSERT_TRUE(saveInto(twin, drawing("twin", "kept.fxh")));
    // The header is removed after owner and twin are saved and before thief is. The save of thief
    // still succeeds, but its package lacks the header that its effect includes.
    std::filesystem::remove(ToUTF8(Files().Path("fx/kept.fxh")));
    ASSERT_TRUE(saveInto(thief, drawing("thief", "kept.fxh")));

    EXPECT_TRUE(Run(mManager.LoadFragment("fx/owner"_id))) << ErrorMessage();
    EXPECT_THAT(Pixel(5, 5), IsColor({0, 0.5f, 0, 1}));
    // Checks the premise: the owner's header now lies exactly where the thief's effect will look
    // for it. Without this, the refusal below might only mean that the file was not found.
    ASSERT_EQ(mHome.Read("library/Shader/VirtualDeviceGL/fx/kept.fxh"), "uniform float gain = 0.5;\n");

    Clear();
    EXPECT_FALSE(Run(FragmentManager(EOperation::Read, thief.c_str()).LoadFragment("fx/thief"_id)));
    EXPECT_THAT(Pixel(5, 5), Not(IsColor({0, 0.5f, 0, 1})));
    EXPECT_THAT(TakeErrors(), Contains(HasSubstr("includes only the package's files")));

    // A package that brings the same header, into the same place, includes it as its own.
    EXPECT_TRUE(Run(FragmentManager(EOperation::Read, twin.c_str()).LoadFragment("fx/twin"_id))) << ErrorMessage();
    EXPECT_THAT(Pixel(5, 5), IsColor({0, 0.5f, 0, 1}));

    // One whose header a later package replaced with other bytes no longer includes it.
    const KString early = mShelf.Path("early.zip"), late = mShelf.Path("late.zip");
    Files().Write("fx/swapped.fxh", "uniform float gain = 0.5;\n");
    ASSERT_TRUE(saveInto(early, drawing("early", "swapped.fxh")));
    Files().Write("fx/swapped.fxh", "uniform float gain = 1.0;\n");
    ASSERT_TRUE(saveInto(late, drawing("late", "swapped.fxh")));
    // Both fragments are loaded before either is drawn. The second load puts gain = 1.0 over the
    // file with gain = 0.5, and the first effect, which compiles only when it runs, meets the
    // other's bytes.
    const auto earlyFragment = FragmentManager(EOperation::Read, early.c_str()).LoadFragment("fx/early"_id);
    const auto lateFragment = FragmentManager(EOperation::Read, late.c_str()).LoadFragment("fx/late"_id);
    Clear();
    EXPECT_FALSE(Run(earlyFragment));
    // Black is what Clear left: the early effect drew nothing, neither with its own gain of 0.5
    // nor with the replaced one of 1.
    EXPECT_THAT(Pixel(5, 5), IsColor({0, 0, 0, 1}));
    EXPECT_THAT(TakeErrors(), Contains(HasSubstr("includes only the package's files")));
    EXPECT_TRUE(Run(lateFragment)) << ErrorMessage();
    EXPECT_THAT(Pixel(5, 5), IsColor({0, 1, 0, 1}));
}

TEST_F(LibraryTest, ALoadThatFindsItsBytesInPlaceLeavesThemWholeWhenFilesCannotGrow) {
    // A write that stops short, as on a full disk, would leave a cut header that the earlier load still includes.
    const std::string header = "uniform float gain = 0.5;\n" + std::string(16384, ' ') + "\n";
    Files().Write("fx/kept.fxh", header);
    ASSERT_TRUE(Save(GainPainting(*this, "owner", "#include \"kept.fxh\"\n")));
    const KString twin = mShelf.Path("twin.zip");
    ASSERT_TRUE(FragmentManager(EOperation::Write, twin.c_str())
                    .SaveFragments(ListOfFragments{GainPainting(*this, "twin", "#include \"kept.fxh\"\n")}));
    // Loaded before the limit applies, so the header is unpacked whole. The second load then
    // brings the same bytes for the same place.
    const auto owner = mManager.LoadFragment("fx/owner"_id);
    ASSERT_EQ(mHome.Read("library/Shader/VirtualDeviceGL/fx/kept.fxh"), header);

    {
        // Writing past the limit raises SIGXFSZ, which ends the process by default. When it is
        // ignored, the write fails with an error instead and the test goes on.
        const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit oldLimit{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
        rlimit limit = oldLimit;
        // Only the soft limit is lowered. It may be raised again up to the hard limit, which an
        // ordinary process could not restore once reduced.
        limit.rlim_cur = 4096;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        EXPECT_TRUE(FragmentManager(EOperation::Read, twin.c_str()).LoadFragment("fx/twin"_id)) << ErrorMessage();
        // The limit and the signal handling hold for the whole process, so both are put back
        // before anything else is written.
        setrlimit(RLIMIT_FSIZE, &oldLimit);
        std::signal(SIGXFSZ, oldSignal);
    }
    // Compared within EXPECT_TRUE, so a failure prints the short message and not two texts of 16
    // KB.
    EXPECT_TRUE(mHome.Read("library/Shader/VirtualDeviceGL/fx/kept.fxh") == header) << "the header was cut";
    EXPECT_TRUE(Run(owner)) << ErrorMessage();
    EXPECT_THAT(Pixel(5, 5), IsColor({0, 0.5f, 0, 1}));
}

TEST_F(LibraryTest, AnEffectFromAPackageReadsNoOtherPackagesHeaderThroughAHeaderThatBothBrought) {
    // The thief brings the owner's middle header alike, which then serves both, but the header that it includes is
    // the owner's alone.
    Files().Write("fx/secret.fxh", "uniform float gain = 0.5;\n");
    Files().Write("fx/mid.fxh", "#include \"secret.fxh\"\n");
    ASSERT_TRUE(Save(GainPainting(*this, "owner", "#include \"secret.fxh\"\n#include \"mid.fxh\"\n")));
    // Removed between the two saves: the owner's package holds both headers, the thief's only
    // mid.fxh.
    std::filesystem::remove(ToUTF8(Files().Path("fx/secret.fxh")));
    const KString thief = mShelf.Path("thief.zip");
    ASSERT_TRUE(FragmentManager(EOperation::Write, thief.c_str())
                    .SaveFragments(ListOfFragments{GainPainting(*this, "thief", "#include \"mid.fxh\"\n")}));

    EXPECT_TRUE(Run(mManager.LoadFragment("fx/owner"_id))) << ErrorMessage();
    EXPECT_THAT(Pixel(5, 5), IsColor({0, 0.5f, 0, 1}));
    Clear();
    // The thief may include mid.fxh, as its own package brought the same bytes, but the include
    // within it leads to a header that only the owner brought. The check thus depends on the
    // package of the effect and goes on through nested includes.
    EXPECT_FALSE(Run(FragmentManager(EOperation::Read, thief.c_str()).LoadFragment("fx/thief"_id)));
    EXPECT_THAT(Pixel(5, 5), Not(IsColor({0, 0.5f, 0, 1})));
    EXPECT_THAT(TakeErrors(), Contains(HasSubstr("includes only the package's files")));
}

TEST_F(LibraryTest, AnEffectFromAPackageIncludesAHeaderThatItsSaveStoredFromASiblingFolder) {
    // A save stores the header that the effect includes from "../common/", and unpacks it where that name leads, still
    // within the package's folder; the load must find it there.
    Files().Write("common/gain.fxh", "uniform float gain = 0.5;\n");
    Files().Write("fx/sharedGL.cgfx", R"(
#include "qel/ScreenQuad.fxh"
#include "../common/gain.fxh"
pixel Fill { void main() { color = vec4(0, gain, 0, 1); } }
technique Main { pass P { vertex = Place; pixel = Fill; } }
)");
    const auto script = Step("fx/shared");
    script->AddCommand(L"SetTarget", L"0", L"@final");
    script->AddCommand(L"SetEffect", L"e", L"fx/shared");
    script->AddCommand(L"Render", L"Quad");
    ASSERT_TRUE(Save(script));
    // Reading a file that does not exist gives an empty string, so this shows that the save itself
    // unpacked nothing.
    ASSERT_EQ(mHome.Read("library/Shader/VirtualDeviceGL/common/gain.fxh"), "") << "unpacked before the load";

    EXPECT_TRUE(Run(mManager.LoadFragment("fx/shared"_id))) << ErrorMessage();
    // From the folder fx, "../common" leads to common beside it, still below the folder of the
    // device.
    EXPECT_EQ(mHome.Read("library/Shader/VirtualDeviceGL/common/gain.fxh"), "uniform float gain = 0.5;\n");
    EXPECT_THAT(Pixel(5, 5), IsColor({0, 0.5f, 0, 1}));
}

TEST_F(LibraryTest, AScriptFromAPackageFindsTheEffectThatItNamesByItsFileName) {
    constexpr std::string_view kRed = R"(
#include "qel/ScreenQuad.fxh"
pixel Fill { void main() { color = vec4(1, 0, 0, 1); } }
technique Main { pass P { vertex = Place; pixel = Fill; } }
)";
    // Stored for no kind of device in particular, in the folder that the name gives.
    Files().Write("fx/ownGL.cgfx", kRed);
    const auto script = Step("named");
    script->AddCommand(L"SetTarget", L"0", L"@final");
    // Here the script gives the full file name with its suffix, unlike the other scripts, which
    // leave "GL.cgfx" for the device to add.
    script->AddCommand(L"SetEffect", L"own", L"fx/ownGL.cgfx");
    script->AddCommand(L"Render", L"Quad");
    ASSERT_TRUE(Save(script));
    std::filesystem::remove_all(Files().PathA("fx"));
    Clear();
    const auto loaded = mManager.LoadFragment("named"_id);
    EXPECT_TRUE(Run(loaded)) << ErrorMessage();
    EXPECT_THAT(Pixel(5, 5), IsColor({1, 0, 0, 1}));
}

TEST_F(LibraryTest, AScriptFromAPackageTakesNoHostEffectAlongWhenSavedAgain) {
    // The package lacks the effect that its script names by its full file name; the host has one of that name.
    Files().Write("ownGL.cgfx", "effect");
    const auto script = Step("named");
    script->AddCommand(L"SetEffect", L"own", L"ownGL.cgfx");
    script->AddCommand(L"SetEffect", L"e", L"hostGL.cgfx");
    // The save succeeds although hostGL.cgfx does not exist yet, so the package holds ownGL.cgfx
    // alone.
    ASSERT_TRUE(Save(script));
    // Discards what the save reported, so that the last check counts only reports made after it.
    TakeErrors();
    // Written only after the save, so the name now leads to a file of the host that the package
    // does not have.
    Files().Write("hostGL.cgfx", "HostSecret");

    const auto loaded = mManager.LoadFragment("named"_id);
    ASSERT_TRUE(loaded);
    std::vector<std::string> files;
    for (const AResourceFile& resource : loaded->GetResourceFiles())
        for (const UString* file : resource.files)
            files.push_back(ToUTF8(TextOf(file)));
    // The package's own file, which it brought, goes along again.
    EXPECT_THAT(files, ElementsAre(mHome.PathA("library/Shader/ownGL.cgfx")));
    EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("hostGL.cgfx")));
}

// One change to a saved library: in the resource at the given place, the first occurrence of one
// text is exchanged for another, and the load must cope with the result.
struct Forgery {
    const char* what;
    /// The resource, with the assets that lead to it.
    std::vector<std::string> place;
    std::string from;
    std::string to;
    // True where the load must fail with one error, false where it must succeed without any. The
    // unpacked places are checked in both cases.
    bool isReported;
};

class ForgedLibrary : public LibraryTest, public WithParamInterface<Forgery> {
protected:
    void Forge(const Forgery& forgery) {
        DataPackage package(mPath, EPackageOperation::Open);
        IAsset* asset = &package.Package()->Root().RequireAsset("QEL").RequireAsset("DefaultScene");
        // Follows all names but the last, which is the resource. For a place of one name the loop
        // does not run, and the resource is sought in DefaultScene itself; an empty place is not
        // allowed, since back() needs an element.
        for (std::size_t i = 0; i + 1 < forgery.place.size(); ++i)
            asset = asset->FindAsset(forgery.place[i]);

        const auto resource = asset->FindResource(forgery.place.back());
        std::string bytes = *resource->Bytes();
        // Were the text to be replaced missing, find would give npos and nothing could be
        // exchanged. The check turns a change in the stored format into a clear failure.
        ASSERT_THAT(bytes, HasSubstr(forgery.from));
        resource->Rewrite() = bytes.replace(bytes.find(forgery.from), forgery.from.size(), forgery.to);
        ASSERT_TRUE(package.Save());
    }
};

TEST_P(ForgedLibrary, WritesNothingOutsideItsFoldersAndReplacesNoAgent) {
    Files().Write("aGL.cgfx", "#include \"a.fxh\"");
    Files().Write("a.fxh", "header");
    Files().Write("a.png", "image");
    ASSERT_TRUE(mManager.SaveFragments(
        ListOfFragments{Using("a", "a.png"), Chain("graph", {Step("OtherAgent"), Step("StepAgent")})}));
    Forge(GetParam());

    ListOfFragments loaded;
    // The values must differ: the load answers true exactly where nothing is to be reported.
    EXPECT_NE(mManager.LoadAllFragments(loaded), GetParam().isReported);
    EXPECT_EQ(TakeErrors().size(), GetParam().isReported ? 1u : 0u);
    // Holds for failed loads too, which may have unpacked some files before they stopped.
    EXPECT_THAT(Unpacked(), Each(AnyOf(StartsWith("library/Shader/"), StartsWith("library/Texture/"))));
    // The agent registered under this name must still be the original, even after a package that
    // gives one of its fragments the same name.
    EXPECT_EQ(ObjModel::Factory().Find("DrawAgent"_id)->ClassName(), "DrawAgent"_id);
}

// The replaced texts include the angle brackets around a value, so that they match a whole value
// and not a part of a longer one. Size cases put a character in front of the stored number: 300
// would become -300 or 9300. The long image name stays within its folder but exceeds the 255 bytes
// that common file systems allow for a name, so it is the writing that fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForgedLibrary,
    Values(Forgery{"Folder", {"fragments"}, ">VirtualDeviceGL<", ">a/../../..<", false},
           Forgery{"AbsoluteFolder", {"fragments"}, ">VirtualDeviceGL<", ">/tmp<", false},
           Forgery{"ImageName", {"image_file"}, ">a.png<", ">..\\..\\a.png<", false},
           Forgery{"ImageAbove", {"image_file"}, ">a.png<", ">../../a.png<", false},
           Forgery{"ZeroInName", {"image_file"}, ">a.png<", ">..%00/a.png<", false},
           Forgery{"EmptyImageName", {"image_file"}, ">a.png<", "><", false},
           Forgery{"UnwritableName", {"image_file"}, ">a.png<", '>' + std::string(10'000, 'n') + '<', true},
           Forgery{"NegativeSize", {"fragments"}, "\"XMLSize\">", "\"XMLSize\">-", true},
           Forgery{"ExcessiveSize", {"fragments"}, "\"XMLSize\">", "\"XMLSize\">9", true},
           Forgery{"UnknownClass", {"fragments"}, ">LuaFragment<", ">Unknown<", false},
           Forgery{"OtherSerializer", {"fragments"}, ">LuaFragment<", ">ARenderList<", false},
           Forgery{"MissingAsset", {"fragments"}, ">user<", ">nobody<", true},
           Forgery{"GraphInItself", {"fragments"}, "store://StepAgent", "store://graph", true},
           Forgery{"StoredNameOfAnAgent", {"fragments"}, ">user<", ">DrawAgent<", true},
           Forgery{"XMLNameOfAnAgent", {"Fragments", "StepAgent", "StepAgent"}, "StepAgent", "DrawAgent", true},
           Forgery{"BrokenStore", {"fragments"}, "</Root>", "", true},
           Forgery{"HeaderOverItsEffect",
                   {"fragments"},
                   "fxh</String>",
                   "fxh</String><String name=\"Name\">aGL.cgfx</String>",
                   true}),
    [](const auto& info) { return info.param.what; });

} // namespace
} // namespace QEL::Testing
