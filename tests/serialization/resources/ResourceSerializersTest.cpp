/*
 * Saves resources and loads them again, and checks what must come back equal, what must come back
 * shared and which saves and loads must fail. The `Resources` tests run within one process, once
 * for each road, through the `RoundTrip` of their fixture; where a source file is deleted between
 * save and load, the load has to live on the stored copy. The `Stored...` tests split the work
 * between two processes: `KeepOnBothRoads` writes the files, `TakeOnBothRoads` reads them, and a
 * struct built alike in both supplies the expected values.
 */
#include <filesystem>
#include <qel/platform/devices/buffers/BufferCache.h>
#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/BasicMaterialEffectInstance.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/effects/stock/StockEffectNames.h>
#include <qel/platform/devices/images/ImageHandler.h>
#include <qel/platform/devices/lighting/LightInstance.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/system/EmbeddedFiles.h>
#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/devices/textures/TextureCache.h>
#include <qel/platform/symbols/LineBuffer.h>
#include <qel/platform/symbols/StylizationParameter.h>
#include <qel/serialization/fragments/FileSerializers.h>
#include <qel/serialization/lighting/ViewSerializers.h>
#include <qel/serialization/resources/BufferSerializers.h>
#include <qel/serialization/resources/MeshSerializers.h>
#include <qel/serialization/resources/RasterSerializers.h>
#include <qel/serialization/resources/StyleSerializers.h>
#include <qel/serialization/resources/TextureSerializers.h>
#include <qel/serialization/scene/PersistentObjectManager.h>
#include <qel/stylization/engine/StylizationEngine.h>
#include <qel/stylization/styles/LineStyleCache.h>
#include <support/LiveObjects.h>
#include <support/Meshes.h>
#include <support/Pictures.h>
#include <support/RoundTrip.h>
#include <support/SecondProcess.h>
#include <support/Shell.h>
#include <support/WorldTest.h>

#include <array>
#include <regex>

using namespace QEL;
using namespace QEL::Serialization;
using namespace QEL::Testing;

namespace {

// Serves both as the content of a pattern file and, by its data and size, as a text. The raw
// string begins with a line break, which XML allows here because no XML declaration follows it.
constexpr std::string_view kDash = R"(
    <SymbolDefinition name="Dash">
      <AlongLine repeat="4"><Polyline points="0,0 2,0"/></AlongLine>
    </SymbolDefinition>)";

/// Every point of the lines that a style lays along a corner.
std::vector<vec3d> Laid(LineStyle& style) {
    // Two segments, 14 and 9 long, that meet at a right angle. The turn gives a wrap mode
    // something to act on, so styles can be told apart by more than their dashes.
    Symbols::LineBuffer corner;
    corner.MoveTo({0, 0, 0});
    corner.LineTo({14, 0, 0});
    corner.LineTo({14, 9, 0});
    Symbols::StylizationParameter parameter;
    // An `EXPECT`, since the fatal `ASSERT` macros need a function that returns void. The symbols
    // are dereferenced here, so a caller first makes sure that a loaded style has its `SymbolRes`.
    EXPECT_TRUE(StylizationEngine::Current()->Render(&corner, &parameter, style.SymbolRes()->Symbols()));

    std::vector<vec3d> points;
    for (const auto& result : parameter.results)
        for (int i = 0; i < result.lines->ContourCount(); ++i)
            std::ranges::copy(result.lines->Contour(i), std::back_inserter(points));
    return points;
}

/// The folder of this process's temporary files, with its closing separator.
KString TemporaryFilesFolder() {
    const KString path = Sys::FileHandler().TemporaryPath();
    // Keeps everything up to and including the last slash: "/tmp/run/file7" gives "/tmp/run/".
    // Without a slash, `npos + 1` wraps to 0 and the result is empty.
    return path.substr(0, path.rfind(L'/') + 1);
}

/// The names of the entries of a zip file, one a line.
std::string Listing(const KString& zip) {
    std::string listing;
    // The deleter closes the pipe and waits for the command on every way out. `unique_ptr` does
    // not call it for null, so a failed `popen` just gives an empty listing.
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(("unzip -Z1 " + ShellQuoted(ToUTF8(zip))).c_str(), "r"),
                                                     &pclose);
    // The character is held as an `int`, or a byte of 255 could not be told from `EOF`.
    for (int c; pipe && (c = std::fgetc(pipe.get())) != EOF;)
        listing += char(c);
    return listing;
}

// Counts matches that do not overlap, since each search goes on behind the last match: "aa" is
// found twice in "aaaa". The word must not be empty, or the search would never move on.
int Count(std::string_view text, std::string_view word) {
    int count = 0;
    for (auto at = text.find(word); at != text.npos; at = text.find(word, at + word.size()))
        ++count;
    return count;
}

// Two different objects with equal contents. The test of the addresses matters: a load that handed
// back the original buffer would have equal bytes too, and would prove nothing.
bool SameBytes(const ABuffer& a, const ABuffer& b) {
    return &a != &b && std::ranges::equal(a.Snapshot()->Bytes(), b.Snapshot()->Bytes());
}

/// Made in memory. A cube's faces are six squares one above the other.
AutoPtr<ASimpleTexture> PatternTexture(AVirtualDevice& device, int side, EBitmapType type = EBitmapType::Texture2D) {
    AutoPtr<ASimpleTexture> texture;
    // The picture is six squares tall for either type: a side of 4 makes it 4 by 24. A flat
    // texture of 4 by 4 needs no more than the first square, and the rest of the rows go unused.
    device.Textures().Acquire({.width = side, .height = side, .mipLevels = kAllMipLevels, .type = type},
                              PatternImage(side, side * 6).bytes.data(), EResizeMethod::None, texture);
    return texture;
}

// The parameter is the road, so each `TEST_P` below runs once for the package and once for the
// archive. The members are new for each run, as googletest builds a fixture object per test. Tests
// that tamper with stored text return early on the archive road.
class Resources : public WorldTest, public testing::WithParamInterface<Road> {
protected:
    AutoPtr<ASimpleTexture> PatternTexture(int side, EBitmapType type = EBitmapType::Texture2D) {
        // The leading `::` is needed: the member hides the free function of the same name, and a
        // plain call would look no further than the class.
        return ::PatternTexture(Device(), side, type);
    }

    TemporaryFolder mFolder;
    RoundTrip mTrip{GetParam(), &Context()};
};

// Covers a mesh of levels inside another, an empty level, a mesh used at two levels, and a vertex
// buffer made of several streams.
TEST_P(Resources, NestedLevelsComeBackWithTheirBuffersAndTheirSharing) {
    const auto set = Make<VertexBufferSet>();
    // Each stream is filled with the count of streams before it, so with bytes of 0, 1 and 2. As
    // the contents differ, streams that came back in another order would fail `SameBytes`.
    for (const auto channel : {EVertexFormat::Position, EVertexFormat::Normal, EVertexFormat::TexCoord0})
        set->AddStream(*BufferCache::Acquire(VertexFormat(channel), std::vector(48, std::byte(set->StreamCount()))));
    set->Stream(1)->IsDynamic(true);
    // Twelve bytes hold three indices of 32 bits, the count that is expected after the load.
    const auto wideIndices = BufferCache::Acquire(EIndexWidth::Bits32, std::vector<std::byte>(12));
    const auto quad = QuadMesh();

    const auto inner = Make<LODMesh>(), outer = Make<LODMesh>();
    inner->AddMesh(1, quad);
    inner->AddMesh(2, Make<SimpleMesh>(EPrimitiveType::LineStrip, set, wideIndices));
    outer->AddMesh(3, inner);
    // A level without a mesh, which the load is expected to leave out.
    outer->AddMesh(5, nullptr);
    outer->AddMesh(9, quad);

    const auto item = mTrip.Of(*Make<RenderItem>(outer.Get(), nullptr, MovedBy({1, 2, 3}).Get()));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->WorldMatrix()->Origin(), vec3f(1, 2, 3));
    auto& loaded = *InterfaceCast<LODMesh>(item->RenderGeometry());
    // Of the levels 3, 5 and 9, the empty 5 is gone, so the entry at index 1 is 9.
    ASSERT_EQ(loaded.Levels().size(), 2u);
    EXPECT_EQ(loaded.Levels()[1].value, 9);
    // Level 1 is reached through the inner mesh and level 9 directly, yet both must lead to one
    // object, as the quad was added to both.
    EXPECT_EQ(loaded.AtLOD(1), loaded.AtLOD(9));
    EXPECT_EQ(CornersOf(*SimpleMeshOf(&loaded, 9)), CornersOf(*quad));
    EXPECT_TRUE(SameBytes(*SimpleMeshOf(&loaded, 9)->IndexBuffer(), *quad->IndexBuffer()));

    const SimpleMesh& lines = *SimpleMeshOf(&loaded, 2);
    EXPECT_EQ(lines.PrimitiveType(), EPrimitiveType::LineStrip);
    EXPECT_EQ(lines.IndexBuffer()->IndexCount(), 3);
    ASSERT_EQ(lines.VertexFormat(), set->VertexFormat());
    for (int i : {0, 1, 2}) {
        EXPECT_TRUE(SameBytes(*lines.VertexBuffer()->Stream(i), *set->Stream(i)));
        EXPECT_EQ(lines.VertexBuffer()->Stream(i)->IsDynamic(), i == 1);
    }

    ASSERT_TRUE(mTrip.Save(*set));
    if (GetParam() == Road::Archive) return;
    // Renames the link to the second stream so that the reader cannot find it. The load must then
    // fail as a whole and not answer with a set of two streams, which would no longer fit its
    // vertex format.
    mTrip.Tamper("dsVertexBuffer", "VertexBuffer:1", "Lost");
    EXPECT_FALSE(mTrip.Load<VertexBufferSet>());
}

// Two links to one item give two items after the load, while the geometry beneath them stays one
// object. The other values must reach the second item as well, which is why the checks read mainly
// from that one.
TEST_P(Resources, AnItemSavedTwiceComesBackAsTwoSharingTheirGeometry) {
    const auto item = Make<RenderItem>(QuadMesh().Get(), nullptr, MovedBy({1, 2, 3}).Get());
    item->ObjectID(4711);
    item->StyleID(7);
    // The values are chosen by range as well as by difference from zero: 300 does not fit into a
    // byte, and -2 is lost if the sign is not kept.
    item->SubMaterialID(300);
    item->SubRenderIndex(-2);
    item->IgnoreParentTransform(true);
    ASSERT_TRUE(mTrip.Write([&](Record& record) {
        record.LinkObject("First", item.Get());
        record.LinkObject("Second", item.Get());
    }));
    AutoPtr<IRenderItem> first, second;
    ASSERT_TRUE(mTrip.Read([&](Record& record) {
        first = record.Link<IRenderItem>("First", nullptr);
        second = record.Link<IRenderItem>("Second", nullptr);
    }));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->RenderGeometry(), second->RenderGeometry());
    EXPECT_EQ(second->WorldMatrix()->Origin(), vec3f(1, 2, 3));
    // The item was made without an effect, and the load must not supply one.
    EXPECT_FALSE(second->EffectInst());
    EXPECT_EQ(std::tuple(second->ObjectID(), int(second->StyleID()), int(second->SubMaterialID()),
                         int(second->SubRenderIndex()), second->IgnoreParentTransform()),
              std::tuple(4711, 7, 300, -2, true));
}

// A texture made from a file is stored by copying that file, byte for byte, and not by encoding
// its texels again. So the file must exist whenever the texture is saved.
TEST_P(Resources, AnImageFileIsCarriedUnchangedAndMustExist) {
    const KString path = mFolder.Path("wood.png");
    ASSERT_TRUE(Sys::ImageHandler().SavePNG(PatternImage(8, 4), path));
    AutoPtr<ASimpleTexture> texture;
    Device().Textures().Acquire(texture, Intern(path));
    texture->Priority(4);

    // Slashes and dots both turn into underscores, which makes a path usable as the name of an
    // entry.
    EXPECT_EQ(UniformNameOf(L"/maps/wood.png"), "_maps_wood_png");
    ASSERT_TRUE(mTrip.Save(*texture));
    EXPECT_EQ(mTrip.Stored(UniformNameOf(path)), mFolder.Read("wood.png"));
    // With the source gone, the load below can take the image from nowhere but the stored copy.
    std::remove(ToUTF8(path).c_str());

    const auto loaded = mTrip.Load<ASimpleTexture>();
    ASSERT_TRUE(loaded && loaded != texture);
    EXPECT_EQ(MaxDifference(*loaded->Read(), *texture->Read()), 0);
    EXPECT_EQ(loaded->Priority(), 4);
    // The original is still alive here, yet its name must now find the loaded texture in the
    // device's cache.
    EXPECT_TRUE(Device().Textures().Find(texture->Name()) == loaded.Get());

    // The texels are still in memory, but the file that would be copied is gone, so the save has
    // to report failure.
    EXPECT_FALSE(mTrip.Save(*texture));
}

// Goes from a cube through levels and a sampler to an instance that holds both, and ends with the
// loads that must fail for want of a device.
TEST_P(Resources, TexturesFromMemoryKeepTheirTexelsAndNeedADevice) {
    const auto cube = PatternTexture(4, EBitmapType::Cube);
    cube->EnvMapType(EEnvMapType::Cube);
    const auto loadedCube = mTrip.Of(*cube);
    ASSERT_TRUE(loadedCube);
    EXPECT_EQ(loadedCube->EnvMapType(), EEnvMapType::Cube);
    // The arguments are the mip level and the face. Level 1 of face 5 lies behind the data of five
    // other faces, so a wrong order or a wrong size of the mip levels would show.
    EXPECT_EQ(MaxDifference(*loadedCube->Read(1, 5), *cube->Read(1, 5)), 0);

    // Pixels made in memory travel as a DDS file, under the name of a temporary file. The entry spells the folder in
    // plain characters, so only its end is the file's own.
    const std::string listing = Listing(mTrip.Path());
    // The match keeps iterators into `listing`, so that string must stay alive and unchanged while
    // `file` is read.
    std::smatch file;
    ASSERT_TRUE(std::regex_search(listing, file, std::regex("file[0-9]+_dds\n"))) << listing;
    // The match includes the line break that ties it to the end of an entry, and the `substr` cuts
    // that one character off again. For an entry ending in "file12_dds", the flattened folder is
    // put in front of just these ten characters.
    const std::string image = UniformNameOf(TemporaryFilesFolder()) + file.str().substr(0, file.length() - 1);
    // Each DDS file starts with these four characters.
    EXPECT_EQ(mTrip.Stored(image).substr(0, 4), "DDS ") << image;

    const auto levels = Make<LODTexture>(&Device());
    levels->SubTexture(0, PatternTexture(2));
    // Level 1 is skipped and stays empty. The loaded texture closes the gap, so it has two levels
    // and not three.
    levels->SubTexture(2, PatternTexture(8));
    const auto sampler = Make<ASamplerState>(ETextureFilter::Point, ETextureAddress::Border);
    const auto instance = Make<TextureInstance>(levels, sampler);
    instance->Transform(mat4f::Scaling(2.0f));

    const auto loaded = mTrip.Of(*instance);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(InterfaceCast<LODTexture>(loaded->TheTexture())->LevelCount(), 2);
    EXPECT_EQ(loaded->TheTexture()->Width(), 8);
    EXPECT_TRUE(loaded->SamplerState()->ValueEquals(*sampler));
    EXPECT_EQ(loaded->EffectiveTransform(), instance->EffectiveTransform());

    // The values of the sampler still say `Border`, but under this name the load answers with
    // `Wrap`: the name decides and not the stored values. This comes after the comparison by value
    // above, which it would upset.
    sampler->Name("LinearWrap"_id);
    EXPECT_EQ(mTrip.Of(*sampler)->Desc().addressU, ETextureAddress::Wrap);

    // Without a context there is no device. Saving does not need one, but a load must answer null,
    // since textures and samplers cannot be made without it.
    RoundTrip withoutDevice(GetParam());
    ASSERT_TRUE(withoutDevice.Save(*instance));
    EXPECT_FALSE(withoutDevice.Load<TextureInstance>());
    ASSERT_TRUE(withoutDevice.Save(*sampler));
    EXPECT_FALSE(withoutDevice.Load<ASamplerState>());
}

// A load makes no environment map of an image that does not hold that kind of map, and with the texture it would lose
// the whole world: the save refuses such a texture, naming it, in place of answering true.
TEST_P(Resources, AnEnvironmentMapMarkIsStoredOnlyWhereTheImageHoldsThatKind) {
    // Each row names a shape of image, a mark that the save must refuse for it and one that it
    // must accept. Flat images take `Sphere` and `LatLong`, cubes take `Cube`.
    const struct {
        EBitmapType shape;
        EEnvMapType unfit;
        EEnvMapType fit;
    } cases[] = {
        {EBitmapType::Texture2D, EEnvMapType::Cube, EEnvMapType::Sphere},
        {EBitmapType::Texture2D, EEnvMapType::Cube, EEnvMapType::LatLong},
        {EBitmapType::Cube, EEnvMapType::Sphere, EEnvMapType::Cube},
        {EBitmapType::Cube, EEnvMapType::LatLong, EEnvMapType::Cube},
    };
    const bool isArchive = GetParam() == Road::Archive;
    const KString path = mFolder.Path("scene.zip");
    for (const auto& [shape, unfit, fit] : cases) {
        SCOPED_TRACE(std::to_string(ToUnderlying(unfit)) +
                     (shape == EBitmapType::Cube ? " on a cube" : " on a flat image"));
        const auto texture = PatternTexture(4, shape);
        texture->Name("Sky"_id);
        texture->EnvMapType(unfit);
        const auto instance = Make<TextureInstance>(texture, Make<ASamplerState>());
        const auto material =
            NewEffectInstance<BasicMaterialEffectInstance>(&Device(), StockEffectNames::BasicMaterial());
        material->Texture(instance.Get());
        PersistentObjectManager saver(&Device());
        // One node carries the marked texture and the other has nothing to do with it. The count
        // of two after the load shows that the texture did not cost the world either of them.
        saver.World()->Add(BoxNode({}, material).Get());
        saver.World()->Add(BoxNode({2, 0, 0}).Get());

        EXPECT_FALSE(saver.SaveWorld(path.c_str(), isArchive, RoundTrip::kScene));
        // `ElementsAre` with a single matcher also demands that there is just one message, so a
        // save that reports the same texture twice fails here.
        EXPECT_THAT(TakeErrors(), testing::ElementsAre(testing::AllOf(
                                      testing::HasSubstr("the texture \"Sky\" is marked as an environment map"),
                                      testing::HasSubstr("no load would take"))));

        // The world holds this same texture through the material, so changing the mark is enough
        // to make the next save succeed. It writes to the path that the refused save was given.
        texture->EnvMapType(fit);
        ASSERT_TRUE(saver.SaveWorld(path.c_str(), isArchive, RoundTrip::kScene));
        PersistentObjectManager loader(&Device());
        ASSERT_TRUE(loader.LoadWorld(path.c_str(), isArchive, RoundTrip::kScene));
        EXPECT_EQ(loader.World()->Count(), 2);

        const auto loaded = mTrip.Of(*instance);
        ASSERT_TRUE(loaded);
        const auto* image = InterfaceCast<ASimpleTexture>(loaded->TheTexture());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->EnvMapType(), fit);
        // Compares the last face there is: index 5 of a cube's six, or 0 for a flat image.
        const int lastFace = shape == EBitmapType::Cube ? 5 : 0;
        EXPECT_EQ(MaxDifference(*image->Read(0, lastFace), *texture->Read(0, lastFace)), 0);
    }
}

TEST_P(Resources, ATextureThatALoadMadeStoresItsTexelsAsTheyAreNow) {
    // The load made it from a file that it unpacked; an edit after the load is what the next save must store.
    const auto loaded = mTrip.Of(*PatternTexture(4));
    ASSERT_TRUE(loaded);
    const PixelImage edited = FilledImage(4, 4, {1, 0, 0.5f, 1}, EFormat::B8G8R8A8);
    // From here on the texture differs both from the pattern it was made from and from the file it
    // was loaded from. The second trip is compared with `edited`, so storing either of the older
    // states would fail.
    ASSERT_TRUE(loaded->Write(edited));

    const auto again = mTrip.Of(*loaded);
    ASSERT_TRUE(again);
    EXPECT_EQ(MaxDifference(*again->Read(), edited), 0);
}

TEST_P(Resources, SymbolsFindTheirChartsAgain) {
    const auto catalog = PatternTexture(16);
    catalog->Atlas(Make<UniformAtlas>(catalog.Get(), vec2i(5, 5), 1));
    // The chart in the middle has no name. It must keep its place, or "c" would come back as the
    // second chart and with another origin.
    for (const UString* name : std::initializer_list<const UString*>{"a"_id, nullptr, "c"_id})
        catalog->Atlas()->AddChart(name, {}, 42);
    const auto set = Make<ASymbolSet>();
    set->AddSymbol({2, {1, 2, 3}, {0.5f, 0.5f, 0.5f, 1}});
    // Differs from the symbol before it in the first value alone, so a load that mixed up the two
    // would be seen only there.
    set->AddSymbol({7, {1, 2, 3}, {0.5f, 0.5f, 0.5f, 1}});
    set->Catalog(catalog.Get());

    const auto loaded = mTrip.Of(*set);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(std::ranges::equal(loaded->Symbols(), set->Symbols()));
    EXPECT_EQ(loaded->Symbols().back(), (ASymbol{7, {1, 2, 3}, {0.5f, 0.5f, 0.5f, 1}}));
    // Two symbols with four vertices each.
    EXPECT_EQ(loaded->VertexCount(), 8);
    EXPECT_TRUE(
        std::ranges::equal(loaded->Catalog()->Atlas()->Charts(), catalog->Atlas()->Charts(), [](auto a, auto b) {
            return a.name == b.name && a.origin == b.origin && a.userId == b.userId;
        }));
}

// Sets two kinds of loss against each other: a surface style without its view type still loads,
// with `None` in its place, while a symbol set that lacks one of its symbols does not load at all.
TEST_P(Resources, StylesAndSetsLoseOnlyWhatTheirFileLacks) {
    const auto style = Make<SurfaceStyle>(ESurfaceView::Shaded, Solid({1, 0, 0, 1}).Get());
    // No symbols but a catalog: the catalog must be stored even if nothing uses it.
    const auto empty = Make<ASymbolSet>();
    empty->Catalog(PatternTexture(4).Get());
    const auto loadedEmpty = mTrip.Of(*empty);
    ASSERT_TRUE(loadedEmpty);
    EXPECT_TRUE(loadedEmpty->Symbols().empty());
    EXPECT_TRUE(loadedEmpty->Catalog());
    if (GetParam() == Road::Archive) return;

    ASSERT_TRUE(mTrip.Save(*style));
    // The stored field is spelled `VIewType`, and that spelling belongs to the file format.
    // Renaming it to `ViewType` makes the reader miss the field, just as if it had never been
    // written.
    mTrip.Tamper("surface_style", "VIewType", "ViewType");
    const auto unviewed = mTrip.Load<SurfaceStyle>();
    ASSERT_TRUE(unviewed);
    EXPECT_EQ(unviewed->mViewType, ESurfaceView::None);
    EXPECT_TRUE(unviewed->mEffectInstance);

    const auto set = Make<ASymbolSet>();
    for (const int id : {1, 2, 3})
        set->AddSymbol({id, {}, {}});
    ASSERT_TRUE(mTrip.Save(*set));
    // Takes away the second of three symbols. The set must not load with a hole or with the two
    // that are left.
    mTrip.Tamper("symbolset", "Symbol::1", "Lost");
    EXPECT_FALSE(mTrip.Load<ASymbolSet>());
}

TEST_P(Resources, LineStylesCarryTheirPatternFile) {
    // The path itself contains the text `ScaleX`, and the scales of 2 and 3 must come back all the
    // same.
    const KString path = mFolder.Write("ScaleX/dash.lin", kDash);
    const auto style = LineStyleCache::Current()->Acquire(path.c_str(), 2, 3, ESymbolWrapMode::Bend, false, true);
    ASSERT_TRUE(style && mTrip.Save(*style));
    // The stored copy of the pattern must now do for the load. The same deletion makes the second
    // save of `style` fail further down, as a pattern is stored from its file.
    std::remove(ToUTF8(path).c_str());

    const auto loaded = mTrip.Load<LineStyle>();
    ASSERT_TRUE(loaded && loaded->SymbolRes());
    EXPECT_TRUE(loaded->ScaleX() == 2 && loaded->ScaleY() == 3 && loaded->IsScreenSpace());
    EXPECT_FALSE(mTrip.Save(*style));

    const auto stroke = Make<LineStroke>();
    stroke->LineColor(0x80ff0000);
    stroke->LineWeight(0.7);
    stroke->LineStartCap(Symbols::SE_LineCap::Square);
    stroke->LineEndCap(Symbols::SE_LineCap::Triangle);
    stroke->LineJoin(Symbols::SE_LineJoin::Bevel);
    stroke->MiterLimit(3.5);
    const auto loadedStroke = mTrip.Of(*stroke);
    // The comparison is exact although 0.7 has no finite binary form: the stored number must bring
    // back the very same `double`.
    EXPECT_TRUE(loadedStroke->LineColor() == 0x80ff0000 && loadedStroke->LineWeight() == 0.7);
    EXPECT_EQ(loadedStroke->LineStartCap(), Symbols::SE_LineCap::Square);
    EXPECT_EQ(loadedStroke->LineEndCap(), Symbols::SE_LineCap::Triangle);
    EXPECT_EQ(loadedStroke->LineJoin(), Symbols::SE_LineJoin::Bevel);
    EXPECT_EQ(loadedStroke->MiterLimit(), 3.5);
}

// A weight given in device units is kept as it is; one given in millimetres is converted again by the loader's
// renderer. A file of the form before the unit was kept holds millimetres.
TEST_P(Resources, LineStrokesKeepTheUnitOfTheirWeight) {
    // The two strokes are set through different functions, and the unit must travel with the
    // number. If it were lost, the 4 device units would be taken for 4 millimetres and converted.
    const auto inDeviceUnits = Make<LineStroke>(), inMillimetres = Make<LineStroke>();
    inDeviceUnits->LineWeightInDeviceUnits(4);
    inMillimetres->LineWeight(0.7);
    for (LineStroke* stroke : {inDeviceUnits.Get(), inMillimetres.Get()}) {
        const auto loaded = mTrip.Of(*stroke);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->LineWeight(), stroke->LineWeight());
        EXPECT_EQ(loaded->IsLineWeightInDeviceUnits(), stroke->IsLineWeightInDeviceUnits());
        EXPECT_EQ(loaded->Description().weight, stroke->Description().weight);
    }

    const auto older = FindEmbeddedFile(GetParam() == Road::Package ? "serialization/older-stroke-package.zip"
                                                                    : "serialization/older-stroke-archive.zip");
    ASSERT_TRUE(older);
    // Puts the older file where the trip looks for its own, so that `Read` opens it instead of
    // something just saved.
    ASSERT_TRUE(Devices::FileHandler::Write(mTrip.Path(), std::string(*older)));
    AutoPtr<LineStroke> wasInDeviceUnits, wasInMillimetres;
    ASSERT_TRUE(mTrip.Read([&](Record& record) {
        wasInDeviceUnits = record.Link<LineStroke>("InDeviceUnits", nullptr);
        wasInMillimetres = record.Link<LineStroke>("InMillimetres", nullptr);
    }));
    ASSERT_TRUE(wasInDeviceUnits && wasInMillimetres);
    // The older form has no unit, so both weights count as millimetres, even the 4 that began as
    // device units. `Evaluate` gives the expected weight for the renderer in use now, as a fixed
    // number would tie the test to one renderer.
    for (const auto& [stroke, weight] : {std::pair{wasInDeviceUnits.Get(), 4.0}, {wasInMillimetres.Get(), 0.7}}) {
        EXPECT_EQ(stroke->LineWeight(), weight);
        EXPECT_FALSE(stroke->IsLineWeightInDeviceUnits());
        EXPECT_EQ(stroke->Description().weight, LineStroke::Evaluate(weight, StylizationEngine::CurrentRenderer()));
    }
}

// Checks each mode twice over, by the key of the loaded style and by the points it lays, and then
// goes on to stored values that are unknown or absent.
TEST_P(Resources, LineStylesKeepTheirWrapMode) {
    const KString path = mFolder.Write("wrap/dash.lin", kDash);
    // The key of a style ends with its wrap mode and its screen-space digit.
    const auto wrapOf = [](const LineStyle& style) {
        const std::wstring_view key = TextOf(style.Name());
        // Searches from the end, because the key also holds other text, such as the path. A style
        // with mode 1 that is not in screen space gives "WrapMode10".
        return key.substr(key.rfind(L"WrapMode"));
    };
    for (const ESymbolWrapMode wrap : {ESymbolWrapMode::AsDefined, ESymbolWrapMode::Bend, ESymbolWrapMode::Restart,
                                       ESymbolWrapMode::Rigid, ESymbolWrapMode::Fit}) {
        SCOPED_TRACE(int(wrap));
        const auto style = LineStyleCache::Current()->Acquire(path.c_str(), 1.5, 1, wrap, false, false);
        ASSERT_TRUE(style && mTrip.Save(*style));
        const auto loaded = mTrip.Load<LineStyle>();
        ASSERT_TRUE(loaded && loaded->SymbolRes());
        EXPECT_EQ(wrapOf(*loaded), wrapOf(*style));
        EXPECT_EQ(Laid(*loaded), Laid(*style));
    }

    if (GetParam() == Road::Archive) return;
    const auto style = LineStyleCache::Current()->Acquire(path.c_str(), 1, 1, ESymbolWrapMode::Rigid, false, false);
    ASSERT_TRUE(mTrip.Save(*style));
    const std::string stored = mTrip.Stored("line_style");
    // `Rigid` is stored as the number 3.
    const std::size_t field = stored.find("name=\"WrapMode\">3<");
    ASSERT_NE(field, std::string::npos) << stored;
    // Cuts out the field up to the end of its closing tag. The first `>` is at offset 15, before
    // the 3, so the search starts at offset 20 to pass it. It stops at offset 24, the end of
    // `</Int32>`, and the added 1 takes that character in.
    const std::string written = stored.substr(field, stored.find('>', field + 20) - field + 1);
    std::string forged = written;
    // Swaps the 3 for a 9, which stands for no wrap mode. The load must refuse it and not pass the
    // number on.
    forged.replace(forged.find(">3<"), 3, ">9<");
    mTrip.Tamper("line_style", written, forged);
    EXPECT_FALSE(mTrip.Load<LineStyle>());

    // A file without the field was written when every style loaded as `Bend`.
    ASSERT_TRUE(mTrip.Save(*style));
    // Removes the whole element, opening tag included, so that the document stays well formed. The
    // style was saved afresh just above because the file still held the forged number.
    mTrip.Tamper("line_style", "<Int32 " + written, "");
    const auto older = mTrip.Load<LineStyle>();
    ASSERT_TRUE(older);
    // The style was saved as `Rigid`, yet without the field it loads as `Bend`, whose number is 1.
    // The final 0 says that it is not in screen space.
    EXPECT_EQ(wrapOf(*older), L"WrapMode10");
}

// Two styles that differ only in scale share a pattern file, and the stored file must hold that
// pattern a single time and still serve both.
TEST_P(Resources, StylesOfOnePatternStoreItOnce) {
    EXPECT_EQ(UniformNameOf(L"/styles/dash.lin"), "_styles_dash_lin");
    const KString path = mFolder.Write("styles/dash.lin", kDash);
    const auto narrow = LineStyleCache::Current()->Acquire(path.c_str(), 1, 1, ESymbolWrapMode::Bend, false, false);
    const auto wide = LineStyleCache::Current()->Acquire(path.c_str(), 4, 1, ESymbolWrapMode::Bend, false, false);
    // The scale is part of what tells styles apart in the cache, so the second `Acquire` must not
    // return the first style.
    ASSERT_TRUE(narrow && wide && narrow != wide);
    ASSERT_TRUE(mTrip.Write([&](Record& record) {
        record.LinkObject("Narrow", narrow.Get());
        record.LinkObject("Wide", wide.Get());
    }));
    std::remove(ToUTF8(path).c_str());

    const std::string listing = Listing(mTrip.Path());
    // The entry spells the folder in plain characters, so only its end is the pattern's own.
    EXPECT_EQ(Count(listing, UniformNameOf(L"/styles/dash.lin") + '\n'), 1) << listing;
    AutoPtr<LineStyle> loadedNarrow, loadedWide;
    ASSERT_TRUE(mTrip.Read([&](Record& record) {
        loadedNarrow = record.Link<LineStyle>("Narrow", nullptr);
        loadedWide = record.Link<LineStyle>("Wide", nullptr);
    }));
    ASSERT_TRUE(loadedNarrow && loadedWide && loadedNarrow->SymbolRes() && loadedWide->SymbolRes());
    EXPECT_TRUE(loadedNarrow->ScaleX() == 1 && loadedWide->ScaleX() == 4);
    EXPECT_THAT(Laid(*loadedNarrow), testing::Not(testing::IsEmpty()));
    EXPECT_EQ(Laid(*loadedNarrow), Laid(*narrow));
    EXPECT_EQ(Laid(*loadedWide), Laid(*wide));
    // Shows that the scale changes what is laid. Without this the two comparisons above could pass
    // even if both styles had come back with one scale.
    EXPECT_NE(Laid(*loadedWide), Laid(*loadedNarrow));
}

// A style from a text has no file, so its text is stored as the pattern's: once for each text, whatever the scale.
TEST_P(Resources, StylesMadeFromTextsStoreTheTextAsTheirPattern) {
    // A wide text is read as UTF-8, whatever it declares.
    constexpr std::wstring_view kDots = LR"(<?xml version="1.0" encoding="US-ASCII"?>
        <SymbolDefinition name="Pünktchen">
          <AlongLine repeat="3"><Polyline points="0,0 0.5,0"/></AlongLine>
        </SymbolDefinition>)";
    // Keeps the wrap mode next to the style, because a style made from a text has no name from
    // which the mode could be read back.
    struct Made {
        AutoPtr<LineStyle> style;
        ESymbolWrapMode wrap;
    };
    LineStyleCache& cache = *LineStyleCache::Current();
    // The first two styles share the text `kDash` and differ in scale and mode; the third has a
    // text of its own. That makes three styles but two patterns to store.
    const std::vector<Made> made{
        {cache.Acquire(kDash.data(), unsigned(kDash.size()), 2, 3, ESymbolWrapMode::Rigid, true),
         ESymbolWrapMode::Rigid},
        {cache.Acquire(kDash.data(), unsigned(kDash.size()), 4, 1, ESymbolWrapMode::Fit, false), ESymbolWrapMode::Fit},
        {cache.Acquire(kDots.data(), unsigned(kDots.size()), 1, 1, ESymbolWrapMode::AsDefined, false),
         ESymbolWrapMode::AsDefined},
    };
    for (const Made& each : made)
        ASSERT_TRUE(each.style && !each.style->Name());
    ASSERT_TRUE(mTrip.Write([&](Record& record) {
        for (std::size_t i = 0; i < made.size(); ++i)
            record.LinkObject(IndexedName("Style", int(i)), made[i].style.Get());
    }));
    // One entry for each different text. Three would mean that the shared text was stored again
    // for the second style.
    EXPECT_EQ(Count(Listing(mTrip.Path()), LineStyleSerializer::kTextPattern), 2) << Listing(mTrip.Path());

    // Made at full size beforehand, as the callback below assigns by index.
    std::vector<AutoPtr<LineStyle>> loaded(made.size());
    ASSERT_TRUE(mTrip.Read([&](Record& record) {
        for (std::size_t i = 0; i < made.size(); ++i)
            loaded[i] = record.Link<LineStyle>(IndexedName("Style", int(i)), nullptr);
    }));
    for (std::size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        const LineStyle& style = *made[i].style;
        ASSERT_TRUE(loaded[i] && loaded[i]->SymbolRes());
        EXPECT_TRUE(loaded[i]->ScaleX() == style.ScaleX() && loaded[i]->ScaleY() == style.ScaleY());
        EXPECT_EQ(loaded[i]->IsScreenSpace(), style.IsScreenSpace());
        // Unlike its original the loaded style has a name, so its mode can be read from the key.
        // For `Rigid`, stored as 3, in screen space the key ends with "WrapMode31".
        const std::wstring key(TextOf(loaded[i]->Name()));
        EXPECT_EQ(key.substr(key.rfind(L"WrapMode")),
                  L"WrapMode" + std::to_wstring(int(made[i].wrap)) + (style.IsScreenSpace() ? L"1" : L"0"));
        EXPECT_THAT(Laid(*loaded[i]), testing::Not(testing::IsEmpty()));
        EXPECT_EQ(Laid(*loaded[i]), Laid(*made[i].style));
    }
}

/// The files that loads have unpacked so far.
std::ptrdiff_t TemporaryFileCount() {
    // The empty braces stand for the default iterator, which marks the end of a directory. Each
    // entry of the folder counts, whatever it is, so tests compare two counts and never rely on
    // the number itself.
    return std::distance(std::filesystem::directory_iterator(Devices::FileHandler::NativePath(TemporaryFilesFolder())),
                         {});
}

TEST_P(Resources, LoadingAFileAgainUnpacksNothingNewAndFindsTheStyleThatAnEarlierLoadMade) {
    const KString pattern = mFolder.Write("dash.lin", R"(
        <SymbolDefinition name="Dash"><AlongLine repeat="4"><Polyline points="0,0 2,0"/></AlongLine></SymbolDefinition>)");
    const auto style = LineStyleCache::Current()->Acquire(pattern.c_str(), 2, 3, ESymbolWrapMode::Bend, false, true);
    ASSERT_TRUE(mTrip.Save(*style));
    const auto first = mTrip.Load<LineStyle>();
    ASSERT_TRUE(first);
    // Counted after the first load, so that the pattern file it unpacked is already part of the
    // number.
    const auto files = TemporaryFileCount();
    {
        const LiveObjects<> live;
        // Compares addresses: each further load must find the style that `first` keeps alive and
        // not make another of equal value.
        for (int again = 0; again < 3; ++again)
            EXPECT_EQ(mTrip.Load<LineStyle>(), first) << again;
    }

    const KString image = mFolder.Path("wood.png");
    ASSERT_TRUE(Sys::ImageHandler().SavePNG(PatternImage(8, 4), image));
    AutoPtr<ASimpleTexture> texture;
    Device().Textures().Acquire(texture, Intern(image));
    ASSERT_TRUE(mTrip.Save(*texture));
    // The result is dropped each time, so no texture is held from one load to the next.
    for (int load = 0; load < 3; ++load)
        EXPECT_TRUE(mTrip.Load<ASimpleTexture>()) << load;
    // A texture keeps its texels and not its unpacked file; the pattern's file stays, as its style reads it.
    EXPECT_EQ(TemporaryFileCount(), files);
}

TEST_P(Resources, LoadsOfEverNewImagesLeaveNoFileBehind) {
    // A host that opens document after document, each with images of its own, for as long as it runs.
    const auto files = TemporaryFileCount();
    for (int document = 0; document < 3; ++document) {
        // Red is 0, 0.25 and 0.5 in turn, so no two images are equal and none can be answered from
        // an earlier one.
        const PixelImage texels = FilledImage(4, 4, {0.25f * float(document), 0, 0.5f, 1}, EFormat::B8G8R8A8);
        AutoPtr<ASimpleTexture> texture;
        Device().Textures().Acquire({.width = 4, .height = 4}, texels.bytes.data(), EResizeMethod::None, texture);
        const auto loaded = mTrip.Of(*texture);
        ASSERT_TRUE(loaded) << document;
        EXPECT_EQ(MaxDifference(*loaded->Read(), texels), 0) << document;
        EXPECT_EQ(TemporaryFileCount(), files) << document;

        // By now the unpacked file is gone. Saving the loaded texture must therefore work from its
        // texels and not from the file it came from.
        const auto again = mTrip.Of(*loaded);
        ASSERT_TRUE(again) << document;
        EXPECT_EQ(MaxDifference(*again->Read(), texels), 0) << document;
    }
}

// Puts a billboard and a scheme with an environment and a light on one node, and follows the light
// down to the shadow map that its shadower holds.
TEST_P(Resources, ANodeKeepsItsBillboardAndItsLights) {
    const auto billboard = Make<Billboard>();
    billboard->RotationAxis = {0, 0, 2};
    billboard->FixedScaleFactors = {3, 4};

    // A width and a height that differ would reveal it if the two were swapped on the way.
    const auto map = Device().Targets().AcquireTarget(32, 16, EFormat::B8G8R8A8);
    map->Flags(map->Flags() | ERasterFlags::NoMipMaps);
    const auto shadower = Make<ShadowMapShadower>();
    shadower->ShadowMap(Make<TextureInstance>(map).Get());
    const auto light = Make<LightInstance>(ELightType::Point, true);
    light->EditDescription().mRange.mValue = 12;
    light->Shadower(shadower.Get());
    const auto scheme = Make<GraphicScheme>();
    // Goes in first, so the light is found at index 1 after the load. This also shows that the
    // order of the instances is kept.
    scheme->AddInstance(Make<EnvironmentInstance>().Get());
    scheme->AddInstance(light.Get());

    const auto node = NodeOf(QuadMesh());
    node->AttachedBillboard(billboard.Get());
    node->LocalGraphicScheme(scheme.Get());
    const auto loaded = mTrip.Of(*node);
    ASSERT_TRUE(loaded);
    // The axis was (0, 0, 2) and comes back with a length of 1, while the scale factors return as
    // they were.
    EXPECT_EQ(loaded->AttachedBillboard()->RotationAxis, vec3f(0, 0, 1));
    EXPECT_EQ(loaded->AttachedBillboard()->FixedScaleFactors, vec2f(3, 4));

    const auto* second = InterfaceCast<LightInstance>(loaded->LocalGraphicScheme()->Instances()[1].Get());
    ASSERT_TRUE(second && second->IsPhysicalLight());
    EXPECT_EQ(second->Description().mRange.Get(), 12);
    // The type of the light has to come back as well: a point light is expected to have a cube as
    // its shadow map parameter.
    EXPECT_EQ(second->Description().mShadowMapParameter->Type(), EParameterType::TextureCube);
    const IBaseRaster& target = *InterfaceCast<ShadowMapShadower>(second->Shadower())->ShadowMap()->TheTexture();
    EXPECT_TRUE(target.Dimension() == map->Dimension() && target.Flags() == map->Flags());

    // An axis without length has no direction to scale to 1, so the load is expected to give the y
    // axis instead.
    billboard->RotationAxis = {};
    EXPECT_EQ(mTrip.Of(*billboard)->RotationAxis, vec3f(0, 1, 0));
}

/// Built the same in both processes.
struct TexturesInMemory {
    // Makes a cube with its mark, levels with a gap at 1, and a catalog whose middle chart has no
    // name.
    explicit TexturesInMemory(AVirtualDevice& device)
        : cube(PatternTexture(device, 4, EBitmapType::Cube)),
          levels(Make<LODTexture>(&device)),
          catalog(PatternTexture(device, 16)) {
        cube->EnvMapType(EEnvMapType::Cube);
        levels->SubTexture(0, PatternTexture(device, 2));
        levels->SubTexture(2, PatternTexture(device, 8));
        catalog->Atlas(Make<UniformAtlas>(catalog.Get(), vec2i(5, 5), 1));
        for (const UString* name : std::initializer_list<const UString*>{"a"_id, nullptr, "c"_id})
            catalog->Atlas()->AddChart(name, {}, 7);
    }

    // `LinkEach` pairs these names with `Objects` by index, so both must have the same order and
    // length. The names are also what `LoadTextures` asks for.
    static constexpr std::string_view kNames[] = {"Cube", "Levels", "Catalog"};
    // Plain pointers that own nothing: they are valid only as long as this object is.
    std::array<IBaseInterface*, 3> Objects() const { return {cube.Get(), levels.Get(), catalog.Get()}; }

    AutoPtr<ASimpleTexture> cube;
    AutoPtr<LODTexture> levels;
    AutoPtr<ASimpleTexture> catalog;
};

/// Saves, on each road, what `write` writes, and keeps the files beside `stem`.
void KeepOnBothRoads(const KString& stem, ADrawContext& context, FunctionRef<void(Road, Record&)> write) {
    for (const Road road : {Road::Package, Road::Archive}) {
        RoundTrip trip(road, &context);
        // Adds the road to the callback, for writers whose content depends on it. On failure the
        // function ends here, and the other road is not tried.
        ASSERT_TRUE(trip.Write([&](Record& record) { write(road, record); }));
        trip.Keep(stem);
    }
}

/// Takes the files that `KeepOnBothRoads` kept, one road after the other.
void TakeOnBothRoads(const KString& stem, ADrawContext& context, FunctionRef<void(Road, RoundTrip&)> read) {
    for (const Road road : {Road::Package, Road::Archive}) {
        SCOPED_TRACE(road == Road::Package ? "package" : "archive");
        RoundTrip trip(road, &context);
        trip.Take(stem);
        // An `ASSERT` inside `read` leaves only that callback. The loop goes on, so a failure on
        // the package road does not hide the result of the archive.
        read(road, trip);
    }
}

/// Links each of the objects under its name.
template <class Objects>
void LinkEach(const Objects& objects, Record& record) {
    for (std::size_t i = 0; i < std::size(Objects::kNames); ++i)
        record.LinkObject(Objects::kNames[i], objects.Objects()[i]);
}

void SaveTextures(const KString& stem) {
    Local<WorldTest> test;
    // One set serves both roads, as nothing in it depends on the road. `SaveSettings` has to build
    // one for each.
    const TexturesInMemory textures(test.Device());
    KeepOnBothRoads(stem, test.Context(), [&](Road, Record& record) { LinkEach(textures, record); });
}

void LoadTextures(const KString& stem) {
    Local<WorldTest> test;
    TakeOnBothRoads(stem, test.Context(), [&](Road, RoundTrip& trip) {
        AutoPtr<ASimpleTexture> cube, catalog;
        AutoPtr<LODTexture> levels;
        ASSERT_TRUE(trip.Read([&](Record& record) {
            cube = record.Link<ASimpleTexture>("Cube", nullptr);
            levels = record.Link<LODTexture>("Levels", nullptr);
            catalog = record.Link<ASimpleTexture>("Catalog", nullptr);
        }));
        ASSERT_TRUE(cube && levels && catalog && catalog->Atlas());

        // Made only now, so that nothing loaded can have come from them.
        const TexturesInMemory expected(test.Device());
        EXPECT_EQ(cube->EnvMapType(), EEnvMapType::Cube);
        // Level 1 is compared and not level 0, so the smaller images of the first, a middle and
        // the last face are covered.
        for (const int face : {0, 3, 5})
            EXPECT_EQ(MaxDifference(*cube->Read(1, face), *expected.cube->Read(1, face)), 0) << face;
        // The empty level between them is dropped.
        ASSERT_EQ(levels->LevelCount(), 2);
        // The first number counts the loaded levels and the second the original ones: with the gap
        // closed, loaded level 1 is what was level 2.
        for (const auto& [level, stored] : {std::pair{0, 0}, {1, 2}}) {
            const auto* loaded = InterfaceCast<ASimpleTexture>(levels->SubTexture(level));
            ASSERT_TRUE(loaded) << level;
            const auto* original = InterfaceCast<ASimpleTexture>(expected.levels->SubTexture(stored));
            EXPECT_EQ(MaxDifference(*loaded->Read(), *original->Read()), 0) << level;
        }
        EXPECT_EQ(MaxDifference(*catalog->Read(), *expected.catalog->Read()), 0);
        EXPECT_TRUE(std::ranges::equal(
            catalog->Atlas()->Charts(), expected.catalog->Atlas()->Charts(), [](const Chart& a, const Chart& b) {
                return a.name == b.name && a.origin == b.origin && a.size == b.size && a.userId == b.userId;
            }));
    });
}

TEST(StoredTextures, AnotherProcessGetsTheTexelsOfTexturesMadeInMemory) {
    AcrossProcesses(&SaveTextures, &LoadTextures);
}

/// Each value differs from what a new object has. Built the same in both processes; the sampler is named after the
/// road, so that neither load finds the other's in the device's cache.
struct EverySetting {
    // The four address and filter values of the sampler all differ, as do the parts of its colour,
    // so that two fields stored in each other's place would be noticed by `ValueEquals`.
    EverySetting(WorldTest& test, Road road)
        : sampler(Make<ASamplerState>(SamplerDesc{ETextureFilter::Anisotropic,
                                                  ETextureAddress::Mirror,
                                                  ETextureAddress::Border,
                                                  ETextureAddress::MirrorOnce,
                                                  0.25f,
                                                  1.5f,
                                                  7.0f,
                                                  8,
                                                  {0.1f, 0.2f, 0.3f, 0.4f}},
                                      road == Road::Package ? "Engraved.package"_id : "Engraved.archive"_id)),
          textured(Make<TextureInstance>(PatternTexture(test.Device(), 4), sampler)),
          untextured(Make<TextureInstance>()),
          effect(test.Solid({0.25f, 0.5f, 0.75f, 1})),
          shaded(Make<SurfaceStyle>(ESurfaceView::Shaded | ESurfaceView::ShadedWithNormals, effect.Get())),
          wire(Make<SurfaceStyle>(ESurfaceView::Wire, effect.Get())),
          symbols(Make<ASymbolSet>()) {
        sampler->GammaCorrect(true);
        sampler->ElementIndex(3);
        sampler->TextureCoordCount(2);
        textured->ArrayIndex(5);
        textured->ShaderType(EShaderType::Geometry);
        // Shift and scale are combined, with different factors for x and y, so a matrix that came
        // back transposed would not compare equal.
        textured->Transform(mat4f::Translation({0.5f, 0.25f, 0}) * mat4f::Scaling({2, 3, 1}));
        textured->TransformFlag(true);
        // Switched off, so it must not come back as a transform that applies.
        untextured->Transform(mat4f::Scaling(4.0f));
        symbols->AddSymbol({7, {1, 2, 3}, {0.5f, 0.5f, 0.5f, 1}});
        // A negative id and negative coordinates, next to a symbol that has only positive ones.
        symbols->AddSymbol({-4, {-1, 0, 8}, {0, 1, 0, 0.5f}});
    }

    static constexpr std::string_view kNames[] = {"Textured", "Untextured", "Shaded", "Wire", "Symbols"};
    std::array<IBaseInterface*, 5> Objects() const {
        return {textured.Get(), untextured.Get(), shaded.Get(), wire.Get(), symbols.Get()};
    }

    // The order of these members matters. They are initialised as they are declared: `textured`
    // takes `sampler`, while `shaded` and `wire` take `effect`, so those two must come before
    // their users.
    AutoPtr<ASamplerState> sampler;
    AutoPtr<TextureInstance> textured;
    AutoPtr<TextureInstance> untextured;
    AutoPtr<EffectInstance> effect;
    AutoPtr<SurfaceStyle> shaded;
    AutoPtr<SurfaceStyle> wire;
    AutoPtr<ASymbolSet> symbols;
};

void SaveSettings(const KString& stem) {
    Local<WorldTest> test;
    // Built anew for each road, since the name of the sampler depends on it. The temporary lives
    // until `LinkEach` has returned, and so do the pointers that `Objects` hands out.
    KeepOnBothRoads(stem, test.Context(),
                    [&](Road road, Record& record) { LinkEach(EverySetting(test, road), record); });
}

void LoadSettings(const KString& stem) {
    Local<WorldTest> test;
    TakeOnBothRoads(stem, test.Context(), [&](Road road, RoundTrip& trip) {
        AutoPtr<TextureInstance> textured, untextured;
        AutoPtr<SurfaceStyle> shaded, wire;
        AutoPtr<ASymbolSet> symbols;
        ASSERT_TRUE(trip.Read([&](Record& record) {
            textured = record.Link<TextureInstance>("Textured", nullptr);
            untextured = record.Link<TextureInstance>("Untextured", nullptr);
            shaded = record.Link<SurfaceStyle>("Shaded", nullptr);
            wire = record.Link<SurfaceStyle>("Wire", nullptr);
            symbols = record.Link<ASymbolSet>("Symbols", nullptr);
        }));
        // Everything below dereferences these pointers, so a missing one ends the check of this
        // road here.
        ASSERT_TRUE(textured && untextured && shaded && wire && symbols);

        // Made only now, so that nothing loaded can have come from them.
        const EverySetting expected(test, road);
        EXPECT_EQ(textured->ArrayIndex(), 5);
        EXPECT_EQ(textured->ShaderType(), EShaderType::Geometry);
        EXPECT_EQ(textured->EffectiveTransform(), expected.textured->EffectiveTransform());
        ASSERT_TRUE(textured->SamplerState() && InterfaceCast<ASimpleTexture>(textured->TheTexture()));
        // Another object but equal values: the sampler was made by the load and is not the one
        // built for comparison.
        EXPECT_NE(textured->SamplerState(), expected.sampler.Get());
        EXPECT_TRUE(textured->SamplerState()->ValueEquals(*expected.sampler));
        EXPECT_EQ(MaxDifference(*InterfaceCast<ASimpleTexture>(textured->TheTexture())->Read(),
                                *InterfaceCast<ASimpleTexture>(expected.textured->TheTexture())->Read()),
                  0);

        EXPECT_FALSE(untextured->TheTexture() || untextured->SamplerState());
        // The flag comes back switched on although it was off when saved. What counts is the
        // effective transform, which must be the identity and not the scaling by 4.
        EXPECT_TRUE(untextured->TransformFlag());
        EXPECT_EQ(untextured->EffectiveTransform(), mat4f());

        EXPECT_EQ(shaded->mViewType, ESurfaceView::Shaded | ESurfaceView::ShadedWithNormals);
        EXPECT_EQ(wire->mViewType, ESurfaceView::Wire);
        ASSERT_TRUE(shaded->mEffectInstance);
        // Both styles were made with one effect, and after the load they must still share it.
        EXPECT_EQ(shaded->mEffectInstance, wire->mEffectInstance);
        EXPECT_EQ(InterfaceCast<SolidEffectInstance>(shaded->mEffectInstance.Get())->Color(),
                  vec3f(0.25f, 0.5f, 0.75f));

        EXPECT_TRUE(std::ranges::equal(symbols->Symbols(), expected.symbols->Symbols()));
        // No catalog was set, so none may appear. The count of vertices does not depend on one:
        // two symbols still give eight.
        EXPECT_FALSE(symbols->Catalog());
        EXPECT_EQ(symbols->VertexCount(), 8);
    });
}

TEST(StoredSettings, AnotherProcessGetsEveryValueOfSamplersTextureUsesStylesAndSymbols) {
    AcrossProcesses(&SaveSettings, &LoadSettings);
}

/// Folders whose names differ only in characters that a stored id replaces, so that the ids of their files would be
/// one and the same.
constexpr std::array<std::string_view, 3> kFoldersThatFlattenAlike{"a.b", "a_b", "a:b"};

TEST_P(Resources, PatternsWhosePathsFlattenAlikeAreStoredApart) {
    std::vector<KString> paths;
    std::vector<AutoPtr<LineStyle>> styles;
    for (const std::string_view folder : kFoldersThatFlattenAlike) {
        // The repeat is 3, 4 and 5 in turn, so the three patterns lay different points and one
        // taken for another can be recognised.
        const std::string repeat = std::to_string(paths.size() + 3);
        paths.push_back(mFolder.Write(std::string(folder) + "/dash.lin",
                                      R"(<SymbolDefinition name="Dash"><AlongLine repeat=")" + repeat +
                                          R"("><Polyline points="0,0 2,0"/></AlongLine></SymbolDefinition>)"));
        // Secures the premise of the test: if the ids were not equal, there would be no clash to
        // resolve.
        EXPECT_EQ(UniformNameOf(paths.back()), UniformNameOf(paths.front()));
    }
    for (const KString& path : paths)
        styles.push_back(LineStyleCache::Current()->Acquire(path.c_str(), 1, 1, ESymbolWrapMode::Bend, false, false));
    // The first path once more: it keeps its id, and its file is stored once.
    styles.push_back(LineStyleCache::Current()->Acquire(paths[0].c_str(), 4, 1, ESymbolWrapMode::Bend, false, false));
    ASSERT_TRUE(std::ranges::all_of(styles, [](const auto& style) { return style != nullptr; }));
    // Secures the other premise, that the difference between the patterns can be seen in the
    // points.
    ASSERT_NE(Laid(*styles[0]), Laid(*styles[1]));
    ASSERT_TRUE(mTrip.Write([&](Record& record) {
        for (std::size_t i = 0; i < styles.size(); ++i)
            record.LinkObject(IndexedName("Style", int(i)), styles[i].Get());
    }));
    // Deleted only now, after the save has read them. The original styles can still be laid below,
    // as they already hold their symbols.
    for (const KString& path : paths)
        std::remove(ToUTF8(path).c_str());

    const std::string listing = Listing(mTrip.Path());
    const std::string id = UniformNameOf(paths.front());
    // The first path keeps the plain id, and the next two get "~2" and "~3". The line break at the
    // end stops the plain id from matching the longer ones. The fourth style must not add a "~4",
    // as its path is already stored.
    for (const std::string suffix : {"", "~2", "~3"})
        EXPECT_EQ(Count(listing, id + suffix + '\n'), 1) << listing;
    std::vector<AutoPtr<LineStyle>> loaded(styles.size());
    ASSERT_TRUE(mTrip.Read([&](Record& record) {
        for (std::size_t i = 0; i < styles.size(); ++i)
            loaded[i] = record.Link<LineStyle>(IndexedName("Style", int(i)), nullptr);
    }));
    for (std::size_t i = 0; i < styles.size(); ++i) {
        ASSERT_TRUE(loaded[i] && loaded[i]->SymbolRes()) << i;
        // Style 3 shares its pattern with style 0 but has four times the scale, so this also
        // checks that it found the way back to the plain id.
        EXPECT_EQ(Laid(*loaded[i]), Laid(*styles[i])) << "style " << i << " came back with another's pattern";
    }
}

// The same clash of ids as for patterns, but with image files, which are stored as plain copies.
TEST_P(Resources, ImagesWhosePathsFlattenAlikeAreStoredApart) {
    std::vector<KString> paths;
    std::vector<AutoPtr<ASimpleTexture>> textures;
    for (const std::string_view folder : kFoldersThatFlattenAlike) {
        // The images are 2, 3 and 4 pixels high, so the height alone tells which of them a texture
        // holds.
        const int height = int(paths.size()) + 2;
        paths.push_back(mFolder.Path(std::string(folder) + "/wood.png"));
        // The folder has to be there before the picture is written into it.
        std::filesystem::create_directories(Devices::FileHandler::NativePath(mFolder.Path(std::string(folder))));
        ASSERT_TRUE(Sys::ImageHandler().SavePNG(PatternImage(8, height), paths.back()));
        AutoPtr<ASimpleTexture> texture;
        Device().Textures().Acquire(texture, Intern(paths.back()));
        ASSERT_TRUE(texture);
        textures.push_back(texture);
    }
    ASSERT_TRUE(mTrip.Write([&](Record& record) {
        for (std::size_t i = 0; i < textures.size(); ++i)
            record.LinkObject(IndexedName("Texture", int(i)), textures[i].Get());
    }));
    const std::string listing = Listing(mTrip.Path());
    const std::string id = UniformNameOf(paths.front());
    for (const std::string suffix : {"", "~2", "~3"})
        EXPECT_EQ(Count(listing, id + suffix + '\n'), 1) << listing;
    // Index 0 stands for the plain id, 1 for "~2" and 2 for "~3". Each entry must equal its own
    // source file, so this has to happen before the files are removed.
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(mTrip.Stored(id + (i == 0 ? "" : "~" + std::to_string(i + 1))),
                  mFolder.Read(std::string(kFoldersThatFlattenAlike[i]) + "/wood.png"));
    for (const KString& path : paths)
        std::remove(ToUTF8(path).c_str());

    std::vector<AutoPtr<ASimpleTexture>> loaded(textures.size());
    ASSERT_TRUE(mTrip.Read([&](Record& record) {
        for (std::size_t i = 0; i < textures.size(); ++i)
            loaded[i] = record.Link<ASimpleTexture>(IndexedName("Texture", int(i)), nullptr);
    }));
    for (std::size_t i = 0; i < textures.size(); ++i) {
        ASSERT_TRUE(loaded[i]) << i;
        EXPECT_EQ(loaded[i]->Height(), textures[i]->Height()) << "texture " << i << " came back with another's pixels";
    }
}

// Without this the `TEST_P` bodies above would not run at all. The name of each run ends with the
// printed road, which shows in a report which road failed.
INSTANTIATE_TEST_SUITE_P(Roads, Resources, BothRoads(), testing::PrintToStringParamName());

} // namespace
