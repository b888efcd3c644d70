/*
 * Checks what the vertex and index builders write by building buffers and reading them back
 * through views, raw bytes or the index list. A builder keeps its contents after building, so it
 * can build again or grow further, and Clear() starts it over. Calls that are refused must leave
 * the builder as it was.
 */
#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <support/Meshes.h>

#include <gmock/gmock.h>

namespace QEL::Devices {
namespace {

using namespace Testing;
using testing::ElementsAre;
using Usage = EVertexFieldUsage;

TEST(VertexBufferBuilder, DropsChannelsItLacksAndZeroesThoseNotGiven) {
    VertexBufferBuilder builder(EVertexFormat::PositionTexCoord | EVertexFormat::TexCoord1);
    builder.AddPosition(9, 9, 9);
    // These values must not come back: the first vertex after Clear() gets nothing for set 1 and
    // has to hold 0, 0 there, not 9, 9.
    builder.TexCoord2D(1, {9, 9});
    builder.Clear();

    builder.AddPosition(1, 2, 3);
    builder.Normal({7, 7, 7});
    builder.TexCoord2D(0, {4, 5});
    const vec3f position(6, 7, 8);
    const vec2f second(9, 10);
    // The last span fills set 1, while set 0 gets nothing and reads as zero. A vertex is 3 + 2 + 2
    // = 7 floats, so the two make the 14 compared below.
    builder.AddVertices({&position, 1}, {}, {&second, 1});

    const auto bytes = builder.ToVertexBuffer()->Snapshot();
    std::vector<float> floats(bytes->Bytes().size() / sizeof(float));
    std::memcpy(floats.data(), bytes->Bytes().data(), bytes->Bytes().size());
    EXPECT_THAT(floats, ElementsAre(1, 2, 3, 4, 5, 0, 0, 6, 7, 8, 0, 0, 9, 10));
    EXPECT_EQ(builder.Position(1), position);
}

TEST(VertexBufferBuilder, BakedNormalsStayOnTheTransformedSurface) {
    const vec3f radii(-3, 1, 0.5f);
    const vec3f center(5, 6, 7);
    // Scaling applies first and moving second, which is why the check below takes off the centre
    // before it divides by the radii.
    const mat4f matrix = mat4f::Scaling(radii) * mat4f::Translation(center);
    const auto sphere = SphereMesh();

    for (const auto channels : {EVertexFormat::PositionNormalTexCoord, EVertexFormat::PositionNormal}) {
        VertexBufferBuilder builder(channels);
        builder.AddPosition(1, 2, 3);
        // The result is the index of the first vertex copied. The matrix may touch only the copied
        // vertices, so vertex 0 stays at (1, 2, 3).
        EXPECT_EQ(builder.AddVertexBuffer(*sphere->VertexBuffer(), &matrix), 1);

        const auto buffer = builder.ToVertexBuffer();
        const PositionReader positions(buffer.Get());
        const ChannelReader<vec3f> normals(buffer.Get(), Usage::Normal);
        ASSERT_EQ(positions.Size(), sphere->VertexCount() + 1);
        EXPECT_EQ(positions[0], vec3f(1, 2, 3));
        for (int vertex = 1; vertex < positions.Size(); ++vertex) {
            const vec3f onUnitSphere = (positions[vertex] - center) / radii;
            EXPECT_NEAR(Length(onUnitSphere), 1, 1e-5);
            // On the unit sphere the normal equals the position, and normals take the inverse of
            // the scaling, hence the second division by the radii. The negative x radius mirrors
            // the shape, yet the normals must still point outwards.
            EXPECT_TRUE(IsNear(normals[vertex], Normalized(onUnitSphere / radii), 1e-4f));
        }
    }
}

TEST(VertexBufferBuilder, CopiesRangesAcrossFormatsAndRefusesOthers) {
    VertexBufferBuilder source(EVertexFormat::Position | EVertexFormat::PackedColor);
    for (const float x : {0.0f, 0.2f, 1.0f}) {
        source.AddPosition(x, 0, 0);
        source.Color({x, 0, 1, 1});
    }
    const auto from = source.ToVertexBuffer();

    VertexBufferBuilder builder(EVertexFormat::PositionNormal | EVertexFormat::Color);
    // The source has vertices 0 to 2, so two vertices from 2 on run one past the end. The 0
    // returned by the valid call shows that neither refusal added anything.
    EXPECT_LT(builder.AddVertexRange(*from, 2, 2), 0);
    EXPECT_LT(builder.AddVertexRange(*from, -1, 2), 0);
    EXPECT_EQ(builder.AddVertexRange(*from, 1, 2), 0);

    const auto to = builder.ToVertexBuffer();
    EXPECT_EQ(to->VertexCount(), 2);
    // The exact comparison works because 0.2 is 51/255, which a packed colour component holds
    // without loss.
    EXPECT_EQ(ChannelReader<vec4f>(to.Get(), Usage::Color)[0], vec4f(0.2f, 0, 1, 1));
    EXPECT_EQ(ChannelReader<vec3f>(to.Get(), Usage::Normal)[1], vec3f());
    EXPECT_EQ(PositionReader(to.Get())[1], vec3f(1, 0, 0));
}

TEST(IndexBufferBuilder, NeverTruncatesAnIndex) {
    IndexBufferBuilder builder;
    builder.AddLine(7, 65535);
    EXPECT_TRUE(builder.ToIndexBuffer()->Is16Bit());
    EXPECT_EQ(IndexReader(builder.ToIndexBuffer().Get())[1], 65535u);
    EXPECT_FALSE(builder.ToIndexBuffer(EIndexWidth::Bits32)->Is16Bit());

    // In 16 bits 65536 would turn into 0, so the builder goes wider even though 16 bits are asked
    // for below.
    builder.AddIndex(65536);
    const auto wide = builder.ToIndexBuffer(EIndexWidth::Bits16);
    EXPECT_EQ(wide->IndexCount(), 3);
    EXPECT_EQ(IndexReader(wide.Get())[2], 65536u);
}

TEST(IndexBufferBuilder, RebasesAndTurnsStripsIntoLists) {
    IndexBufferBuilder builder;
    builder.AddUnindexed(4, 10, EPrimitiveType::TriangleStrip);
    // The 4 counts triangles, not vertices: they span vertices 10 to 15, and every second one is
    // written backwards to keep the winding.
    EXPECT_THAT(builder.Indices(), ElementsAre(10, 11, 12, 13, 12, 11, 12, 13, 14, 15, 14, 13));

    builder.Clear();
    builder.AddIndices(std::array<std::uint32_t, 4>{5, 7, 6, 8});
    const auto source = builder.ToIndexBuffer();
    const auto appended = [&](EPrimitiveType type) {
        builder.Clear();
        builder.AddIndices(*source, 100, type);
        return builder.Indices();
    };
    EXPECT_THAT(appended(EPrimitiveType::LineStrip), ElementsAre(105, 107, 107, 106, 106, 108));
    EXPECT_THAT(appended(EPrimitiveType::TriangleStrip), ElementsAre(105, 107, 106, 108, 106, 107));
    // Four indices hold one whole triangle; the one left over is dropped.
    EXPECT_THAT(appended(EPrimitiveType::TriangleList), ElementsAre(105, 107, 106));
    EXPECT_THAT(appended(EPrimitiveType(0x1002)), ElementsAre(105, 107, 106, 108));

    builder.Clear();
    EXPECT_FALSE(builder.AddIndexRange(*source, 3, 2));
    // Takes 7 and 6 from the source and adds -5. The range refused above would have needed a fifth
    // index, and it left nothing behind.
    EXPECT_TRUE(builder.AddIndexRange(*source, 1, 2, -5));
    EXPECT_THAT(builder.Indices(), ElementsAre(2, 1));
}

} // namespace
} // namespace QEL::Devices
