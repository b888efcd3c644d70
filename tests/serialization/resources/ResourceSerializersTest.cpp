#include <filesystem>
#include <qel/platform/devices/buffers/BufferCache.h>
#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/images/ImageHandler.h>
#include <qel/platform/devices/lighting/LightInstance.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/devices/textures/TextureCache.h>
#include <qel/serialization/fragments/FileSerializers.h>
#include <qel/serialization/lighting/ViewSerializers.h>
#include <qel/serialization/resources/BufferSerializers.h>
#include <qel/serialization/resources/MeshSerializers.h>
#include <qel/serialization/resources/RasterSerializers.h>
#include <qel/serialization/resources/StyleSerializers.h>
#include <qel/serialization/resources/TextureSerializers.h>
#include <qel/stylization/styles/LineStyleCache.h>
#include <support/LiveObjects.h>
#include <support/Meshes.h>
#include <support/Pictures.h>
#include <support/RoundTrip.h>
#include <support/WorldTest.h>

using namespace QEL;
using namespace QEL::Serialization;
using namespace QEL::Testing;

namespace {

bool SameBytes(const ABuffer& a, const ABuffer& b) {
    return &a != &b && std::ranges::equal(a.Snapshot()->Bytes(), b.Snapshot()->Bytes());
}

class Resources : public WorldTest, public testing::WithParamInterface<Road> {
protected:
    AutoPtr<ASimpleTexture> PatternTexture(int side, EBitmapType type = EBitmapType::Texture2D) {
        AutoPtr<ASimpleTexture> texture;
        Device().Textures().Acquire({.width = side, .height = side, .mipLevels = kAllMipLevels, .type = type},
                                    PatternImage(side, side * 6).bytes.data(), EResizeMethod::None, texture);
        return texture;
    }

    TemporaryFolder mFolder;
    RoundTrip mTrip{GetParam(), &Context()};
};

TEST_P(Resources, NestedLevelsComeBackWithTheirBuffersAndTheirSharing) {
    const auto set = Make<VertexBufferSet>();
    for (const auto channel : {EVertexFormat::Position, EVertexFormat::Normal, EVertexFormat::TexCoord0})
        set->AddStream(*BufferCache::Acquire(VertexFormat(channel), std::vector(48, std::byte(set->StreamCount()))));
    set->Stream(1)->IsDynamic(true);
    const auto wideIndices = BufferCache::Acquire(EIndexWidth::Bits32, std::vector<std::byte>(12));
    const auto quad = QuadMesh();

    const auto inner = Make<LODMesh>(), outer = Make<LODMesh>();
    inner->AddMesh(1, quad);
    inner->AddMesh(2, Make<SimpleMesh>(EPrimitiveType::LineStrip, set, wideIndices));
    outer->AddMesh(3, inner);
    outer->AddMesh(5, nullptr);
    outer->AddMesh(9, quad);

    const auto item = mTrip.Of(*Make<RenderItem>(outer.Get(), nullptr, MovedBy({1, 2, 3}).Get()));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->WorldMatrix()->Origin(), vec3f(1, 2, 3));
    auto& loaded = *InterfaceCast<LODMesh>(item->RenderGeometry());
    ASSERT_EQ(loaded.Levels().size(), 2u);
    EXPECT_EQ(loaded.Levels()[1].value, 9);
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
    mTrip.Tamper("dsVertexBuffer", "VertexBuffer:1", "Lost");
    EXPECT_FALSE(mTrip.Load<VertexBufferSet>());
}

TEST_P(Resources, AnImageFileIsCarriedUnchangedAndMustExist) {
    const KString path = mFolder.Path("wood.png");
    ASSERT_TRUE(Sys::ImageHandler().SavePNG(PatternImage(8, 4), path));
    AutoPtr<ASimpleTexture> texture;
    Device().Textures().Acquire(texture, Intern(path));
    texture->Priority(4);

    ASSERT_TRUE(mTrip.Save(*texture));
    EXPECT_EQ(mTrip.Stored(UniformNameOf(path)), mFolder.Read("wood.png"));
    std::remove(ToUTF8(path).c_str());

    const auto loaded = mTrip.Load<ASimpleTexture>();
    ASSERT_TRUE(loaded && loaded != texture);
    EXPECT_EQ(MaxDifference(*loaded->Read(), *texture->Read()), 0);
    EXPECT_EQ(loaded->Priority(), 4);
    EXPECT_TRUE(Device().Textures().Find(texture->Name()) == loaded.Get());

    EXPECT_FALSE(mTrip.Save(*texture));
}

TEST_P(Resources, TexturesFromMemoryKeepTheirTexelsAndNeedADevice) {
    const auto cube = PatternTexture(4, EBitmapType::Cube);
    cube->EnvMapType(EEnvMapType::Cube);
    const auto loadedCube = mTrip.Of(*cube);
    ASSERT_TRUE(loadedCube);
    EXPECT_EQ(loadedCube->EnvMapType(), EEnvMapType::Cube);
    EXPECT_EQ(MaxDifference(*loadedCube->Read(1, 5), *cube->Read(1, 5)), 0);

    const auto levels = Make<LODTexture>(&Device());
    levels->SubTexture(0, PatternTexture(2));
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

    sampler->Name("LinearWrap"_id);
    EXPECT_EQ(mTrip.Of(*sampler)->Desc().addressU, ETextureAddress::Wrap);

    RoundTrip withoutDevice(GetParam());
    ASSERT_TRUE(withoutDevice.Save(*instance));
    EXPECT_FALSE(withoutDevice.Load<TextureInstance>());
}

TEST_P(Resources, SymbolsFindTheirChartsAgain) {
    const auto catalog = PatternTexture(16);
    catalog->Atlas(Make<UniformAtlas>(catalog.Get(), vec2i(5, 5), 1));
    for (const UString* name : std::initializer_list<const UString*>{"a"_id, nullptr, "c"_id})
        catalog->Atlas()->AddChart(name, {}, 42);
    const auto set = Make<ASymbolSet>();
    set->AddSymbol({2, {1, 2, 3}, {0.5f, 0.5f, 0.5f, 1}});
    set->Catalog(catalog.Get());

    const auto loaded = mTrip.Of(*set);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(std::ranges::equal(loaded->Symbols(), set->Symbols()));
    EXPECT_EQ(loaded->VertexCount(), 4);
    EXPECT_TRUE(
        std::ranges::equal(loaded->Catalog()->Atlas()->Charts(), catalog->Atlas()->Charts(), [](auto a, auto b) {
            return a.name == b.name && a.origin == b.origin && a.userId == b.userId;
        }));
}

TEST_P(Resources, LineStylesCarryTheirPatternFile) {
    const KString path = mFolder.Write("ScaleX/dash.lin", R"(
        <SymbolDefinition name="Dash">
          <AlongLine repeat="4"><Polyline points="0,0 2,0"/></AlongLine>
        </SymbolDefinition>)");
    const auto style = LineStyleCache::Current()->Acquire(path.c_str(), 2, 3, ESymbolWrapMode::Bend, false, true);
    ASSERT_TRUE(style && mTrip.Save(*style));
    std::remove(ToUTF8(path).c_str());

    const auto loaded = mTrip.Load<LineStyle>();
    ASSERT_TRUE(loaded && loaded->SymbolRes());
    EXPECT_TRUE(loaded->ScaleX() == 2 && loaded->ScaleY() == 3 && loaded->IsScreenSpace());
    EXPECT_FALSE(mTrip.Save(*style));

    const auto stroke = Make<LineStroke>();
    stroke->LineColor(0x80ff0000);
    stroke->LineWeight(0.7);
    const auto loadedStroke = mTrip.Of(*stroke);
    EXPECT_TRUE(loadedStroke->LineColor() == 0x80ff0000 && loadedStroke->LineWeight() == 0.7);
}

/// The files that loads have unpacked so far.
std::ptrdiff_t TemporaryFileCount() {
    const std::filesystem::path folder =
        std::filesystem::path(ToUTF8(Sys::FileHandler().TemporaryPath())).parent_path();
    return std::distance(std::filesystem::directory_iterator(folder), {});
}

TEST_P(Resources, LoadingAFileAgainUnpacksNothingNewAndFindsTheStyleThatAnEarlierLoadMade) {
    const KString pattern = mFolder.Write("dash.lin", R"(
        <SymbolDefinition name="Dash"><AlongLine repeat="4"><Polyline points="0,0 2,0"/></AlongLine></SymbolDefinition>)");
    const auto style = LineStyleCache::Current()->Acquire(pattern.c_str(), 2, 3, ESymbolWrapMode::Bend, false, true);
    ASSERT_TRUE(mTrip.Save(*style));
    const auto first = mTrip.Load<LineStyle>();
    ASSERT_TRUE(first);
    const auto files = TemporaryFileCount();
    {
        const LiveObjects<> live;
        for (int again = 0; again < 3; ++again)
            EXPECT_EQ(mTrip.Load<LineStyle>(), first) << again;
    }

    const KString image = mFolder.Path("wood.png");
    ASSERT_TRUE(Sys::ImageHandler().SavePNG(PatternImage(8, 4), image));
    AutoPtr<ASimpleTexture> texture;
    Device().Textures().Acquire(texture, Intern(image));
    ASSERT_TRUE(mTrip.Save(*texture));
    for (int load = 0; load < 3; ++load)
        EXPECT_TRUE(mTrip.Load<ASimpleTexture>()) << load;
    EXPECT_EQ(TemporaryFileCount(), files + 1);
}

TEST_P(Resources, ANodeKeepsItsBillboardAndItsLights) {
    const auto billboard = Make<Billboard>();
    billboard->RotationAxis = {0, 0, 2};
    billboard->FixedScaleFactors = {3, 4};

    const auto map = Device().Targets().AcquireTarget(32, 16, EFormat::B8G8R8A8);
    map->Flags(map->Flags() | ERasterFlags::NoMipMaps);
    const auto shadower = Make<ShadowMapShadower>();
    shadower->ShadowMap(Make<TextureInstance>(map).Get());
    const auto light = Make<LightInstance>(ELightType::Point, true);
    light->EditDescription().mRange.mValue = 12;
    light->Shadower(shadower.Get());
    const auto scheme = Make<GraphicScheme>();
    scheme->AddInstance(Make<EnvironmentInstance>().Get());
    scheme->AddInstance(light.Get());

    const auto node = NodeOf(QuadMesh());
    node->AttachedBillboard(billboard.Get());
    node->LocalGraphicScheme(scheme.Get());
    const auto loaded = mTrip.Of(*node);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->AttachedBillboard()->RotationAxis, vec3f(0, 0, 1));
    EXPECT_EQ(loaded->AttachedBillboard()->FixedScaleFactors, vec2f(3, 4));

    const auto* second = InterfaceCast<LightInstance>(loaded->LocalGraphicScheme()->Instances()[1].Get());
    ASSERT_TRUE(second && second->IsPhysicalLight());
    EXPECT_EQ(second->Description().mRange.Get(), 12);
    EXPECT_EQ(second->Description().mShadowMapParameter->Type(), EParameterType::TextureCube);
    const IBaseRaster& target = *InterfaceCast<ShadowMapShadower>(second->Shadower())->ShadowMap()->TheTexture();
    EXPECT_TRUE(target.Dimension() == map->Dimension() && target.Flags() == map->Flags());

    billboard->RotationAxis = {};
    EXPECT_EQ(mTrip.Of(*billboard)->RotationAxis, vec3f(0, 1, 0));
}

INSTANTIATE_TEST_SUITE_P(Roads, Resources, BothRoads(), testing::PrintToStringParamName());

} // namespace
