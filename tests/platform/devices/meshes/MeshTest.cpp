/*
 * Pins how meshes answer for their box, channels, levels and primitives when the buffers below
 * them change or are shared. Simple meshes come first, on one thread and then with several threads
 * reading while one edits or while others add channels to the same vertices. The composite kinds
 * follow: levels of detail, split parts and instances, each compared with the simple mesh it is
 * built from. The last test follows one symbol's quad from the atlas chart into the four vertices
 * that the builder writes.
 */
#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/buffers/FormatCache.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferSet.h>
#include <qel/platform/devices/meshes/ASymbolSet.h>
#include <qel/platform/devices/meshes/CoherentSplitMesh.h>
#include <qel/platform/devices/meshes/InstancedMesh.h>
#include <qel/platform/devices/meshes/LODMesh.h>
#include <qel/platform/devices/textures/AAtlas.h>
#include <support/Meshes.h>
#include <support/RunOnThreads.h>

#include <gtest/gtest.h>

namespace QEL::Devices {
namespace {

using namespace Testing;
using Usage = EVertexFieldUsage;

TEST(SimpleMesh, TheBoxFollowsThePositionsUnlessOneIsGiven) {
    const auto mesh = BoxMesh({1, 2, 3}, {4, 5, 6});
    EXPECT_EQ(mesh->ModelBox(), SBox3({1, 2, 3}, {4, 5, 6}));

    // The minimum stays at x = 1 because other vertices of the box still have it; only the maximum
    // follows vertex 0 out to 9. The box therefore has to be worked out again after an edit made
    // through a writer, without any call on the mesh.
    ChannelWriter<vec3f>(mesh->VertexBuffer(), Usage::Position).Set(0, {9, 2, 3});
    EXPECT_EQ(mesh->ModelBox(), SBox3({1, 2, 3}, {9, 5, 6}));
    mesh->VertexBuffer(BoxMesh({-1, -2, -3}, {0, 0, 0})->VertexBuffer());
    EXPECT_EQ(mesh->ModelBox(), SBox3({-1, -2, -3}, {0, 0, 0}));

    // From here the box no longer comes from the vertices, which still span (-1, -2, -3) to (0, 0,
    // 0); the clone has to carry the given one along.
    mesh->ModelBox({{0, 0, 0}, {1, 1, 1}});
    EXPECT_EQ(mesh->Clone()->ModelBox(), SBox3({0, 0, 0}, {1, 1, 1}));
    EXPECT_TRUE(SimpleMesh().ModelBox().IsEmpty());
}

TEST(SimpleMesh, ThreadsReadTheBoxOfOneVersionWhileTheVerticesAreEdited) {
    const auto mesh = BoxMesh({0, 0, 0}, {1, 1, 1});
    const SBox3 small({0, 0, 0}, {1, 1, 1}), large({0, 0, 0}, {2, 1, 1});
    RunOnThreads(4, [&](int thread) {
        for (int round = 0; round < 200; ++round) {
            if (thread == 0) {
                // Even rounds write 2 and odd rounds 1. The last round is 199, so the final box
                // checked after the join ends at x = 1.
                ChannelWriter<vec3f>(mesh->VertexBuffer(), Usage::Position).Set(1, {round % 2 ? 1.0f : 2.0f, 0, 0});
                continue;
            }
            const SBox3 box = mesh->ModelBox();
            EXPECT_TRUE(box == small || box == large);
        }
    });
    EXPECT_EQ(mesh->ModelBox(), SBox3({0, 0, 0}, {1, 1, 1}));
}

TEST(SimpleMesh, ThreadsMayAddChannelsToSharedVerticesWhileOthersRead) {
    const auto sphere = SphereMesh();
    const auto set = Make<VertexBufferSet>();
    set->AddStream(*sphere->VertexBuffer());
    // Each call makes a new mesh on the one shared set, so the threads meet in the buffers and not
    // in the mesh object.
    const auto onSet = [&] { return Make<SimpleMesh>(sphere->PrimitiveType(), set, sphere->IndexBuffer()); };

    RunOnThreads(8, [&](int thread) {
        const auto wanted = thread % 2 ? EVertexFormat::StandardPrimitive : EVertexFormat::Color;
        for (const auto& mesh : {sphere, onSet()}) {
            EXPECT_FALSE(mesh->ModelBox().IsEmpty());
            mesh->ComputeMissingChannels(*AcquireFormat(wanted));
            EXPECT_TRUE(HasChannels(mesh->VertexFormat()->Channels(), wanted));
            EXPECT_NEAR(Length(CornersOf(*mesh).back()), 1, 1e-5);
        }
    });
    // Eight threads ask for only two formats, so the count must stop at 3 however their requests
    // interleave.
    EXPECT_EQ(sphere->VertexBuffer()->StreamCount(), 3);
    EXPECT_EQ(set->StreamCount(), 3);
}

TEST(LODMesh, ALevelServesAllDetailUpToItsValue) {
    const auto full = SphereMesh();
    const auto reduced = MeshOf(EPrimitiveType::TriangleList, {{0, 0, 0}, {5, 0, 0}, {0, 1, 0}});
    const auto mesh = Make<LODMesh>();
    mesh->AddMesh(4, full);
    mesh->AddMesh(15, full);
    mesh->AddMesh(5, full);
    // A second mesh for level 4 replaces the first, which leaves four levels: 0 with no mesh, 4
    // reduced, 5 and 15 full.
    mesh->AddMesh(4, reduced);
    mesh->AddMesh(0, nullptr);

    // Detail 3 is served by level 4, detail 5 by level 5, and 16, which lies above the last level,
    // still by level 15.
    for (int lod = 0; lod <= 16; ++lod)
        EXPECT_EQ(SimpleMeshOf(mesh.Get(), lod), lod == 0 ? nullptr : lod <= 4 ? reduced.Get() : full.Get()) << lod;
    EXPECT_EQ(SimpleMeshOf(mesh.Get()), full.Get());
    EXPECT_EQ(mesh->PrimitiveCount(), full->PrimitiveCount());
    EXPECT_EQ(mesh->ModelBox().mMax.x, 5);

    // An item is validated once, whatever its level at that moment.
    mesh->ComputeMissingChannels(*full->VertexFormat());
    EXPECT_TRUE(reduced->VertexFormat()->HasField(Usage::Normal));

    const auto copy = mesh->Clone();
    // Removing by mesh takes out both levels that hold it, 5 and 15, so a request for 15 falls
    // back to the reduced one. The source keeps its four levels.
    copy->RemoveMesh(full.Get());
    EXPECT_EQ(copy->Mesh(15), reduced.Get());
    EXPECT_EQ(mesh->Levels().size(), 4u);
}

TEST(CoherentSplitMesh, PartsHoldTheSamePrimitivesInOrderWithinTheLimit) {
    constexpr int kLimit = 20;
    const auto sphere = SphereMesh();
    const AutoPtr<AIndexBuffer> indexBuffers[] = {sphere->IndexBuffer(), nullptr};

    using enum EPrimitiveType;
    for (const auto type : {PointList, LineList, LineStrip, TriangleList, TriangleStrip}) {
        for (const auto& indices : indexBuffers) {
            const SimpleMesh whole(type, sphere->VertexBuffer(), indices);
            const CoherentSplitMesh split(type, *whole.VertexBuffer(), indices.Get(), kLimit);

            std::vector<vec3f> corners;
            for (int part = 0; part < split.MeshCount(); ++part) {
                EXPECT_LE(split.Mesh(part).VertexCount(), kLimit);
                std::ranges::copy(CornersOf(split.Mesh(part)), std::back_inserter(corners));
            }
            EXPECT_EQ(corners, CornersOf(whole));
            EXPECT_EQ(split.PrimitiveCount(), whole.PrimitiveCount());
            EXPECT_EQ(split.VertexFormat(), whole.VertexFormat());
        }
    }
}

TEST(InstancedMesh, ChannelsOfTheInstancesAreNotDerived) {
    const auto box = BoxMesh();
    VertexBufferBuilder records(EVertexFormat::TexCoord1);
    records.AddVertices(3, std::array<vec2f, 3>().data());
    InstancedMesh mesh(box->PrimitiveType(), box->VertexBuffer(), box->IndexBuffer(), records.ToVertexBuffer());

    mesh.ComputeMissingChannels(*AcquireFormat(EVertexFormat::TexCoord1 | EVertexFormat::Color));
    EXPECT_EQ(mesh.VertexFormat()->Channels(), EVertexFormat::PositionNormalTexCoord | EVertexFormat::Color);
    // The box has 12 triangles and there are three instance records, hence 36.
    EXPECT_EQ(mesh.PrimitiveCount(), 36);
    EXPECT_EQ(SimpleMeshOf(&mesh), nullptr);
}

TEST(ASymbolSet, CornersCarryTheirOffsetAndTheirPlaceInTheAtlas) {
    NonUniformAtlas atlas;
    atlas.Size({256, 128});
    atlas.GuardBand(0);
    atlas.AddChart("first"_id, {64, 32});
    atlas.AddChart("second"_id, {32, 16});

    VertexBufferBuilder builder(ASymbolSet::QuadChannels(&atlas));
    ASymbolSet::AddQuad(builder, {.mID = 1, .mPosition = {1, 2, 3}}, &atlas);
    const auto quad = builder.ToVertexBuffer();

    const vec2f offsets[] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, -0.5f}};
    // The second chart starts right of the first one, at 64 / 256 = 0.25, and is 32 / 256 wide and
    // 16 / 128 high. The first corner pairs the offset's highest y with v = 0, so v runs downward
    // while the offset runs upward.
    const vec2f places[] = {{0.25f, 0}, {0.375f, 0}, {0.375f, 0.125f}, {0.25f, 0.125f}};
    for (int corner = 0; corner < 4; ++corner) {
        EXPECT_EQ(PositionReader(quad.Get())[corner], vec3f(1, 2, 3));
        EXPECT_EQ(ChannelReader<vec2f>(quad.Get(), TexCoordUsage(0))[corner], offsets[corner]);
        EXPECT_EQ(ChannelReader<vec2f>(quad.Get(), TexCoordUsage(1))[corner], places[corner]);
    }
}

} // namespace
} // namespace QEL::Devices
