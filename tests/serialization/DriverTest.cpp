/*
 * Checks, against the real driver, how index buffers are packed into shared stream parts and how
 * the lookups around the driver behave: schemas, serializers, traits, string streams and resource
 * keys. The MeshStreams tests run once for each road that BothRoads gives. Their fixture writes
 * its buffers while it is constructed, so each body starts from a finished store, which it then
 * reads, damages or extends. Buffers are known by content and number alone, so writing and reading
 * must agree on both. The Drivers tests need only a started toolkit and make their own packages
 * and drivers.
 */
#include <qel/platform/devices/buffers/BufferCache.h>
#include <qel/platform/devices/parameters/AFragmentParameter.h>
#include <qel/platform/devices/parameters/AParameterSet.h>
#include <qel/platform/objects/worlds/IWorld.h>
#include <qel/serialization/drivers/MeshStreamSerializer.h>

#include <support/RoundTrip.h>
#include <support/StartedToolkit.h>

#include <gmock/gmock.h>

#include <map>

using namespace QEL;
using namespace QEL::Serialization;
using namespace QEL::Testing;
using namespace std::string_literals;

namespace {

// Fills the buffer with its own size as the byte value, so that a read from a wrong offset or of a
// neighbour's bytes shows up in a comparison. Sizes must stay below 256, since the cast to a byte
// keeps only the low eight bits.
std::vector<std::byte> BytesOf(std::size_t size) {
    return std::vector(size, std::byte(size));
}

// Odd numbers get 16-bit indices and even ones 32-bit, a rule that ReadAll repeats when it checks
// the width. The record is a child named after the number, by which the reader finds it again.
void WriteBuffer(Record& record, int number, std::size_t size) {
    const auto buffer = BufferCache::Acquire(number % 2 ? EIndexWidth::Bits16 : EIndexWidth::Bits32, BytesOf(size));
    record.Check(
        record.Driver().GetMeshStream().Serialize(*buffer, record.Child(IndexedName("B", number)).Container()));
}

class MeshStreams : public testing::TestWithParam<Road> {
protected:
    // Each size is a multiple of four, a whole number of indices in either width. Order matters:
    // with the limit of 0x40 the running total goes 48, 64, 68, so the fourth buffer is the first
    // to start a new part.
    static constexpr std::size_t kSizes[] = {0x30, 0x10, 0x04, 0x08};

    MeshStreams() {
        EXPECT_TRUE(mTrip.Write([](Record& record) {
            // Set before the first buffer is written, so that it governs the split of all four.
            record.Driver().GetMeshStream().PartLimit(0x40);
            for (int i = 0; i < 4; ++i)
                WriteBuffer(record, i, kSizes[i]);
        }));
    }

    // Stops at the first buffer that can't be read, as the vector and the width hold nothing worth
    // comparing then. The loop's own condition also covers a record that has failed already.
    static void ReadAll(Record& record) {
        for (int i = 0; i < 4 && record.IsOk(); ++i) {
            std::vector<std::byte> bytes;
            bool sixteenBit = false;
            IContainer* container = record.Child(IndexedName("B", i)).Container();
            if (!record.Check(record.Driver().GetMeshStream().DeserializeIndexBuffer(container, bytes, sixteenBit)))
                return;

            EXPECT_EQ(bytes, BytesOf(kSizes[i]));
            EXPECT_EQ(sixteenBit, i % 2 == 1);
        }
    }

    // Declared ahead of the trip, so the toolkit is started before the trip is made and outlives
    // it on destruction.
    const StartedToolkit mToolkit;
    RoundTrip mTrip{GetParam()};
};

} // namespace

TEST_P(MeshStreams, APartEndsAfterTheBufferThatPassesTheLimit) {
    // In each run the first number is the count and the second the byte value, as BytesOf makes
    // them. The first two buffers fill the part to exactly 0x40, which doesn't pass the limit yet;
    // the third takes it to 0x44 and closes it.
    EXPECT_EQ(mTrip.Stored("stream_mesh_000"), std::string(0x30, 0x30) + std::string(0x10, 0x10) + std::string(4, 4));
    EXPECT_EQ(mTrip.Stored("stream_mesh_001"), std::string(8, 8));
    EXPECT_TRUE(mTrip.Read(&ReadAll));

    // Part, offset, size and whether the indices have 16 bits.
    if (GetParam() == Road::Package) {
        // The closing bracket ends the match at the last field. For example, the second buffer
        // starts at 48, after the first, takes 16 bytes and has 16-bit indices because its number
        // is odd.
        for (const char* record : {"0 0 48 0<", "0 48 16 1<", "0 64 4 0<", "1 0 8 1<"})
            EXPECT_THAT(mTrip.Stored("MISC"), testing::HasSubstr("\"index_stream\">"s + record));
    }
}

TEST_P(MeshStreams, ARecordBeyondItsPartFails) {
    // This part holds nothing but the eight 0x08 bytes of the last buffer, so once any are cut
    // out, a record of offset 0 and size 8 reaches past the end.
    mTrip.Tamper("stream_mesh_001", "\x08", "");
    EXPECT_FALSE(mTrip.Read(&ReadAll));
}

TEST_P(MeshStreams, APageHandleOutlivesItsPackage) {
    // Lives outside the callback, so that it can be paged in after the read is over.
    std::unique_ptr<PageHandle> handle;
    const bool succeeded = mTrip.Read([&](Record& record) {
        record.Check(record.Driver().GetMeshStream().DeSerializeIndexBuffer(record.Child("B1").Container(), handle));
    });
    // Page handles are had only on the package road; on the other the read itself must report
    // failure, and there is no handle to use.
    ASSERT_EQ(succeeded, GetParam() == Road::Package);
    if (succeeded) {
        EXPECT_EQ(handle->PageIn(), BytesOf(0x10));
    }
}

// The fixture has already filled parts 000 and 001, so a second driver on the same package must go
// on with 002 rather than append to or overwrite them.
TEST_P(MeshStreams, AddingToASceneTakesAnUnusedPart) {
    const auto package = DataDriver::NewPackage(mTrip.Path(), EPackageOperation::Open);
    const auto driver = Make<DataDriver>(ESerializerOperation::Write, package.Get(), RoundTrip::kScene);
    Record record(driver->Context(), nullptr);
    WriteBuffer(record, 0, 12);
    // The package is saved only if the driver has committed.
    ASSERT_TRUE(driver->Commit() && package->Save());

    EXPECT_EQ(mTrip.Stored("stream_mesh_002").size(), 12u);
    // ReadAll still expects 48 bytes in the first buffer, so the 12 bytes just written under the
    // same name must not take its place.
    EXPECT_TRUE(mTrip.Read(&ReadAll));
}

// The printed road becomes the suffix of each test's name, so it has to print as letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Roads, MeshStreams, BothRoads(), testing::PrintToStringParamName());

using Drivers = ToolkitTest;

TEST_F(Drivers, SchemasAreFoundAcrossBothDocuments) {
    const auto package = DataDriver::NewPackage(L"", EPackageOperation::Create);
    const auto driver = Make<DataDriver>(ESerializerOperation::Write, package.Get(), L"Scene");
    const ISchemaLocator& schemas = driver->SchemaLocator();
    ASSERT_FALSE(driver->HasFailed());

    const ISchema* node = schemas.FindSchema("qel.node.render");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->FindProperty("flag")->Type(), tValue::Int64);
    // The bases are compared as pointers and in order: they must be the very schemas that a lookup
    // by path returns.
    EXPECT_THAT(schemas.BasesOf(*node),
                testing::ElementsAre(schemas.FindSchema("schemas.gfx.1.node"), schemas.FindSchema("qel.node.spatial")));
    EXPECT_FALSE(schemas.FindSchema("qel.node.group"));
    EXPECT_EQ(schemas.FindSchema("qel.render.simple mesh")->FindProperty("buffers")->Declared()->arrayLength, 2u);
    EXPECT_THAT(schemas.BasesOf(*schemas.FindSchema("qel.world")),
                testing::ElementsAre(schemas.FindSchema("schemas.gfx.1.set"), schemas.FindSchema("qel.base")));

    // The paths that serializers ask for; the others have no schema.
    for (const char* path :
         {"qel.base", "qel.world", "qel.render.geom", "qel.render.texture", "qel.format.vertex", "qel.TextureInstance",
          "qel.effect.instance", "qel.fragment", "qel.lighting", "qel.camera", "qel.view"})
        EXPECT_TRUE(schemas.FindSchema(path)) << path;
    for (const char* path :
         {"qel.graphics.billboard", "qel.devices.atlas", "qel.devices.samplerstate", "qel.devices.asymbolset"})
        EXPECT_FALSE(schemas.FindSchema(path)) << path;
}

TEST_F(Drivers, TheFactoryClonesAndACacheKeepsOneSerializerForEachClass) {
    SerializerFactory& factory = SerializerFactory::Instance();
    for (const UString* key :
         {"SingleNodeWorld"_id, "ARenderList"_id, IWorld::InterfaceID(), "LODConsolidatedWorld"_id, "BSPWorld"_id,
          "QEL.ARenderNode"_id, "GroupNode"_id, "GeometryNode"_id, AParameterSet::InterfaceID(),
          AParameter::InterfaceID(), OutParameter::InterfaceID(), InParameter::InterfaceID(),
          AFragmentParameter::InterfaceID(), AliasParameter::InterfaceID()})
        EXPECT_TRUE(factory.GetSerializer(key)) << ToUTF8(TextOf(key));
    // Both results exist during the comparison, so equal addresses could only mean a shared
    // serializer.
    EXPECT_NE(factory.GetSerializer("BSPWorld"_id), factory.GetSerializer("BSPWorld"_id));
    EXPECT_FALSE(factory.GetSerializer("Unknown"_id));

    const auto package = DataDriver::NewPackage(L"", EPackageOperation::Create);
    const auto driver = Make<DataDriver>(ESerializerOperation::Write, package.Get(), L"Scene");
    SerializerCache& cache = driver->GetSerializerCache();
    Serializer* first = cache.GetSerializer("BSPWorld"_id);
    EXPECT_EQ(cache.GetSerializer("BSPWorld"_id), first);
    EXPECT_FALSE(cache.GetSerializer("Unknown"_id));
    // The repeated lookup added no second entry, and the unknown class left none behind.
    EXPECT_EQ(cache.Serializers().size(), 1u);
}

// Works in both directions: each key must be found, and the total must match. A newly registered
// serializer therefore needs its key in these lists.
TEST_F(Drivers, TheFactoryHoldsASerializerForEveryStoredClassAndNoOther) {
    // Models, and the nodes made of them, in both precisions.
    const std::string_view templates =
        "BoundedPlane BoundedPlaneNode Box BoxNode Circle CircleArc CircleArcNode CircleNode "
        "ClipPolyline Cone ConeNode Curve Cylinder CylinderNode Disk DiskNode Ellipse EllipseArc "
        "EllipseArcNode EllipseNode LineSegment LineSegmentNode ListOfCurves PlaneNode Polyline "
        "PolylineNode Ray RayNode Sphere SphereNode Torus TorusNode XLine XLineNode XPlane XPlaneSet "
        "QEL.Graphics.ALineNode QEL.Graphics.ASurfaceNode QEL.Graphics.CurveNode QEL.Graphics.ArrowHead2DNode";
    const char* const classes[] = {
        // Worlds and nodes.
        "SingleNodeWorld", "ARenderList", "IWorld", "LODConsolidatedWorld", "BSPWorld", "OrderedWorld",
        "QEL.ARenderNode", "GroupNode", "GeometryNode",
        // Meshes, effects, textures, fragments, views and lights.
        "SimpleMesh", "VertexFormat", "EffectInstance", "SolidEffectInstance", "BasicMaterialEffectInstance",
        "LayeredEffectInstance", "TextureInstance", "UniformAtlas", "ASamplerState", "QEL.Devices.FragmentGraph",
        "StyleGraph", "QEL.Devices.AFragment", "ScriptFragment", "ViewManager", "ARenderCamera", "GraphicScheme",
        "ShadowMapShadower", "EnvironmentInstance", "LightInstance", "FragmentLibrarySerializer",
        "QEL.Devices.ShadeFragment", "AFragmentEffectInstance", "ASymbolSet", "QEL.Graphics.Billboard", "LuaFragment",
        "QEL.Graphics.SurfaceStyle", "EffectFileSerializer", "ImageFileSerializer", "RenderItem", "IRenderItem",
        "LODMesh", "LODTexture", "ASimpleTexture", "FragmentInstanceSerializer", "QEL.Graphics.LineStyle",
        "QEL.Graphics.LineStroke", "ATarget",
        // Parameters.
        "QEL.Devices.AParameterSet", "QEL.Devices.AParameter", "QEL.Devices.OutParameter", "QEL.Devices.InParameter",
        "QEL.Devices.AFragmentParameter", "QEL.Devices.DistributionParameter", "QEL.Devices.AliasParameter",
        // Buffers, also under the names of each device's kind.
        "AVertexBuffer", "VertexBufferDx9", "VertexBufferDx10", "VertexBufferDx11", "VertexBufferGL", "VertexBufferSet",
        "AIndexBuffer", "IndexBufferGL", "IndexBufferDx9", "IndexBufferDx10", "IndexBufferDx11"};

    std::vector<std::string> keys(std::begin(classes), std::end(classes));
    // The adjoining literals form a single string, so the space at the end of a line keeps its
    // last name apart from the next line's first. Box, for instance, yields Box<float> and
    // Box<double>.
    for (const std::string_view name : Tokens(templates, " "))
        for (const char* precision : {"<float>", "<double>"})
            keys.push_back(std::string(name) + precision);

    const SerializerFactory& factory = SerializerFactory::Instance();
    for (const std::string& key : keys)
        EXPECT_TRUE(factory.GetSerializer(Intern(FromUTF8(key)))) << key;
    // Rules out classes that the lists don't name. A key listed twice would break it too, as it
    // raises only the expected count.
    EXPECT_EQ(factory.Count(), std::ssize(keys));
}

TEST_F(Drivers, AStringStreamRewindsRatherThanSeeksFromTheStart) {
    DataDriver::StringDataReadStream stream("twelve bytes");
    char buffer[100];
    // The calls build on each other's position. The offset of 5 is ignored here and the stream
    // returns to 0; 10 onward leaves 2 of the 12 bytes to read, and the last seek stops at the
    // end, 12, instead of going to 17.
    EXPECT_EQ(stream.RSeek(5, EStreamPosition::Start), 0u);
    EXPECT_EQ(stream.RSeek(10, EStreamPosition::Current), 10u);
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 2u);
    EXPECT_EQ(stream.RSeek(5, EStreamPosition::Current), 12u);
}

TEST_F(Drivers, ATraitCacheMakesEachTraitOnceAndAfresh) {
    const auto traits = Make<SerializerTraitCache>();
    EXPECT_FALSE(traits->Acquire("Unknown"_id));
    // Find, unlike Acquire, doesn't make the trait that it misses.
    EXPECT_FALSE(traits->Find(WorldTrait::Key()));

    traits->Acquire<WorldTrait>()->SetFlags(0x3, true);
    EXPECT_TRUE(traits->Acquire<WorldTrait>()->IsValidFlag(0x1));
    // All the bits asked for must be set: 0x5 shares bit 0x1 with the stored 0x3, but 0x4 is
    // missing.
    EXPECT_FALSE(traits->Acquire<WorldTrait>()->IsValidFlag(0x5));

    EXPECT_TRUE(traits->Remove(WorldTrait::Key()));
    // The flags set above are gone, so this is a new trait and not the removed one.
    EXPECT_EQ(traits->Acquire<WorldTrait>()->GetFlags(), 0u);
}

TEST_F(Drivers, EachResourceIdOfAnArchiveHasAKeyOfItsOwn) {
    const auto package = DataDriver::NewPackage(L"", EPackageOperation::Create);
    const auto driver = Make<DataDriver>(ESerializerOperation::Read, package.Get(), L"Scene");

    // Ids as saving writes them, and others that read as the same number or look like them.
    const std::wstring ids[] = {L"0x0",
                                L"0x00",
                                L"0x1",
                                L"0x01",
                                L"0xab",
                                L"0xAB",
                                L"0x0ab",
                                L"0x",
                                L"x1",
                                L"1",
                                L"0xg",
                                L"0x1 ",
                                L"0x1a2b3c4d5e6f7a8",
                                L"0x1a2b3c4d5e6f7a80",
                                L"0x5608a33238c0",
                                L""};
    // Maps each key back to the id that first got it, so that a clash can name both ids.
    std::map<const void*, std::wstring> keys;
    for (const std::wstring& id : ids) {
        const void* key = driver->ResourceKey(id);
        // Asks again with a copy of the string, so the key must follow from the text and not from
        // where it is stored.
        EXPECT_EQ(driver->ResourceKey(std::wstring(id)), key) << id;
        // Insertion fails if an earlier id had this key. A key made from the parsed number alone
        // would fail here, since 0x1 and 0x01 have the same value.
        EXPECT_TRUE(keys.emplace(key, id).second) << id << " and " << keys[key];
    }
}
