/*
 * Saves worlds, views and lights to packages and archives, loads them again and compares the two
 * sides by pixels, bytes, matrices and text. The fixture builds the scene, the lit view and the
 * shadower and draws through a view; the free functions examine a package with command line tools
 * or build the text of a store by a second road. Two tests save in one process and load in
 * another, which share just a path stem: what the loader compares with must lie in a file under
 * that stem or be built anew by the same helper. The other tests save and load within one fixture.
 */
#include <qel/nodes/solids/RoundNodes.h>
#include <qel/platform/data/IXMLFrontEnd.h>
#include <qel/platform/data/XMLPieces.h>
#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/BasicMaterialEffectInstance.h>
#include <qel/platform/devices/effects/stock/StockEffectNames.h>
#include <qel/platform/devices/fragments/shading/ShadeFragment.h>
#include <qel/platform/devices/images/ImageHandler.h>
#include <qel/platform/devices/lighting/LightInstance.h>
#include <qel/platform/devices/lighting/ShadowMapShadower.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/devices/textures/TextureCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/platform/objects/system/ClassFactory.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/serialization/drivers/TressilDataDriver.h>
#include <qel/serialization/scene/PersistentObjectManager.h>
#include <qel/serialization/scene/ViewManager.h>
#include <qel/toolkit/worlds/ARenderList.h>
#include <support/Lights.h>
#include <support/Meshes.h>
#include <support/Pictures.h>
#include <support/Realized.h>
#include <support/RoundTrip.h>
#include <support/SecondProcess.h>
#include <support/Shell.h>
#include <support/TemporaryFolder.h>
#include <support/WorldTest.h>

#include <algorithm>
#include <array>
#include <filesystem>

using namespace QEL;
using namespace QEL::Serialization;
using namespace QEL::Testing;

namespace {

// Public throughout, since the tests that cross processes are plain TESTs, whose lambdas call
// these members from outside, on a Local<SavedScene> or as statics of the class.
class SavedScene : public WorldTest {
public:
    // Point filtering takes single texels unblended and mirroring turns the pattern round at each
    // whole texture coordinate, so a picture depends on the sampler state as well as on the
    // texels.
    AutoPtr<EffectInstance> TexturedMaterial() {
        AutoPtr<ASimpleTexture> texture;
        // The pattern image is a temporary that lives until the end of this statement, so the
        // pointer to its bytes holds for this call and no longer.
        Device().Textures().Acquire({.width = 8, .height = 8}, PatternImage(8, 8).bytes.data(), EResizeMethod::None,
                                    texture);
        const auto sampler = Make<ASamplerState>(ETextureFilter::Point, ETextureAddress::Mirror);
        const auto effect = NewEffectInstance(&Device(), StockEffectNames::BasicMaterial());
        InterfaceCast<BasicMaterialEffectInstance>(effect)->Texture(Make<TextureInstance>(texture, sampler).Get());
        return effect;
    }

    // The && fixes the order: the view goes into the package, the package into its file, and then
    // a second driver opens that file. If either save fails, `loaded` is not touched.
    static bool SavedAndLoaded(ViewManager& view, ViewManager& loaded) {
        const TemporaryFolder folder;
        const auto package = DataDriver::NewPackage(folder.Path("view.zip"), EPackageOperation::Create);
        return view.SaveView(package.Get(), L"View") && package->Save() &&
               loaded.LoadView(DataDriver::NewPackage(folder.Path("view.zip"), EPackageOperation::Open).Get(), L"View");
    }

    // Takes the camera and the lighting from the view, and both stay set on the context
    // afterwards. A fragment set on the view itself is not passed on, so a test that cares for it
    // has to check it by value and not by the picture.
    PixelImage DrawThrough(const ViewManager& view, IWorld& world, const ListOfAgents& agents = StdDrawAgents()) {
        UseCamera(view.Camera());
        Context().GlobalGraphicScheme(view.Lighting());
        return Draw(world, agents);
    }

    /// A textured ball; a box in a turned group, and another beside it that shares its mesh.
    void FillScene(IWorld& world, const AutoPtr<IRenderGeom>& box) {
        const auto material = TexturedMaterial();
        const auto ball = Make<SphereNode<float>>(Make<Sphere<float>>(vec3f(-2, 1, 0), 1.5f));
        ball->EffectInst(material.Get());
        world.Add(ball.Get());
        // The grouped box lies in the world of its group, so a walk over the outer world finds it
        // only by descending, as EachGeometryNode does.
        world.Add(GroupOf(ListWorldOf(), {NodeOf(box, material)}, mat4f::Rotation(1, 0.5f)).Get());
        // The same `box` pointer goes to a second node. Loading has to bring back the sharing and
        // not merely two equal meshes, which the tests check by comparing pointers.
        world.Add(NodeOf(box, material, mat4f::Translation({-4, 0, 2})).Get());
    }

    AutoPtr<ViewManager> LitView() {
        const auto light = Make<LightInstance>(ELightType::Spot);
        light->EditDescription().mPosition.mValue = {1, 2, -7};
        light->EditDescription().mDirection.mValue = {0, -0.3f, 1};
        // The three channels differ, so that a channel lost or swapped on the way through a file
        // changes the colours drawn.
        light->EditDescription().mColor.mValue = {1, 0.7f, 0.4f};
        const auto view = Make<ViewManager>(&Device());
        view->Camera(PerspectiveCamera().Get());
        view->Lighting(Make<GraphicScheme>().Get());
        // The instance is added through the view's scheme, so the scheme has to be set first.
        view->Lighting()->AddInstance(light.Get());
        return view;
    }

    /// A flat map that hides the light from all that lies left of x = 0, with the fragment that draws its casters.
    AutoPtr<ShadowMapShadower> HalfShadower() {
        constexpr int kSide = 8;
        // The depths are the two ends of the range, 0 and 1: a point that the transform maps
        // strictly between them is hidden in the left half and not in the right.
        std::vector<float> depths(kSide * kSide, 1.0f);
        // The texels run row by row, so i % kSide is the column: i = 11 is column 3 and becomes 0,
        // while i = 12 is column 4 and stays 1.
        for (int i = 0; i < kSide * kSide; ++i)
            if (i % kSide < kSide / 2) depths[i] = 0;
        AutoPtr<ASimpleTexture> map;
        // R32Float is one float to a texel, which matches the 64 floats of `depths`. Format, size
        // and vector have to change together.
        Device().Textures().Acquire({.width = kSide, .height = kSide, .format = EFormat::R32Float}, depths.data(),
                                    EResizeMethod::None, map);

        const auto shadower = Make<ShadowMapShadower>();
        shadower->ShadowMap(Make<TextureInstance>(map).Get());
        shadower->ShadowMapTransform(mat4f::Scaling(0.1f) * mat4f::Translation({0, 0, 0.5f}));
        // With an argument the call sets the fragment and without one it returns it. The shadower
        // test passes nullptr to take it away again.
        shadower->CreateShadowShader(CasterDepth().Get());
        return shadower;
    }

    // Builds a new, equal fragment on each call, so that the loading process can make the one to
    // compare with by itself. The name is also used as a folder name in the package and as a key
    // of the class factory, so the shadower test has to follow if it changes.
    static AutoPtr<ShadeFragment> CasterDepth() {
        const auto fragment = Make<ShadeFragment>();
        fragment->Name("casterDepth"_id);
        // 0.25 is exact in binary, so writing it as decimal text and reading it back cannot round
        // it.
        fragment->AddInput("depthBias"_id, EParameterType::Float)->AsFloat(0.25f);
        fragment->AddOutput("depth"_id, EParameterType::Float);
        fragment->Source("depth = gl_FragCoord.z + depthBias;");
        return fragment;
    }

    static std::string XMLOf(const AFragment& fragment) {
        StringBuilderA xml;
        fragment.ToXML(xml);
        return std::string(xml.data(), xml.size());
    }

    // Leaves four files under the stem for DrawsTheSame and CheckPackage: the mesh bytes, the
    // package, the archive and the picture. It returns void because the ASSERT macros leave the
    // function with a plain return; they end SaveAs and not its caller.
    void SaveAs(const KString& stem) {
        const AutoPtr<IRenderGeom> box = BoxMesh({0, -3, 0}, {3, 0, 3});
        PersistentObjectManager scene(&Device());
        FillScene(*scene.World(), box);
        ASSERT_TRUE(Devices::FileHandler::Write(stem + L"mesh.bin", BytesOf(*box)));
        const auto view = LitView();

        const auto package = DataDriver::NewPackage(stem + L"package.zip", EPackageOperation::Create);
        // World and view go into one package under the same name, and nothing is read from its
        // file before package->Save() below has succeeded.
        ASSERT_TRUE(scene.SaveWorld(package.Get(), L"Scene") && view->SaveView(package.Get(), L"Scene"));
        // The archive gets the world alone. The view is in the package, from which DrawsTheSame
        // takes it for either file.
        ASSERT_TRUE(package->Save() && scene.SaveWorld((stem + L"archive.zip").c_str(), true, L"Scene"));

        const PixelImage picture = DrawThrough(*view, *scene.World());
        // A picture that is nearly all black would match another such picture and prove nothing.
        // Of its 4,096 pixels fewer than 3,596 may be black, so at least 501 show something.
        ASSERT_LT(CountPixels(picture, kBlack), 64 * 64 - 500);
        // PNG keeps the pixels without loss, which lets the loading side ask for a difference of
        // exactly 0.
        ASSERT_TRUE(Sys::ImageHandler().SavePNG(picture, stem + L"picture.png"));
    }

    // Gives false when a load fails or a pixel differs. Differences in the meshes are reported by
    // EXPECT, which fails the test but leaves the result as it is; ASSERT could not be used in a
    // function that returns a bool.
    bool DrawsTheSame(const KString& stem, bool archive) {
        const auto view = Make<ViewManager>(&Device());
        PersistentObjectManager scene(&Device());
        const auto package = DataDriver::NewPackage(stem + L"package.zip", EPackageOperation::Open);
        const auto expected = Sys::ImageHandler().Load(stem + L"picture.png");
        // `archive` picks both the file name and the way LoadWorld reads it, and the two have to
        // agree.
        if (!view->LoadView(package.Get(), L"Scene") ||
            !scene.LoadWorld((stem + (archive ? L"archive.zip" : L"package.zip")).c_str(), archive, L"Scene"))
            return false;

        // The group's box and the box beside it share one mesh again, with the bytes that were saved.
        const std::vector<IRenderGeom*> meshes = MeshesOf(*scene.World());
        // The list has an entry for each node and not for each distinct mesh, so two boxes on one
        // mesh count as two. The ball adds none here, unlike after publishing, when it comes back
        // as a geometry node.
        EXPECT_EQ(meshes.size(), 2u);
        // EXPECT goes on after a failure, so the size is tested again before the elements are
        // used.
        if (meshes.size() == 2) {
            EXPECT_EQ(meshes[0], meshes[1]);
            // Read gives an optional. If the file could not be read, it is unequal to every
            // string, even to the empty one that BytesOf returns for a mesh without buffers.
            EXPECT_EQ(BytesOf(*meshes[0]), Devices::FileHandler::Read(stem + L"mesh.bin"));
        }
        return MaxDifference(DrawThrough(*view, *scene.World()), expected->images.front()) == 0;
    }

    /// The vertex bytes, then the index bytes.
    static std::string BytesOf(const IRenderGeom& geometry) {
        const auto* mesh = InterfaceCast<SimpleMesh>(&geometry);
        // Geometry of another class, or a mesh that lacks one of its buffers, gives an empty
        // string and not a part of the bytes.
        if (!mesh || !mesh->VertexBuffer() || !mesh->IndexBuffer()) return {};

        std::string bytes;
        // Both pointers are cast to ABuffer because a braced list in a range-for needs elements of
        // one type.
        for (const ABuffer* buffer :
             {static_cast<const ABuffer*>(mesh->VertexBuffer()), static_cast<const ABuffer*>(mesh->IndexBuffer())}) {
            const auto data = buffer->Snapshot()->Bytes();
            bytes.append(reinterpret_cast<const char*>(data.data()), data.size());
        }
        return bytes;
    }

    /// Those of the geometry nodes, also within cells and groups.
    static std::vector<IRenderGeom*> MeshesOf(IWorld& world) {
        // The pointers own nothing and hold while the world keeps its nodes. A mesh appears once
        // for each node that uses it, which lets callers count the nodes that share it.
        std::vector<IRenderGeom*> meshes;
        EachGeometryNode(world.GetIterator(ESceneFilter::Raw),
                         [&](GeometryNode& node) { meshes.push_back(node.RenderGeometry()); });
        return meshes;
    }

    /// What the store keeps of each geometry node with a mesh, in the world's order: its matrix and its box.
    static std::vector<std::array<double, 16 + 6>> PlacementsOf(IWorld& world) {
        // Each entry has 16 numbers of the matrix and then 6 of the box. A float converts to
        // double exactly, so comparing two lists with == is as strict as comparing the values they
        // came from.
        std::vector<std::array<double, 16 + 6>> placements;
        EachGeometryNode(world.GetIterator(ESceneFilter::Raw), [&](GeometryNode& node) {
            const mat4f& matrix = SharedMatrix::ValuesOf(node.WorldMatrix());
            const SBox3 box = node.WorldBox();
            auto& placement = placements.emplace_back();
            std::copy_n(&matrix.m[0][0], 16, placement.begin());
            std::ranges::copy(
                std::initializer_list{box.mMin.x, box.mMin.y, box.mMin.z, box.mMax.x, box.mMax.y, box.mMax.z},
                placement.begin() + 16);
        });
        return placements;
    }

    // Walks depth first and enters a cell or group at the place where it stands, so the order of
    // the calls follows the order of the iterators. `function` gets only nodes whose
    // RenderGeometry() is not null.
    template <class Function>
    static void EachGeometryNode(const IteratorPtr& iterator, const Function& function) {
        if (!iterator) return;

        iterator->MoveFirst({});
        while (ISpatialNode* spatial = iterator->MoveNext()) {
            // A cell is not asked for a render node; the first branch below handles it by its own
            // iterator. A group without a world falls through to the test for geometry, and a node
            // that is neither is passed over.
            ARenderNode* node = spatial->IsCell() ? nullptr : spatial->RenderNode();
            if (spatial->IsCell())
                EachGeometryNode(spatial->GetIterator(), function);
            else if (auto* group = InterfaceCast<GroupNode>(node); group && group->World())
                EachGeometryNode(group->World()->GetIterator(ESceneFilter::Raw), function);
            else if (auto* geometry = InterfaceCast<GeometryNode>(node); geometry && geometry->RenderGeometry())
                function(*geometry);
        }
    }
};

/// Adds copies of the properties of `from`, tables and all, to `to`.
void CopyProperties(const Data::ITable& from, Data::ITable& to) {
    to.Class(from.Class());
    for (const Data::IProperty& property : from.Properties()) {
        Data::IProperty& copy = to.AddProperty(property.Name());
        // A property with a table holds further properties and is copied by recursion. The rest go
        // over as type and raw bytes, with no step through text that could round a number.
        if (property.Table())
            CopyProperties(*property.Table(), copy.MakeTable());
        else
            copy.Set(property.Type(), property.Bytes());
    }
}

/// Adds to `parent` a copy of `from` with the copies of its children from `first` to before `end`.
void AddCopy(const Data::IContainer& from, Data::IContainer& parent, std::size_t first = 0,
             std::size_t end = std::string::npos) {
    Data::IContainer& copy = *parent.AddChild(from.Kind(), from.Name());
    copy.Target(from.Target());
    CopyProperties(from, copy);
    // `end` may lie beyond the last child: of 2,500 children, the run from 2,000 to 3,000 copies
    // 500, and the default copies the rest. The bounds cut this level alone, since the call below
    // uses the defaults and so copies each child whole.
    for (std::size_t i = first; i < std::min(end, from.Children().size()); ++i)
        AddCopy(*from.Children()[i], copy);
}

/// The text of a store whose top level holds one container, of many children, as the writer writes a container of
/// fewer than 1,024 children: child after child, on one thread. The children are copied in runs of 1,000 into stores
/// of their own, and the texts of the runs joined between the text that comes before them and after.
std::string WrittenChildByChild(const Data::IDataStore& store) {
    // Has to stay below 1,024, or the writer would write these runs on several threads too and its
    // result would be compared with itself.
    constexpr std::size_t kRun = 1000;
    const Data::IContainer& container = *store.TopLevel().Children().front();
    const auto textOf = [&](std::size_t first, std::size_t end) {
        // The same ID and the same root properties make the text of each run begin and end as the
        // text of the whole store does.
        Data::IDataStore run(store.ID());
        CopyProperties(store.TopLevel(), run.TopLevel());
        AddCopy(container, run.TopLevel(), first, end);
        return Data::IXMLFrontEnd::Serialize(run);
    };
    // Without children, the text ends with the ends of the container and of the root.
    const std::string none = textOf(0, 0);
    // The inner search finds the end tag of the root, and the outer one starts just before it and
    // finds that of the container. With the root's at 10 and the container's at 6, the outer
    // search starts at 9 and `ends` is 6. This needs an empty container to be written with an end
    // tag of its own.
    const std::size_t ends = none.rfind("</", none.rfind("</") - 1);
    // Both are views into `none`, which therefore has to outlive them; it is a constant of this
    // function and does.
    const std::string_view before = std::string_view(none).substr(0, ends), after = std::string_view(none).substr(ends);

    std::string text(before);
    // 10,000 children make ten runs, from 0 to 9,000. A last run that is not full needs no care
    // here, as AddCopy limits its end.
    for (std::size_t first = 0; first < container.Children().size(); first += kRun) {
        const std::string run = textOf(first, first + kRun);
        EXPECT_TRUE(run.starts_with(before) && run.ends_with(after));
        // Cuts by length alone, which is right only if the run begins with `before` and ends with
        // `after`, hence the check above. A run of 500 characters with 60 before and 20 after adds
        // the 420 from position 60 on.
        text.append(run, before.size(), run.size() - before.size() - after.size());
    }
    return text += after;
}

/// The stock tools accept the package, and it holds the parts that a scene needs: its one mesh stored once.
void CheckPackage(const KString& path, std::size_t meshBytes) {
    const TemporaryFolder folder;
    // With -o, unzip overwrites without asking, so it cannot stop the test to wait for an answer.
    const std::string unpack =
        "unzip -qq -o " + ShellQuoted(ToUTF8(path)) + " -d " + ShellQuoted(ToUTF8(folder.Path("")));
    ASSERT_EQ(std::system(("unzip -tq " + ShellQuoted(ToUTF8(path)) + " >/dev/null").c_str()), 0);
    ASSERT_EQ(std::system(unpack.c_str()), 0);
    for (const char* part : {"SceneRoot.xml", "world.xml", "stream_mesh_000"})
        EXPECT_TRUE(std::filesystem::exists(ToUTF8(folder.Path("QEL/Scene/")) + part)) << part;
    // The streams are numbered from 000, so a second one would show that the shared box was stored
    // twice or that the ball had stored a mesh.
    EXPECT_FALSE(std::filesystem::exists(ToUTF8(folder.Path("QEL/Scene/stream_mesh_001"))));
    // The size is that of the vertex and index bytes together, as BytesOf joins them, so the
    // stream has room for nothing else. That the bytes are also right is checked after loading, in
    // DrawsTheSame.
    EXPECT_EQ(std::filesystem::file_size(ToUTF8(folder.Path("QEL/Scene/stream_mesh_000"))), meshBytes);

    std::string xml;
    // Each path is quoted and led by a space, so that the list can be appended to the command and
    // one run of xmllint checks them all.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ToUTF8(folder.Path(""))))
        if (entry.path().extension() == ".xml") xml += ' ' + ShellQuoted(entry.path().string());
    EXPECT_EQ(std::system(("xmllint --noout" + xml).c_str()), 0);
}

/// The text of one part of a package, which `unzip -t` finds sound and `xmllint` well formed.
std::string CheckedPart(const KString& path, const std::string& part) {
    // `part` is both the name within the package and the path below the folder, because unzip
    // makes the directories again. The function returns a string and so cannot use ASSERT: after a
    // failed tool it goes on, and a file that cannot be read gives an empty text.
    const TemporaryFolder folder;
    const std::string file = ToUTF8(folder.Path("")) + part;
    EXPECT_EQ(std::system(("unzip -tq " + ShellQuoted(ToUTF8(path)) + " >/dev/null").c_str()), 0);
    EXPECT_EQ(std::system(("unzip -qq -o " + ShellQuoted(ToUTF8(path)) + " " + ShellQuoted(part) + " -d " +
                           ShellQuoted(ToUTF8(folder.Path(""))))
                              .c_str()),
              0);
    EXPECT_EQ(std::system(("xmllint --noout " + ShellQuoted(file)).c_str()), 0);
    const auto text = Devices::FileHandler::Read(folder.Path("") + FromUTF8(part));
    return text ? *text : std::string();
}

TEST(SavedScenes, AnotherProcessDrawsTheSamePixelsFromEitherFile) {
    AcrossProcesses([](const KString& stem) { Local<SavedScene>().SaveAs(stem); },
                    [](const KString& stem) {
                        CheckPackage(stem + L"package.zip", Devices::FileHandler::Read(stem + L"mesh.bin")->size());
                        for (const bool archive : {false, true})
                            EXPECT_TRUE(Local<SavedScene>().DrawsTheSame(stem, archive)) << "archive: " << archive;
                    });
}

TEST(SavedScenes, AShadowerKeepsTheFragmentOfItsShadowShaderAndStillShadowsInAnotherProcess) {
    const auto save = [](const KString& stem) {
        Local<SavedScene> test;
        PersistentObjectManager scene(&test.Device());
        // The world is not saved in this test. The loading side fills one by the same call, so a
        // difference between the pictures has to come from the view and its light.
        test.FillScene(*scene.World(), BoxMesh({0, -3, 0}, {3, 0, 3}));
        const auto view = test.LitView();
        LightInstance& light = *view->Lighting()->Lights()[0];
        light.Shadower(test.HalfShadower().Get());

        const auto package = DataDriver::NewPackage(stem + L"view.zip", EPackageOperation::Create);
        ASSERT_TRUE(view->SaveView(package.Get(), L"View") && package->Save());
        // Package and picture have to be made before the steps below, which take the fragment away
        // from this same light.
        ASSERT_TRUE(Sys::ImageHandler().SavePNG(test.DrawThrough(*view, *scene.World()), stem + L"shadowed.png"));

        // An archive cannot hold the fragment, and so refuses the light; without it the light is stored.
        EXPECT_FALSE(RoundTrip(Road::Archive).Save(light));
        light.Shadower()->CreateShadowShader(nullptr);
        const auto fromArchive = RoundTrip(Road::Archive, &test.Context()).Of(light);
        const auto* archived = fromArchive ? InterfaceCast<ShadowMapShadower>(fromArchive->Shadower()) : nullptr;
        ASSERT_TRUE(archived && archived->ShadowMap());
        EXPECT_FALSE(archived->CreateShadowShader());
        EXPECT_EQ(archived->ShadowMapTransform(),
                  InterfaceCast<ShadowMapShadower>(light.Shadower())->ShadowMapTransform());
        EXPECT_EQ(fromArchive->Description().mType, ELightType::Spot);
    };
    const auto load = [](const KString& stem) {
        Local<SavedScene> test;
        PersistentObjectManager scene(&test.Device());
        test.FillScene(*scene.World(), BoxMesh({0, -3, 0}, {3, 0, 3}));

        // Without the fragment's files, the light cannot be read, and the view has only what remains.
        const TemporaryFolder folder;
        // zip -d changes the file in place, so it works on a copy: the whole view.zip is still
        // needed below.
        std::filesystem::copy_file(ToUTF8(stem + L"view.zip"), ToUTF8(folder.Path("missing.zip")));
        // The quotes keep the shell from expanding the pattern, so that zip itself matches it
        // against the names in the package.
        ASSERT_EQ(
            std::system(("zip -dq " + ShellQuoted(ToUTF8(folder.Path("missing.zip"))) + " '*/casterDepth/*'").c_str()),
            0);
        const auto missing = Make<ViewManager>(&test.Device());
        ASSERT_TRUE(missing->LoadView(DataDriver::NewPackage(folder.Path("missing.zip"), EPackageOperation::Open).Get(),
                                      L"View"));
        ASSERT_TRUE(missing->Camera() && missing->Lighting());
        // One unreadable light does not fail the load: LoadView gives true, and the camera and the
        // scheme are there, the latter without instances.
        EXPECT_TRUE(missing->Lighting()->Instances().empty());
        // Has to be asked before the whole file is loaded. It shows that no class of this name was
        // in the factory to take the place of the removed files.
        EXPECT_FALSE(ObjModel::Factory().Contains("casterDepth"_id));

        const auto view = Make<ViewManager>(&test.Device());
        ASSERT_TRUE(view->LoadView(DataDriver::NewPackage(stem + L"view.zip", EPackageOperation::Open).Get(), L"View"));
        ASSERT_EQ(view->Lighting()->Lights().size(), 1u);
        LightInstance& light = *view->Lighting()->Lights()[0];
        const auto* shadower = InterfaceCast<ShadowMapShadower>(light.Shadower());
        ASSERT_TRUE(shadower && shadower->ShadowMap());
        const auto* fragment = InterfaceCast<ShadeFragment>(shadower->CreateShadowShader());
        ASSERT_TRUE(fragment);
        // The fragment that was saved lived in the other process, so the loaded one is compared
        // with one built here.
        EXPECT_EQ(SavedScene::XMLOf(*fragment), SavedScene::XMLOf(*SavedScene::CasterDepth()));
        EXPECT_EQ(fragment->Source(), SavedScene::CasterDepth()->Source());

        // The same picture as before saving, and another without the shadow.
        const PixelImage shadowed = test.DrawThrough(*view, *scene.World());
        EXPECT_EQ(MaxDifference(shadowed, Sys::ImageHandler().Load(stem + L"shadowed.png")->images.front()), 0);
        light.Shadower(nullptr);
        // Taking the shadower off has to change more than 200 pixels. Otherwise the match above
        // could be one of two pictures without a shadow.
        EXPECT_GT(CountDifferences(test.DrawThrough(*view, *scene.World()), shadowed), 200);
    };
    AcrossProcesses(save, load);
}

TEST_F(SavedScene, ALargeWorldIsWrittenAndReadInPiecesWhichTheStockToolsAcceptAndComesBackNodeByNode) {
    // Enough nodes that the world's are written in runs on several threads, and that its part is read in pieces. A
    // list without acceleration keeps its nodes in the order of their adding, in which they are saved and loaded, so
    // that each loaded node is compared with the one that it was.
    constexpr int kNodes = 10000;
    const AutoPtr<IRenderGeom> box = BoxMesh();
    PersistentObjectManager scene(&Device());
    InterfaceCast<Graphics::ARenderList>(scene.World())->Acceleration(Graphics::ARenderList::AccelerationType::None);
    // The integer division puts the nodes on a grid of 100 by 100: i = 1,234 turns by 1.234 about
    // axis 1 and gets x = 34 and y = 12. No two share both x and y, so a node lost or out of place
    // shows in PlacementsOf.
    for (int i = 0; i < kNodes; ++i)
        scene.World()->Add(NodeOf(box, nullptr,
                                  mat4f::Rotation(i % 3, 0.001f * float(i)) *
                                      mat4f::Translation({float(i % 100), float(i / 100), 0.5f}))
                               .Get());
    const TemporaryFolder folder;
    const KString path = folder.Path("large.zip");
    const auto package = DataDriver::NewPackage(path, EPackageOperation::Create);
    ASSERT_TRUE(scene.SaveWorld(package.Get(), L"Scene") && package->Save());

    const std::string world = CheckedPart(path, "QEL/Scene/world.xml");
    // Read as one, by the reader that never cuts, into a store of the name that the part's root holds.
    Data::IDataStore asOne("world");
    std::string error;
    ASSERT_TRUE(Data::IXMLFrontEnd::Parse(asOne, world, error)) << error;
    // The writer writes the children of a container of 1,024 or more in runs, which the package keeps as pieces; the
    // reader cuts a part as large as this or more between the children of its largest container.
    ASSERT_EQ(asOne.TopLevel().Children().size(), 1u);
    ASSERT_EQ(asOne.TopLevel().Children().front()->Children().size(), std::size_t(kNodes));
    // This and the next check are conditions of the test and not its results. If the part became
    // too small to be cut, they would fail, where the rest could still pass without having tried
    // the reading in pieces.
    ASSERT_GE(world.size(), Data::IXMLFrontEnd::kLeastCutDocument);
    ASSERT_GE(Data::CutsBetweenChildren(world, 32).size(), 2u);
    // The pieces hold the text of the runs joined into one, and of the children written one after another.
    EXPECT_TRUE(Data::IXMLFrontEnd::Serialize(asOne) == world);
    // Compared within EXPECT_TRUE, because EXPECT_EQ would print both long texts on a failure.
    EXPECT_TRUE(WrittenChildByChild(asOne) == world);

    PersistentObjectManager loaded(&Device());
    // Set before loading, so that the loaded nodes are kept in the order in which they arrive and
    // can be compared index by index.
    InterfaceCast<Graphics::ARenderList>(loaded.World())->Acceleration(Graphics::ARenderList::AccelerationType::None);
    ASSERT_TRUE(loaded.LoadWorld(path.c_str(), false, L"Scene"));
    EXPECT_TRUE(PlacementsOf(*loaded.World()) == PlacementsOf(*scene.World()));
    const std::vector<IRenderGeom*> meshes = MeshesOf(*loaded.World());
    ASSERT_EQ(meshes.size(), std::size_t(kNodes));
    // Each node has to point to the first node's mesh: one mesh came back and not 10,000 equal
    // ones.
    EXPECT_EQ(std::ranges::count(meshes, meshes.front()), kNodes);
    EXPECT_TRUE(BytesOf(*meshes.front()) == BytesOf(*box));
}

TEST_F(SavedScene, PublishedItemsComeBackAsGeometryNodesThatDrawTheSame) {
    PersistentObjectManager scene(&Device()), loaded(&Device());
    FillScene(*scene.World(), BoxMesh({0, -3, 0}, {3, 0, 3}));
    // Without levels of detail, the nodes are tessellated as the save tessellates them.
    const auto agents = [] { return CreateAgents({"RealizeBoxAgent"_id, "SwapAgent"_id, "DrawAgent"_id}); };
    const auto view = LitView();
    view->Fragment(ObjModel::Factory().Create<AFragment>("shadowerOmni"_id).Get());
    // DrawThrough does not use the view's fragment, so the pictures say nothing of it; this input
    // is compared by value after loading.
    view->Fragment()->Inputs()["lightPosition"_id]->AsFloat3({4, 5, 6});
    const PixelImage picture = DrawThrough(*view, *scene.World(), agents());
    ASSERT_LT(CountPixels(picture, kBlack), 64 * 64 - 500);

    const TemporaryFolder folder;
    const auto package = DataDriver::NewPackage(folder.Path("items.zip"), EPackageOperation::Create);
    ASSERT_TRUE(scene.PublishRenderItems(package.Get(), L"Items") && view->SaveView(package.Get(), L"Items"));
    ASSERT_TRUE(package->Save());
    // Publishing must not leave the manager's trait in another mode once the call is over.
    EXPECT_EQ(scene.TraitCache().Acquire<WorldTrait>()->PublishMode(), ESerializationMode::Nodes);

    const auto stored = DataDriver::NewPackage(folder.Path("items.zip"), EPackageOperation::Open);
    const auto loadedView = Make<ViewManager>(&Device());
    ASSERT_TRUE(loaded.LoadRenderItems(stored.Get(), L"Items") && loadedView->LoadView(stored.Get(), L"Items"));
    ASSERT_TRUE(loadedView->Camera() && loadedView->Lighting() && loadedView->Fragment());
    EXPECT_EQ(loadedView->Fragment()->Inputs()["lightPosition"_id]->AsFloat3(), vec3f(4, 5, 6));

    // The ball, the grouped box and the box beside it: one item each.
    const std::vector<IRenderGeom*> meshes = MeshesOf(*loaded.World());
    // One more than a saved world gives, since the ball too is now a geometry node with a mesh.
    EXPECT_EQ(meshes.size(), 3u);
    EXPECT_EQ(loaded.World()->Count(), 3);
    EXPECT_EQ(MaxDifference(DrawThrough(*loadedView, *loaded.World(), agents()), picture), 0);
}

TEST_F(SavedScene, AViewKeepsTheInputsOfItsFragmentsAndWhatIsBoundToThem) {
    const auto fragmentAt = [](const vec3f& position) {
        const auto fragment = ObjModel::Factory().Create<AFragment>("shadowerOmni"_id);
        fragment->Inputs()["lightPosition"_id]->AsFloat3(position);
        return fragment;
    };
    const auto light = Make<LightInstance>(ELightType::Spot);
    // The fragment has to be set before the next line, which looks up the parameter to bind to the
    // position.
    light->Fragment(fragmentAt({1, 2, 3}).Get());
    light->EditDescription().mPosition.mParameter = (*light->Parameters())["lightPosition"_id];

    const auto view = Make<ViewManager>(&Device()), loaded = Make<ViewManager>(&Device());
    // A second instance of the same fragment class with other values, so that mixing up the two on
    // loading would show.
    view->Fragment(fragmentAt({4, 5, 6}).Get());
    view->Lighting(Make<GraphicScheme>().Get());
    view->Lighting()->AddInstance(light.Get());

    ASSERT_TRUE(SavedAndLoaded(*view, *loaded));

    EXPECT_FALSE(loaded->Camera());
    EXPECT_EQ(loaded->Fragment()->Inputs()["lightPosition"_id]->AsFloat3(), vec3f(4, 5, 6));
    // Get() is asked here and not mValue, because the test gave the position no value of its own:
    // 1, 2, 3 was set on the input of the light's fragment and arrives through the binding.
    EXPECT_EQ(loaded->Lighting()->Lights()[0]->Description().mPosition.Get(), vec3f(1, 2, 3));

    // An archive has no store to hold a view, and the view stays as it was.
    std::string archive;
    EXPECT_FALSE(loaded->LoadView(Make<TressilDataDriver>(BinaryReadStream(archive)).Get()));
    // ElementsAre with a single matcher asks for exactly one error, so a second message would fail
    // the test too.
    EXPECT_THAT(TakeErrors(), testing::ElementsAre(testing::HasSubstr("an archive holds no view")));
    EXPECT_FALSE(loaded->LoadView(nullptr, L"View"));
    // The fragment is the one from the successful load above: neither refused load has cleared the
    // view.
    EXPECT_TRUE(loaded->Fragment());
}

TEST_F(SavedScene, AViewKeepsWhetherItsSchemeCullsLightsWhichIsStoredOnlyWhenItDoesNot) {
    for (const bool culls : {false, true}) {
        const auto view = Make<ViewManager>(&Device()), loaded = Make<ViewManager>(&Device());
        view->Lighting(Make<GraphicScheme>().Get());
        view->Lighting()->AddInstance(Make<LightInstance>(ELightType::Point).Get());
        view->Lighting()->LightCullingEnabled(culls);
        ASSERT_TRUE(SavedAndLoaded(*view, *loaded));
        ASSERT_TRUE(loaded->Lighting());
        EXPECT_EQ(loaded->Lighting()->LightCullingEnabled(), culls);
        EXPECT_EQ(loaded->Lighting()->Lights().size(), 1u);

        // A scheme that culls is stored as it was before the switch was stored; so a file without it culls.
        const auto scheme = Make<GraphicScheme>();
        scheme->LightCullingEnabled(culls);
        RoundTrip trip(Road::Package, &Context());
        ASSERT_TRUE(trip.Save(*scheme));
        // The two sides are equal when the name is found for culls = false and not found for culls
        // = true. The stored text is printed if they differ.
        EXPECT_EQ(trip.Stored("lighting").find("LightCulling") != std::string::npos, !culls) << trip.Stored("lighting");
    }
}

TEST_F(SavedScene, AViewKeepsItsCameraAndEveryValueOfItsInstancesInOrder) {
    const auto light = SpotOfEveryValue();
    // A reference into the light's own description, so the binding made through it below is saved
    // with the light, and the comparisons at the end read the original values.
    LightDescription& values = light->EditDescription();
    light->Fragment(ObjModel::Factory().Create<AFragment>("shadowerOmni"_id).Get());
    values.mRange.mParameter = (*light->Parameters())["range"_id];
    const auto shadower = Make<ShadowMapShadower>();
    shadower->ShadowMap(Make<TextureInstance>(Device().Targets().AcquireTarget(16, 16, EFormat::B8G8R8A8)).Get());
    shadower->ShadowMapTransform(mat4f::Scaling(0.5f));
    light->Shadower(shadower.Get());

    const auto view = Make<ViewManager>(&Device()), loaded = Make<ViewManager>(&Device());
    view->Camera(PerspectiveCamera(1.5f).Get());
    view->Camera()->TargetDistance(12);
    view->Lighting(Make<GraphicScheme>().Get());
    view->Lighting()->AddInstance(light.Get());
    view->Lighting()->AddInstance(Make<EnvironmentInstance>().Get());

    ASSERT_TRUE(SavedAndLoaded(*view, *loaded));

    ASSERT_TRUE(loaded->Camera());
    EXPECT_EQ(loaded->Camera()->ViewMatrix()->Values(), view->Camera()->ViewMatrix()->Values());
    EXPECT_EQ(loaded->Camera()->ProjectionMatrix()->Values(), view->Camera()->ProjectionMatrix()->Values());
    EXPECT_EQ(loaded->Camera()->TargetDistance(), 12);

    const auto& instances = loaded->Lighting()->Instances();
    ASSERT_EQ(instances.size(), 2u);
    const auto* loadedLight = InterfaceCast<LightInstance>(instances[0].Get());
    ASSERT_TRUE(loadedLight);
    // The order alone would not show that the classes were kept, so the second instance must be an
    // EnvironmentInstance and no light.
    EXPECT_FALSE(InterfaceCast<LightInstance>(instances[1].Get()));
    EXPECT_TRUE(InterfaceCast<EnvironmentInstance>(instances[1].Get()));

    const LightDescription& back = loadedLight->Description();
    EXPECT_EQ(back.mType, ELightType::Spot);
    EXPECT_EQ(back.mColor.mValue, values.mColor.mValue);
    EXPECT_EQ(back.mAmbientColor, values.mAmbientColor);
    EXPECT_EQ(back.mSpecularColor.mValue, values.mSpecularColor.mValue);
    EXPECT_EQ(back.mPosition.mValue, values.mPosition.mValue);
    EXPECT_EQ(back.mDirection.mValue, values.mDirection.mValue);
    EXPECT_EQ(back.mSpotlightCosCone.mValue, values.mSpotlightCosCone.mValue);
    EXPECT_EQ(back.mAttenuation.mValue, values.mAttenuation.mValue);
    // A bound value keeps its plain number beside the parameter, and both have to come back. The
    // parameter is compared by name, as loading makes a light of its own; the colour, which was
    // not bound, must not gain one.
    EXPECT_EQ(back.mRange.mValue, 40);
    ASSERT_TRUE(back.mRange.mParameter);
    EXPECT_EQ(back.mRange.mParameter->Name(), "range"_id);
    EXPECT_FALSE(back.mColor.mParameter);

    const auto* loadedShadower = InterfaceCast<ShadowMapShadower>(loadedLight->Shadower());
    ASSERT_TRUE(loadedShadower && loadedShadower->ShadowMap());
    EXPECT_EQ(loadedShadower->ShadowMapTransform(), mat4f::Scaling(0.5f));
    EXPECT_EQ(loadedShadower->ShadowMap()->TheTexture()->Width(), 16);
}

} // namespace
