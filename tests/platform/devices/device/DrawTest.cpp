/*
 * Draws small pictures through the virtual device and reads pixels, counters and error reports
 * back. Many tests share one program and a quad that fills the top left quarter of the target,
 * moved by a matrix or a stream of shifts, so that where it lands tells which values a draw took.
 * Others draw thousands of cells of one pixel, each writing its own number into a float target, so
 * that a lost or mixed-up draw shows as a wrong value. The later tests cover running out of
 * memory, refused draws, compiling ahead, frames, and devices that come and go.
 */
#include <qel/platform/devices/device/ADeviceQuery.h>
#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/devices/system/Statistics.h>
#include <qel/platform/devices/system/Sys.h>

#include <support/AllocationFaults.h>
#include <support/DeviceTest.h>
#include <support/DrawnCells.h>
#include <support/LiveObjects.h>
#include <support/Pictures.h>
#include <support/ProcessResources.h>
#include <support/RawDrawing.h>
#include <support/RunOnThreads.h>

#include <deque>
#include <numeric>

namespace QEL::Devices {
namespace {

using namespace Testing;
using testing::ElementsAre;
using testing::HasSubstr;

/// Positions plus a per-vertex or per-instance shift, through a matrix, in the vertex colour. May clip at x = 0.
const auto kMeshProgram = std::make_shared<const ShaderProgram>(ProgramDesc{
    .vertex = R"(#version 450 core
        layout(location = 0) in vec4 position;
        layout(location = 2) in vec4 vertexColor;
        layout(location = 9) in vec2 shift;
        uniform mat4 transform;
        uniform bool clips;
        out vec4 color;
        void main() {
            gl_Position = (position + vec4(shift, 0, 0)) * transform;
            gl_ClipDistance[0] = clips ? gl_Position.x : 1;
            color = vertexColor;
        })",
    .fragment = "#version 450 core\nin vec4 color; out vec4 result; void main() { result = color; }",
    .uniforms = {{"absent"}, {"transform", EUniformType::Matrix4}, {"clips", EUniformType::Bool}},
});

// Describes a stream of one float attribute, packed without gaps: two floats make records of 8
// bytes. A step of 0 advances by vertex, a step of 1 by instance. The layout is interned, so
// callers pass the pointer on and free nothing.
const StreamLayout* LayoutOf(EVertexAttribute location, std::uint8_t floats, std::uint32_t instanceStep = 0) {
    const StreamAttribute attribute{location, EComponentType::Float, floats};
    return StreamLayout::Intern({&attribute, 1}, floats * sizeof(float), instanceStep);
}

/// The top left quarter of clip space, with indices.
struct Quad {
    // The offset stands in the last row, as the shader multiplies a row vector by the matrix.
    // Uniforms go by their place in the description: 1 is the transform and 2 the clip switch,
    // while 0 names one that the shader does not have. The positions are appended behind the
    // caller's streams, which is why the list is taken by value. The number of clip distances, 0
    // or 1, also serves as the switch.
    bool Draw(AVirtualDevice& device, vec2f offset = {}, std::vector<VertexStream> streams = {},
              std::uint32_t instances = 1, int clipDistances = 0) const {
        const std::array<float, 16> transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, offset.x, offset.y, 0, 1};
        device.SetProgram(kMeshProgram, clipDistances);
        device.SetUniform(1, &transform, sizeof transform);
        device.SetUniform(2, &clipDistances, sizeof clipDistances);
        streams.push_back({&positions, LayoutOf(EVertexAttribute::Position, 2)});
        return device.Draw({.streams = streams, .indices = &indices, .count = 6, .instanceCount = instances});
    }

    // Vertices 0 and 1 are the left edge, 2 and 3 the right. On a target of 16 x 16 the quad
    // covers pixels 0 to 7 both ways, so an offset of 1 moves it by 8 pixels.
    BufferStorage positions{BytesOf<vec2f>({{-1, 0}, {-1, 1}, {0, 0}, {0, 1}})};
    BufferStorage indices{BytesOf<std::uint16_t>({0, 1, 2, 2, 1, 3})};
};

std::vector<std::byte> FourTimes(const vec4f& color) {
    return BytesOf(std::vector(4, color));
}

class Drawing : public DeviceTest {
protected:
    Drawing() : DeviceTest(16, 16) {}

    Quad mQuad;
};

TEST_F(Drawing, MatricesAreForRowVectorsAndMissingColoursAreWhite) {
    Sys::Stats().ResetCounts();
    // Moved by (0.5, -1), the quad spans columns 4 to 11 and rows 8 to 15, and the clip plane at x
    // = 0 removes the columns before 8. The pixels read lie just inside its corner and just beyond
    // its upper, right and clipped edges. No stream gives colours, so they read as white.
    EXPECT_TRUE(mQuad.Draw(Device(), {0.5f, -1}, {}, 1, 1));

    EXPECT_THAT(Pixel(11, 8), IsColor(kWhite));
    EXPECT_THAT(Pixel(11, 7), IsColor(kBlack));
    EXPECT_THAT(Pixel(12, 8), IsColor(kBlack));
    EXPECT_THAT(Pixel(7, 8), IsColor(kBlack)) << "left of the clip plane";
    EXPECT_EQ(Sys::Stats().DrawCount(), 1u);
    EXPECT_EQ(Sys::Stats().PrimitiveCount(), 2u);
}

TEST_F(Drawing, TheCurrentProgramAndItsValuesAreTheLastSetAndANewProgramStartsAtZero) {
    EXPECT_EQ(Device().CurrentProgram(), nullptr);
    EXPECT_TRUE(Device().CurrentUniforms().empty());
    ASSERT_TRUE(mQuad.Draw(Device(), {0.5f, -1}, {}, 1, 1));
    EXPECT_EQ(Device().CurrentProgram(), kMeshProgram);

    // Starts as zeros, so that the absent uniform and any padding must be zero in the device's
    // block too. A bool takes the four bytes of an integer.
    std::vector<std::byte> expected(kMeshProgram->UniformBlockSize());
    const std::array<float, 16> transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, -1, 0, 1};
    const std::int32_t clips = 1;
    std::memcpy(expected.data() + kMeshProgram->UniformOffset(1), &transform, sizeof transform);
    std::memcpy(expected.data() + kMeshProgram->UniformOffset(2), &clips, sizeof clips);
    EXPECT_TRUE(std::ranges::equal(Device().CurrentUniforms(), expected));

    // Built from the same description, yet another program: the device goes by the object, and
    // must not carry the values of its twin over.
    const auto other = std::make_shared<const ShaderProgram>(kMeshProgram->Desc());
    Device().SetProgram(other);
    EXPECT_EQ(Device().CurrentProgram(), other);
    EXPECT_TRUE(std::ranges::all_of(Device().CurrentUniforms(), [](std::byte b) { return b == std::byte{}; }));
}

TEST_F(Drawing, PackedColourComponentsReadAsFloatsNormalisedOnlyWhereAsked) {
    /// Four records of (one, 0, one, one) in the component type.
    const auto stream = [](EComponentType type, auto one) {
        using Component = decltype(one);
        std::vector<Component> components;
        for (int vertex = 0; vertex < 4; ++vertex)
            components.insert(components.end(), {one, Component(0), one, one});
        return std::pair(type, BytesOf(components));
    };
    using enum EComponentType;
    // Normalised types and half floats carry 0.2; the others carry a whole 1.
    const std::pair<EComponentType, std::vector<std::byte>> cases[] = {
        stream(Half, std::uint16_t(0x3266)),
        stream(UInt8, std::uint8_t(1)),
        stream(UInt8Normalized, std::uint8_t(51)),
        stream(Int16, std::int16_t(1)),
        stream(Int16Normalized, std::int16_t(6554)),
        stream(UInt16, std::uint16_t(1)),
        stream(UInt16Normalized, std::uint16_t(13107)),
        stream(Int32, std::int32_t(1)),
        stream(UInt32, std::uint32_t(1)),
    };
    for (const auto& [type, bytes] : cases) {
        SCOPED_TRACE(int(type));
        const BufferStorage colors(bytes);
        const StreamAttribute attribute{EVertexAttribute::Color, type, 4};
        // The bytes hold four records, so a quarter of them is the stride: 4 bytes for the 8-bit
        // types, 8 for the 16-bit ones and 16 for the 32-bit ones.
        const StreamLayout* layout = StreamLayout::Intern({&attribute, 1}, std::uint32_t(bytes.size() / 4));
        Clear(kBlack);
        ASSERT_TRUE(mQuad.Draw(Device(), {}, {{&colors, layout}}));
        const bool isFraction =
            type == Half || type == UInt8Normalized || type == Int16Normalized || type == UInt16Normalized;
        const float one = isFraction ? 0.2f : 1.0f;
        EXPECT_THAT(Pixel(2, 2), IsColor(vec4f(one, 0, one, one), 0.01f));
    }
}

TEST_F(Drawing, AdjacencyTopologiesDrawTheirMainPrimitivesAndCountThem) {
    const std::array<float, 16> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const VertexStream positions{&mQuad.positions, LayoutOf(EVertexAttribute::Position, 2)};
    // Draws the quad's vertices in the given order and returns the picture with the primitives
    // counted. The counts are reset first, so that each call reports its own draw alone.
    const auto draw = [&](ETopology topology, const std::vector<std::uint16_t>& order) {
        const BufferStorage indices(BytesOf(order));
        Device().SetProgram(kMeshProgram, 0);
        Device().SetUniform(1, &identity, sizeof identity);
        Sys::Stats().ResetCounts();
        Clear(kBlack);
        EXPECT_TRUE(Device().Draw({.topology = topology,
                                   .streams = {&positions, 1},
                                   .indices = &indices,
                                   .count = std::uint32_t(order.size())}));
        return std::pair(Picture(), Sys::Stats().PrimitiveCount());
    };

    // The quad's two triangles, with every other vertex as the neighbour that only a geometry shader sees.
    const auto [plain, plainCount] = draw(ETopology::Triangles, {0, 1, 2, 2, 1, 3});
    // Six indices make a triangle here, of which the first, third and fifth are its corners: 0, 1,
    // 2 and then 2, 1, 3, the same two triangles as in the plain order.
    const auto [adjacent, adjacentCount] = draw(ETopology::TrianglesAdjacency, {0, 3, 1, 3, 2, 0, 2, 0, 1, 0, 3, 2});
    EXPECT_EQ(plainCount, 2u);
    EXPECT_EQ(adjacentCount, 2u);
    EXPECT_EQ(CountDifferences(plain, adjacent), 0);
    EXPECT_THAT(Pixel(2, 2), IsColor(kWhite));

    // From eight indices: lines take four each, which makes 2; a line strip has three fewer
    // segments than indices, 5; a triangle strip has half as many triangles as indices, less two,
    // 2.
    const std::pair<ETopology, std::uint64_t> counts[] = {
        {ETopology::LinesAdjacency, 2}, {ETopology::LineStripAdjacency, 5}, {ETopology::TriangleStripAdjacency, 2}};
    for (const auto& [topology, primitives] : counts)
        EXPECT_EQ(draw(topology, {0, 1, 2, 3, 3, 2, 1, 0}).second, primitives) << int(topology);
}

// Changes what a draw reads right after the draw was issued: the colours are edited between two
// draws and freed after the second, and the one texel is rewritten for the second viewport. Each
// quarter of the picture must still show the contents at its own call, red and green above, blue
// and white below.
TEST_F(Drawing, ARecordedDrawSeesTheContentsOfItsOwnMoment) {
    auto colors = std::make_unique<BufferStorage>(FourTimes(kRed));
    const VertexStream stream{colors.get(), LayoutOf(EVertexAttribute::Color, 4)};
    mQuad.Draw(Device(), {0, 0}, {stream});
    std::ranges::copy(FourTimes(kGreen), colors->BeginEdit().begin());
    colors->EndEdit();
    mQuad.Draw(Device(), {1, 0}, {stream});
    colors.reset();

    TextureStorage texture({});
    for (const auto& [left, color] : {std::pair(0.0f, kBlue), {8.0f, kWhite}}) {
        WritePixel(*texture.BeginEdit(0, 0), 0, 0, 0, color);
        texture.EndEdit(0, 0);
        Device().Viewport({left, 8, left + 8, 16});
        DrawTexture(Device(), texture);
    }

    EXPECT_THAT(Pixel(0, 0), IsColor(kRed));
    EXPECT_THAT(Pixel(8, 0), IsColor(kGreen));
    EXPECT_THAT(Pixel(0, 8), IsColor(kBlue));
    EXPECT_THAT(Pixel(8, 8), IsColor(kWhite));
}

// Draws the quad once for each shift, and then all three as instances of one draw with the shifts
// in a stream. The pictures must agree byte for byte, also where a shift pushes the quad partly
// over the right edge, as 1.5 does.
TEST_F(Drawing, InstancedEqualsPlain) {
    const std::vector<vec2f> shifts = {{0.25f, -0.125f}, {1.5f, 0}, {1, -1.25f}};
    for (const vec2f& shift : shifts)
        mQuad.Draw(Device(), shift);
    const PixelImage plain = Picture();

    Clear();
    const BufferStorage instances(BytesOf(shifts));
    mQuad.Draw(Device(), {}, {{&instances, LayoutOf(TexCoordAttribute(1), 2, 1)}}, 3);
    EXPECT_EQ(Picture().bytes, plain.bytes);

    // The instance stream is gone from the next draw.
    Clear();
    // With the stream gone the shift must read as zero again, which puts the quad back over pixel
    // (0, 0).
    mQuad.Draw(Device());
    EXPECT_THAT(Pixel(0, 0), IsColor(kWhite));
}

TEST_F(Drawing, TexturesOfOtherShapesAndFormatsSampleAsDeclared) {
    TextureStorage coverage({.format = EFormat::A8, .width = 3, .height = 2});
    // Sets the last texel of the second row, which lies at the lower right of the picture. A
    // coverage format gives alpha alone, so its colour channels read as zero, and so they do for
    // the white border below.
    coverage.BeginEdit(0, 0)->Row(1)[2] = std::byte{255};
    coverage.EndEdit(0, 0);
    DrawTexture(Device(), coverage);
    EXPECT_THAT(Pixel(15, 15), IsColor({0, 0, 0, 1}));
    EXPECT_THAT(Pixel(15, 0), IsColor({0, 0, 0, 0}));
    // Outside, coverage reads the border colour's alpha.
    Device().SetTexture(
        0, &coverage,
        {.filter = ETextureFilter::Point, .addressU = ETextureAddress::Border, .borderColor = {1, 1, 1, 0.5f}});
    DrawRectangle(Device(), RectangleProgram("uniform sampler2D image; out vec4 result;",
                                             "result = texture(image, vec2(-uv.x, uv.y));"));
    EXPECT_THAT(Pixel(15, 15), IsColor({0, 0, 0, 0.5f}));

    // Asking for 0 levels with generation gives the whole chain, here 2 x 2 x 2 and 1 x 1 x 1. The
    // upper half of the picture reads the first level in the far slice and finds the white texel;
    // the lower half reads the second, the mean of one white texel and seven empty ones, an eighth
    // of white.
    TextureStorage volume(
        {.type = EBitmapType::Volume, .width = 2, .height = 2, .depth = 2, .levels = 0, .generateLevels = true});
    WritePixel(*volume.BeginEdit(0, 0), 1, 0, 1, kWhite);
    volume.EndEdit(0, 0);
    Device().SetTexture(0, &volume, {.filter = ETextureFilter::Point});
    DrawRectangle(Device(), RectangleProgram("uniform sampler3D image; out vec4 result;",
                                             "result = textureLod(image, vec3(uv, 0.75), uv.y > 0.5 ? 1 : 0);"));
    EXPECT_THAT(Pixel(15, 0), IsColor(kWhite));
    EXPECT_THAT(Pixel(0, 15), IsColor(kWhite / 8.0f));
}

// The red texture is bound by a draw that samples it, and the green one is set while the mesh
// program, which samples nothing, is in use. A draw may skip binding what its program does not
// read, but must not forget it: red in the lower right quarter would mean that the change was
// lost.
TEST_F(Drawing, ATextureSetWhileTheProgramSamplesNoneIsBoundForTheNextProgramThatDoes) {
    TextureStorage textures[2] = {TextureStorage({}), TextureStorage({})};
    for (int which = 0; which < 2; ++which) {
        WritePixel(*textures[which].BeginEdit(0, 0), 0, 0, 0, which == 0 ? kRed : kGreen);
        textures[which].EndEdit(0, 0);
    }
    DrawTexture(Device(), textures[0]);
    mQuad.Draw(Device());
    Device().SetTexture(0, &textures[1], {.filter = ETextureFilter::Point});
    mQuad.Draw(Device(), {1, 0});

    Device().Viewport({8, 8, 16, 16});
    DrawRectangle(Device(),
                  RectangleProgram("uniform sampler2D image; out vec4 result;", "result = texture(image, uv);"));
    EXPECT_THAT(Pixel(8, 8), IsColor(kGreen));
    EXPECT_THAT(Pixel(0, 0), IsColor(kWhite));
}

TEST_F(Drawing, QueriesCountExactSamplesEvenAcrossBatchesAndOtherDevicesWork) {
    // A band of 4 columns at a nearer depth hides part of what follows. Of the full green
    // rectangle 12 * 16 = 192 samples pass, and of the one in the upper right quarter 8 * 8 = 64.
    // The clear leaves depth alone, so the band still stands for the second use.
    FillRectangle(Device(), kRed, {-1, -1, -0.5f, 1}, 0.1f);
    const auto clone = Device().AcquireClone();
    ADeviceQuery* const query = Device().Queries().Acquire();
    EXPECT_EQ(query->Result(), 0u);

    for (int use = 0; use < 2; ++use) {
        ASSERT_TRUE(query->Begin(Device()));
        // One query at a time may count on a device, so another is refused while this one runs.
        EXPECT_FALSE(Device().Queries().Acquire()->Begin(Device()));
        FillRectangle(Device(), kGreen);
        // Ends the batch in the middle of the query, whose result must then be the sum over both
        // batches. What the clone draws and what the clear writes may not count.
        Device().Flush();
        FillRectangle(*clone, kBlue);
        clone->Flush();
        Device().ClearRegion({0, 0}, {3, 3}, EClearFlags::Color, kRed);
        FillRectangle(Device(), kGreen, {0, 0, 1, 1});
        // A running query has no result yet. Once it has ended, its result covers this use alone:
        // the second round gives 256 again and not 512.
        EXPECT_EQ(query->Result(), std::nullopt);
        query->End();
        EXPECT_EQ(query->Result(), 12u * 16 + 8 * 8);
    }

    Device().Queries().Release(query);
    EXPECT_EQ(Device().Queries().Acquire()->Result(), 0u);
}

// Each thread draws into two pixel columns of its own, so that the picture does not depend on
// which thread comes first and can be compared with the serial one byte for byte. The textures and
// colour buffers live for one round, mostly shorter than the batch that draws from them.
TEST_F(Drawing, EightThreadsDrawTheSerialPicture) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 60;
    const auto drawColumn = [&](AVirtualDevice& device, int column) {
        for (int round = 0; round < kRounds; ++round) {
            const vec4f color{column / 8.0f, round / 64.0f, 1, 1};
            const float top = float(round % 16);
            device.Viewport({2.0f * column, top, 2.0f * column + 2, top + 1});

            TextureStorage texture({});
            WritePixel(*texture.BeginEdit(0, 0), 0, 0, 0, color);
            texture.EndEdit(0, 0);
            DrawTexture(device, texture);

            const BufferStorage colors(FourTimes(color / 2.0f));
            // Moved down by half, the quad covers the left half of a viewport two pixels wide and
            // one high. Of each pair of pixels the left one thus shows the halved colour from the
            // buffer and the right one the texture.
            mQuad.Draw(device, {0, -0.5f}, {{&colors, LayoutOf(EVertexAttribute::Color, 4)}});
            device.Targets().AcquireTarget(4, 4, EFormat::R32Float)->ReleaseToCache();
            // Flushes now and then, so that batches of different threads end at different points.
            if (round % 7 == 0) device.Flush();
        }
    };

    Device().SetTarget(ColorTarget());
    for (int column = 0; column < kThreads; ++column)
        drawColumn(Device(), column);
    const PixelImage serial = Picture();

    // The base device draws too, while the others flush it and copy its state.
    Clear();
    RunOnThreads(kThreads, [&](int column) {
        const AutoPtr<AVirtualDevice> device = column == 0 ? &Device() : Device().AcquireClone();
        // Writes the shared positions anew with the same bytes while others draw from them. The
        // picture must not change, but the buffer is replaced under the draws. The bytes are
        // copied first, as they come from the buffer that is assigned.
        if (column == 1)
            mQuad.positions.Assign(std::vector(mQuad.positions.Bytes().begin(), mQuad.positions.Bytes().end()));
        drawColumn(*device, column);
        Device().ReleaseClone(*device);
    });
    EXPECT_EQ(Picture().bytes, serial.bytes);
}

TEST_F(Drawing, ManyDrawsKeepTheirOwnValuesAcrossBatches) {
    UseTargets(64, 64, EFormat::R32Float);
    // Outside frames a batch goes when it is full; a frame after another hands its first batches over after 32, 64, ...
    // draws. The second round draws other values, so that a lost draw shows.
    for (const bool inFrame : {false, true}) {
        SCOPED_TRACE(inFrame ? "in a frame" : "outside frames");
        const float first = inFrame ? 64 * 64 : 0;
        if (inFrame) {
            Device().BeginFrame();
            Device().EndFrame();
            Device().BeginFrame();
        }
        for (int index = 0; index < 64 * 64; ++index) {
            // The lower left corner of pixel (index % 64, index / 64) in clip space, where a pixel
            // is 1/32 wide. Index 65 gives (1/32 - 1, 1 - 2/32), the second pixel of the second
            // row.
            const vec2f corner(index % 64 / 32.0f - 1, 1 - (index / 64 + 1) / 32.0f);
            FillRectangle(Device(), {first + float(index), 0, 0, 1}, {corner, corner + vec2f(1, 1) / 32.0f});
        }
        if (inFrame) Device().EndFrame();

        std::vector<float> expected(64 * 64);
        std::iota(expected.begin(), expected.end(), first);
        EXPECT_EQ(Picture().bytes, BytesOf(expected));
    }
}

class DrawingCells : public Drawing {};

/// Sources whose form for the inputs reads the block too, half from each: that form reads more than the inputs, and
/// the sources are compiled again for the block alone.
std::string BothForms() {
    // Half from each adds up to the whole, 0.5 v + 0.5 v = v, only where both sources hold the
    // draw's value. A run that filled one of them alone would misplace its cells and falsify their
    // numbers.
    return "#if defined(QEL_DRAW_RUN_INPUTS) && defined(QEL_DRAW_RUNS)\n"
           "#extension GL_ARB_shader_draw_parameters : require\n"
           "layout(location = QEL_DRAW_RUN_INPUTS) in vec4 qelDrawRunInputs[2];\n"
           "layout(std140) uniform QelDrawRun { vec4 qelDrawRun[QEL_DRAW_RUNS * 2]; };\n"
           "#define qelPerDrawVector(slot) (qelDrawRunInputs[slot] * 0.5 + qelDrawRun[gl_DrawIDARB * 2 + (slot)] * "
           "0.5)\n"
           "#else\n" +
           PerDrawDeclarations("QEL_DRAW_RUNS * 2", 2) + "#endif\n";
}

TEST_F(DrawingCells, DrawsGatheredIntoRunsKeepEachTheirOwnValues) {
    // The cells read no stream, so that the inputs, where the sources know them, begin at location 0. Draws of 400
    // vectors more fill the buffers that runs are drawn from three times over; they find no room among the vertex
    // inputs, and the block holds as many of them as its size allows: ten in one of 64 KB, two in the least that a
    // driver may offer. A run is at most 1,024 draws, however many the block would hold.
    constexpr std::size_t kLongestRun = 1024;
    const std::size_t blockBytes = Device().Caps().runBlockBytes;
    ASSERT_GE(blockBytes, std::size_t(16) << 10) << "below the least uniform block that a driver offers";
    // A vector takes 16 bytes. Two vectors a draw make 32, so a block of 64 KB would hold 2,048
    // draws and the limit of 1,024 applies, while one of 16 KB holds 512. With 402 vectors a draw
    // takes 6,432 bytes.
    const auto fromTheBlock = [&](std::size_t vectors) {
        return int(std::min(kLongestRun, blockBytes / (vectors * sizeof(vec4f))));
    };
    const struct {
        const char* name;
        std::string declarations;
        std::uint32_t padding;
        int runLength;
        int runInputs;
    } kCases[] = {
        {"the block alone", PerDrawDeclarations(), 0, fromTheBlock(2), -1},
        {"inputs", PerDrawInputDeclarations(), 0, int(kLongestRun), 0},
        {"the block alone, 402 vectors a draw", PerDrawDeclarations("QEL_DRAW_RUNS * 402", 402), 400, fromTheBlock(402),
         -1},
        {"no room for the inputs", PerDrawInputDeclarations(402), 400, fromTheBlock(402), -1},
        {"inputs that read the block as well", BothForms(), 0, fromTheBlock(2), -1},
    };
    // Checks first which way the device chose and then that the picture is right by that way. A
    // location of -1 means that the run reads no inputs; 0 means that they begin at the first
    // location.
    for (const auto& [name, declarations, padding, runLength, runInputs] : kCases) {
        SCOPED_TRACE(name);
        const auto program = CellProgram("#version 450 core\n", declarations, padding);
        const ProgramInfo info = Device().Compile(program);
        EXPECT_EQ(info.runLength, runLength);
        EXPECT_EQ(info.runInputs, runInputs);
        ExpectCells(*this, program);
    }
}

TEST_F(DrawingCells, ADrawAfterARunFromInputsFindsItsColoursWhiteWhereNoStreamGivesThem) {
    // The cells' six vectors a draw take the inputs from location 0 on, both colours' among them, and the last four
    // are given values of their own. A quad drawn right after the run from a stream of positions alone must find both
    // colours white, as they are before any run.
    const auto cells = CellProgram("#version 450 core\n", PerDrawInputDeclarations(6), 4);
    ASSERT_EQ(Device().Compile(cells).runInputs, 0);
    const auto colors = std::make_shared<const ShaderProgram>(ProgramDesc{
        .vertex = R"(#version 450 core
            layout(location = 0) in vec2 position;
            layout(location = 2) in vec4 vertexColor;
            layout(location = 5) in vec4 secondColor;
            flat out vec4 colors[2];
            void main() {
                gl_Position = vec4(position, 0.5, 1);
                colors = vec4[2](vertexColor, secondColor);
            })",
        .fragment = R"(#version 450 core
            flat in vec4 colors[2];
            out vec4 result;
            void main() { result = colors[int(gl_FragCoord.x) % 2]; })",
    });
    const BufferStorage corners{BytesOf<vec2f>({{-1, -1}, {-1, 1}, {1, -1}, {1, 1}})};
    const VertexStream positions{&corners, LayoutOf(EVertexAttribute::Position, 2)};
    // Values 0 and 1 of a draw are its cell and number, and these four follow as 2 to 5. The first
    // thus lands at location 2 and the last at location 5, where the next program looks for its
    // two colours. Neither is white, so a value left over from the run would show.
    const std::array<vec4f, 4> padding = {{{0.25f, 0.5f, 0.75f, 0}, {0, 0, 0, 0}, {0.5f, 0, 0.5f, 0}, {0, 0, 0, 1}}};

    Device().SetProgram(cells);
    Device().SetUniform(3, padding.data(), sizeof padding);
    for (int index = 0; index < 64; ++index) {
        const vec3f cell(float(index % 32) / 16 - 1, float(index / 32) / 16, 0);
        Device().SetUniform(0, &cell, sizeof cell);
        ASSERT_TRUE(Device().Draw({.topology = ETopology::TriangleStrip, .count = 4}));
    }
    // Covers the whole target, over the cells. Even pixel columns show the first colour and odd
    // ones the second, so one comparison with a white picture checks both.
    Device().SetProgram(colors);
    ASSERT_TRUE(Device().Draw({.topology = ETopology::TriangleStrip, .streams = {&positions, 1}, .count = 4}));
    EXPECT_EQ(Picture().bytes, FilledImage(16, 16, kWhite).bytes);
}

TEST_F(DrawingCells, RunsThatReadTheirValuesFromInputsLeaveEveryStreamToTheDrawsThatReadIt) {
    // The cells' inputs take the first locations, at which the program reads no stream; it reads one of its own, an
    // addend by instances, further on.
    const auto cells = std::make_shared<const ShaderProgram>(ProgramDesc{
        .vertex = "#version 450 core\n" + PerDrawInputDeclarations() + R"(
            layout(location = 12) in float addend;
            flat out float number;
            void main() {
                int vertex = gl_VertexID % 4;
                gl_Position = vec4(qelPerDrawVector(0).xy + vec2(vertex / 2, vertex % 2) / 32, 0.5, 1);
                number = qelPerDrawVector(1).x + addend;
            })",
        .fragment = "#version 450 core\nflat in float number; out vec4 result; void main() { result = vec4(number); }",
        .uniforms = {{.name = "cell", .type = EUniformType::Float3, .perDrawSlot = 0},
                     {.name = "number", .type = EUniformType::Float4, .perDrawSlot = 1}},
    });
    UseTargets(64, 64, EFormat::R32Float);
    // A stream at the inputs' first location, which the cells do not read, and addends by instance, of which each
    // draw must read the first whatever its place in a run.
    const BufferStorage unread{BytesOf(std::vector<vec4f>(4, {-7, -7, -7, -7}))};
    // Only the first addend is small. A draw that took its place in the run for its instance would
    // read 1000 and spoil its number.
    std::vector<float> addendValues(64, 1000);
    addendValues.front() = 0.5f;
    const BufferStorage addends{BytesOf(addendValues)};
    const VertexStream byInstances{&addends, LayoutOf(EVertexAttribute(12), 1, 1)};
    const VertexStream unreadByCells{&unread, LayoutOf(EVertexAttribute::Position, 4)};
    // A quad of 16 streams whose colour lies in the last, at the binding that a run's inputs take.
    const BufferStorage colors{FourTimes({2, 2, 2, 2})};
    std::vector<VertexStream> quad(kMaxVertexStreams, {&unread, StreamLayout::Intern({}, sizeof(vec4f), 0)});
    quad.front() = {&mQuad.positions, LayoutOf(EVertexAttribute::Position, 2)};
    quad.back() = {&colors, LayoutOf(EVertexAttribute::Color, 4)};
    const std::array<float, 16> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Sets its program and matrix each time, since the cells' program was in use between. The clip
    // switch is left at the zero with which a newly set program starts.
    const auto drawQuad = [&] {
        Device().SetProgram(kMeshProgram);
        Device().SetUniform(1, &identity, sizeof identity);
        return Device().Draw({.streams = quad, .indices = &mQuad.indices, .count = 6});
    };

    // Each row of cells comes between two quads in one batch, so that the second binds none of its streams again.
    std::vector<float> expected;
    // The flush begins a batch for each row. Even rows read their addend from a stream and so
    // expect 0.5 more; odd rows give none, and the addend reads as 0 although another stream lies
    // at the location of the run's inputs.
    for (int row = 0; row < 64; ++row) {
        Device().Flush();
        ASSERT_TRUE(drawQuad());
        Device().SetProgram(cells);
        for (int column = 0; column < 64; ++column) {
            const vec3f cell(float(column) / 32 - 1, 1 - float(row + 1) / 32, 0);
            const vec4f number(float(row * 64 + column), 0, 0, 0);
            Device().SetUniform(0, &cell, sizeof cell);
            Device().SetUniform(1, &number, sizeof number);
            const VertexStream& stream = row % 2 == 0 ? byInstances : unreadByCells;
            ASSERT_TRUE(Device().Draw({.topology = ETopology::TriangleStrip, .streams = {&stream, 1}, .count = 4}));
            expected.push_back(number.x + (row % 2 == 0 ? 0.5f : 0));
        }
        ASSERT_TRUE(drawQuad());
    }
    // Both quads of a row cover the upper left quarter of the picture, and the last one is drawn
    // after all cells. The first 32 numbers of the first 32 rows are therefore hidden under the
    // quad's colour.
    for (int row = 0; row < 32; ++row)
        std::fill_n(expected.begin() + row * 64, 32, 2.0f);
    EXPECT_EQ(Picture().bytes, BytesOf(expected));
}

TEST_F(DrawingCells, RunInputsLieBeyondEveryLocationOfAMatrixOrAnArrayThatTheProgramReads) {
    // The cells read an input of several locations from location 0, whose later locations a run's inputs must leave to
    // it: each draw reads zeros from its stream there, where the inputs would give it its cell and its number.
    const struct {
        const char* declaration;
        int locations;
    } kCases[] = {{"mat4 taken", 4}, {"vec4 taken[3]", 3}, {"vec3 taken[2]", 2}};
    const BufferStorage zeros{BytesOf(std::vector<vec4f>(4 * 4, {0, 0, 0, 0}))};
    UseTargets(64, 64, EFormat::R32Float);
    for (const auto& [declaration, locations] : kCases) {
        SCOPED_TRACE(declaration);
        // Reads one component from each location, so that the compiler can drop none of them as
        // unused. As the stream gives zeros there, the sum adds nothing unless a run's inputs
        // reach into one of the locations.
        std::string sum = "0.0";
        for (int location = 0; location < locations; ++location)
            sum += " + taken[" + std::to_string(location) + "].x";
        const auto cells = std::make_shared<const ShaderProgram>(ProgramDesc{
            .vertex = "#version 450 core\n" + PerDrawInputDeclarations() + "layout(location = 0) in " + declaration +
                      ";\n" + R"(
                flat out float number;
                void main() {
                    int vertex = gl_VertexID % 4;
                    gl_Position = vec4(qelPerDrawVector(0).xy + vec2(vertex / 2, vertex % 2) / 32, 0.5, 1);
                    number = qelPerDrawVector(1).x + )" +
                      sum + ";\n}",
            .fragment =
                "#version 450 core\nflat in float number; out vec4 result; void main() { result = vec4(number); }",
            .uniforms = {{.name = "cell", .type = EUniformType::Float3, .perDrawSlot = 0},
                         {.name = "number", .type = EUniformType::Float4, .perDrawSlot = 1}},
        });
        // One attribute for each location, 16 bytes apart in records of 64 bytes, so the sixteen
        // zero vectors serve four vertices. A shorter input leaves the end of the record unread.
        std::vector<StreamAttribute> attributes;
        for (int location = 0; location < locations; ++location)
            attributes.push_back(
                {EVertexAttribute(location), EComponentType::Float, 4, std::uint16_t(location * sizeof(vec4f))});
        const VertexStream taken{&zeros, StreamLayout::Intern(attributes, 4 * sizeof(vec4f))};

        Device().SetProgram(cells);
        std::vector<float> expected;
        for (int index = 0; index < 64 * 64; ++index) {
            const vec3f cell(float(index % 64) / 32 - 1, 1 - float(index / 64 + 1) / 32, 0);
            const vec4f number(float(index), 0, 0, 0);
            Device().SetUniform(0, &cell, sizeof cell);
            Device().SetUniform(1, &number, sizeof number);
            ASSERT_TRUE(Device().Draw({.topology = ETopology::TriangleStrip, .streams = {&taken, 1}, .count = 4}));
            expected.push_back(number.x);
        }
        EXPECT_EQ(Picture().bytes, BytesOf(expected));
    }
}

TEST_F(DrawingCells, RunInputsFollowAnInputOfDoublesAtAsManyLocationsAsItsFloatTwin) {
    // A vertex input of doubles takes a location a vector or a column, as one of floats does; only against the limit of
    // attributes may it count twice.
    const struct {
        const char* declaration;
        const char* read;
        int locations;
    } kCases[] = {{"dvec4 taken", "taken.x", 1},
                  {"dvec3 taken[2]", "taken[0].x + taken[1].x", 2},
                  {"dmat2x4 taken", "taken[0].x + taken[1].x", 2},
                  {"dmat4 taken", "taken[0].x + taken[3].x", 4}};
    for (const auto& [declaration, read, locations] : kCases) {
        SCOPED_TRACE(declaration);
        const auto cells = std::make_shared<const ShaderProgram>(ProgramDesc{
            .vertex = "#version 450 core\n" + PerDrawInputDeclarations() + "layout(location = 0) in " + declaration +
                      ";\nflat out float number;\nvoid main() {\n    gl_Position = qelPerDrawVector(0);\n"
                      "    number = qelPerDrawVector(1).x + float(" +
                      read + ");\n}",
            .fragment =
                "#version 450 core\nflat in float number; out vec4 result; void main() { result = vec4(number); }",
            .uniforms = {{.name = "cell", .type = EUniformType::Float4, .perDrawSlot = 0},
                         {.name = "number", .type = EUniformType::Float4, .perDrawSlot = 1}},
        });
        const ProgramInfo info = Device().Compile(cells);
        // The lowest bits stand for the locations in use: four of them make 0b1111. The run's
        // inputs must begin right after, at 4. Each location of interest is asked about by
        // compiling alone, and nothing is drawn.
        EXPECT_EQ(info.activeAttributes, (1u << locations) - 1);
        EXPECT_EQ(info.runInputs, locations);
    }
}

TEST_F(DrawingCells, AHostsOwnSourcesThatCannotDrawInRunsDrawOneDrawAtATime) {
    // A host writes its sources itself. Where their form for runs does not compile, reads the plain array, or has a
    // block laid out otherwise than the device fills it, its draws go to the driver one by one.
    const std::string plain = "uniform vec4 qelPerDraw[2];\n#define qelPerDrawVector(slot) qelPerDraw[slot]\n";
    const struct {
        const char* name;
        std::string head;
        std::string declarations;
    } kCases[] = {
        {"a comment before the version", "// the host's own\n#version 450 core\n", PerDrawDeclarations()},
        {"the plain array alone", "#version 450 core\n", plain},
        {"no form for runs", "#version 450 core\n", "#ifdef QEL_DRAW_RUNS\n#error no runs here\n#endif\n" + plain},
        {"three vectors a draw", "#version 450 core\n", PerDrawDeclarations("QEL_DRAW_RUNS * 3", 3)},
        {"a block of its own size", "#version 450 core\n", PerDrawDeclarations("4096")},
    };
    // A run length of 0 says that the device gathers none of the program's draws. The cells must
    // look the same as when it does, since such a program is still valid and merely slower to hand
    // over.
    for (const auto& [name, head, declarations] : kCases) {
        SCOPED_TRACE(name);
        const auto program = CellProgram(head, declarations);
        EXPECT_EQ(Device().Compile(program).runLength, 0);
        ExpectCells(*this, program);
    }
}

TEST_F(Drawing, EachDrawTakesTheValuesSetBeforeItAndKeepsThemForTheNextEvenWhereItDrawsNothing) {
    // The quad as a column of a picture of eight: its place and colour among the values of a draw, a vector of three
    // and one of four, and its size as a uniform of its own.
    const auto program = std::make_shared<const ShaderProgram>(ProgramDesc{
        .vertex = R"(#version 450 core
            layout(location = 0) in vec4 position;
            uniform vec4 qelPerDraw[2];
            uniform vec2 size;
            flat out vec4 color;
            void main() {
                gl_Position = vec4(position.xy * size + qelPerDraw[0].xy, 0.5, 1);
                color = qelPerDraw[1];
            })",
        .fragment = "#version 450 core\nflat in vec4 color; out vec4 result; void main() { result = color; }",
        .uniforms = {{.name = "place", .type = EUniformType::Float3, .perDrawSlot = 0},
                     {.name = "fill", .type = EUniformType::Float4, .perDrawSlot = 1},
                     {.name = "size", .type = EUniformType::Float2}},
    });
    struct Step {
        int column;
        vec4f color;
        bool isLow; ///< Only the lower half of the column.
        bool hasTarget;
    };
    // From the second draw on, each changes some of the three, so that a value lost or taken by the draw before or
    // after shows; a draw without a target changes what the draw after it then keeps.
    const Step steps[] = {
        {0, kRed, false, true},   {1, kRed, false, true},   {2, kGreen, false, true},
        {3, kGreen, true, true},  {4, kBlue, false, false}, {4, kBlue, false, true},
        {5, kWhite, true, false}, {6, kWhite, true, true},  {7, kRed, false, true},
    };
    constexpr int kColumn = 8;
    UseTargets(8 * kColumn, 8);
    Device().SetProgram(program);
    // All three values are set at each step, also where they equal those before, so it is up to
    // the device to notice what changed. Place -1 + (column + 1) / 4 is the right edge of the
    // column and the quad reaches a quarter to the left of it: column 0 spans -1 to -0.75, eight
    // pixels of 64. A height of 2 fills the column, and one of 1 its lower half.
    for (const Step& step : steps) {
        const vec3f place(float(step.column + 1) / 4 - 1, -1, 0);
        const vec2f size(0.25f, step.isLow ? 1 : 2);
        Device().SetTarget(step.hasTarget ? ColorTarget() : nullptr, step.hasTarget ? DepthTarget() : nullptr);
        Device().SetUniform(0, &place, sizeof place);
        Device().SetUniform(1, &step.color, sizeof step.color);
        Device().SetUniform(2, &size, sizeof size);
        const VertexStream positions{&mQuad.positions, LayoutOf(EVertexAttribute::Position, 2)};
        ASSERT_TRUE(Device().Draw({.streams = {&positions, 1}, .indices = &mQuad.indices, .count = 6}));
    }

    const PixelImage picture = Picture();
    // Top and bottom for each column. Column 5 stays black, as it was drawn without a target.
    // Column 6 takes over the white and the lower half set for that draw, and column 4 is blue
    // only because its second draw repeats what the first set without a target.
    const vec4f expected[][2] = {{kRed, kRed},   {kRed, kRed},     {kGreen, kGreen}, {kBlack, kGreen},
                                 {kBlue, kBlue}, {kBlack, kBlack}, {kBlack, kWhite}, {kRed, kRed}};
    for (int column = 0; column < 8; ++column) {
        EXPECT_THAT(ReadPixel(picture, column * kColumn + 4, 1), IsColor(expected[column][0])) << column << ", top";
        EXPECT_THAT(ReadPixel(picture, column * kColumn + 4, 6), IsColor(expected[column][1])) << column << ", bottom";
    }
}

TEST_F(Drawing, DrawsFromThousandsOfBuffersEachReadTheirOwn) {
    UseTargets(64, 64, EFormat::R32Float);
    // A quad a pixel wide for each pixel, from buffers of its own, with the value of its place in the picture.
    struct Pixels {
        // A deque grows without moving the buffers it already holds.
        std::deque<BufferStorage> positions;
        std::deque<BufferStorage> values;
    };
    const auto fill = [](Pixels& pixels, float first) {
        for (int index = 0; index < 64 * 64; ++index) {
            const vec2f low(index % 64 / 32.0f - 1, 1 - (index / 64 + 1) / 32.0f);
            const vec2f high = low + vec2f(1, 1) / 32.0f;
            // The corners come in the order of the shared quad, lower left, upper left, lower
            // right, upper right, so that its six indices serve here as well.
            pixels.positions.emplace_back(BytesOf<vec2f>({low, {low.x, high.y}, {high.x, low.y}, high}));
            pixels.values.emplace_back(FourTimes({first + float(index), 0, 0, 1}));
        }
    };
    const auto draw = [&](Pixels& pixels) {
        const std::array<float, 16> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const int clips = 0;
        Device().SetProgram(kMeshProgram);
        Device().SetUniform(1, &identity, sizeof identity);
        Device().SetUniform(2, &clips, sizeof clips);
        for (std::size_t index = 0; index < pixels.values.size(); ++index) {
            const std::vector<VertexStream> streams = {
                {&pixels.positions[index], LayoutOf(EVertexAttribute::Position, 2)},
                {&pixels.values[index], LayoutOf(EVertexAttribute::Color, 4)}};
            Device().Draw({.streams = streams, .indices = &mQuad.indices, .count = 6});
        }
    };
    const auto picture = [](float first) {
        std::vector<float> values(64 * 64);
        std::iota(values.begin(), values.end(), first);
        return BytesOf(values);
    };

    // Buffers made later, and those before bound again after them, and buffers made after those before have gone.
    auto before = std::make_unique<Pixels>();
    Pixels later;
    Pixels after;
    fill(*before, 0);
    fill(later, 64 * 64);
    // The first set is drawn again after the second, so that bindings remembered from its first
    // use have been replaced in between. The two sets hold different numbers, 0 to 4095 and 4096
    // to 8191, and any mix of them shows.
    for (const auto& [pixels, first] : {std::pair(before.get(), 0.0f), {&later, 64 * 64}, {before.get(), 0}}) {
        draw(*pixels);
        EXPECT_EQ(Picture().bytes, picture(first));
    }
    before.reset();
    // Finishes the work that read from the freed buffers, so that new ones may take their place in
    // the device. A binding remembered for a buffer that is gone would then show old values
    // instead of 8192 and up.
    Device().Finish();
    fill(after, 2 * 64 * 64);
    draw(after);
    EXPECT_EQ(Picture().bytes, picture(2 * 64 * 64));
}

TEST_F(Drawing, AFrameTooLargeForTheDriverAtOnceIsDrawnAndCountedWhole) {
    // Enough copies of the quad that the device hands the frame to the driver in parts.
    constexpr std::uint32_t kCopies = 60'000;
    // All shifts are zero, so the copies lie on top of each other and each adds its 64 samples:
    // 60,000 * 64 = 3,840,000. The two draws after them add 64 each, which shows that nothing
    // before or after a cut is lost or counted twice.
    const BufferStorage shifts(BytesOf(std::vector<vec2f>(kCopies)));
    ADeviceQuery* const query = Device().Queries().Acquire();
    ASSERT_TRUE(query->Begin(Device()));
    mQuad.Draw(Device(), {}, {{&shifts, LayoutOf(TexCoordAttribute(1), 2, 1)}}, kCopies);
    FillRectangle(Device(), kGreen, {0, -1, 1, 0});
    // Moved by half, the quad ends at column 11, which tells this draw apart from the copies that
    // end at column 7.
    mQuad.Draw(Device(), {0.5f, 0});
    query->End();

    EXPECT_EQ(query->Result(), kCopies * 64u + 64 + 64);
    EXPECT_THAT(Pixel(0, 0), IsColor(kWhite));
    EXPECT_THAT(Pixel(15, 15), IsColor(kGreen));
    EXPECT_THAT(Pixel(11, 0), IsColor(kWhite));
    EXPECT_THAT(Pixel(12, 0), IsColor(kBlack));
    EXPECT_THAT(Pixel(0, 15), IsColor(kBlack));
    Device().Queries().Release(query);
}

TEST_F(Drawing, AValueOrAProgramThatFindsNoMemoryIsNotSetAndSettingItAgainTakes) {
    // The quad's first draw writes all its values, so that one changed after it is noted on its own, which needs
    // memory here.
    ASSERT_TRUE(mQuad.Draw(Device()));
    const std::array<float, 16> moved = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, -1, 0, 1};
    bool isRefused = false;
    {
        // Refuses the first allocation already, and for this block alone. The value is then
        // refused as a whole: had the device noted it as set, setting it again below would pass
        // for no change and the quad would stay where it was.
        const auto out = MemoryRunsOut::AfterAllocations(0);
        try {
            Device().SetUniform(1, &moved, sizeof moved);
        } catch (const std::bad_alloc&) {
            isRefused = true;
        }
    }
    EXPECT_TRUE(isRefused);
    // In the same batch, the quad is drawn where it was moved to.
    ASSERT_TRUE(mQuad.Draw(Device(), {1, -1}));
    EXPECT_THAT(Pixel(12, 12), IsColor(kWhite));

    ProgramDesc wideDesc = kMeshProgram->Desc();
    // Enlarges the block by 256 vectors, so that switching to this program needs memory for its
    // values. The refused switch must leave the old program with its old block; a new program
    // beside a smaller block would let a later value be written past its end.
    wideDesc.uniforms.push_back({"many", EUniformType::Float4, 256});
    const auto wide = std::make_shared<const ShaderProgram>(wideDesc);
    isRefused = false;
    {
        const auto out = MemoryRunsOut::AfterAllocations(0);
        try {
            Device().SetProgram(wide);
        } catch (const std::bad_alloc&) {
            isRefused = true;
        }
    }
    EXPECT_TRUE(isRefused);
    // The values fit the program in use, so that setting one writes within them.
    EXPECT_TRUE(Device().SetProgram(wide));
    EXPECT_EQ(Device().CurrentUniforms().size(), wide->UniformBlockSize());
}

TEST_F(Drawing, ADrawThatFindsNoMemoryLeavesItsBindingsToTheNext) {
    // Each draw binds the other texture and keeps it in the batch, whose list of what it keeps grows now and then:
    // those draws find no memory, and the one after must still bind what they did not.
    constexpr int kDraws = 64;
    UseTargets(kDraws, 1);
    TextureStorage textures[2] = {TextureStorage({}), TextureStorage({})};
    for (int which = 0; which < 2; ++which) {
        WritePixel(*textures[which].BeginEdit(0, 0), 0, 0, 0, which == 0 ? kRed : kGreen);
        textures[which].EndEdit(0, 0);
    }
    bool refused = false;
    for (int draw = 0; draw < kDraws; ++draw) {
        // One pixel for each draw. The same texture is tried without memory and then drawn again
        // with it, so the second try must not rely on a binding that the first one recorded but
        // never made.
        Device().Viewport({float(draw), 0, float(draw + 1), 1});
        {
            const auto out = MemoryRunsOut::AfterAllocations(0);
            try {
                DrawTexture(Device(), textures[draw % 2]);
            } catch (const std::bad_alloc&) { // NOLINT(bugprone-empty-catch): the draw after it shows what was kept.
            }
            // Asks the fault itself and not the exception, as the device may also catch a refusal
            // and report it. Draws that need no memory succeed at once, so it is enough that one
            // of them was refused.
            refused = refused || out.HasRefused();
        }
        DrawTexture(Device(), textures[draw % 2]);
    }
    const std::vector<std::string> errors = TakeErrors();

    EXPECT_TRUE(refused);
    // The number of reports depends on when the lists grow, so only their wording is checked.
    for (const std::string& error : errors)
        EXPECT_THAT(error, HasSubstr("out of memory"));
    for (int draw = 0; draw < kDraws; ++draw)
        EXPECT_THAT(Pixel(draw, 0), IsColor(draw % 2 == 0 ? kRed : kGreen)) << draw;
}

TEST_F(Drawing, BadDrawsAreReportedAndTheDeviceGoesOn) {
    EXPECT_FALSE(Device().Draw({.count = 3}));
    EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("no program")));

    Quad bad;
    // Three ways to read too far: index 4 where the vertices end at 3, six indices asked of a
    // buffer that holds three, and five instances from a stream with four records. Each is refused
    // on its own and reported in this order.
    bad.indices.Assign(BytesOf<std::uint16_t>({0, 1, 2, 2, 1, 4}));
    EXPECT_FALSE(bad.Draw(Device()));
    bad.indices.Assign(BytesOf<std::uint16_t>({0, 1, 2}));
    EXPECT_FALSE(bad.Draw(Device()));
    EXPECT_FALSE(mQuad.Draw(Device(), {}, {{&bad.positions, LayoutOf(TexCoordAttribute(1), 2, 1)}}, 5));
    EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("beyond the vertex buffer"), HasSubstr("beyond the index buffer"),
                                          HasSubstr("an instance lies beyond")));

    // Compiling directly returns the failure and its log to the caller and reports nothing, as the
    // list taken after the next draw holds that draw's error alone.
    const ProgramInfo broken = Device().Compile(RectangleProgram("", "nonsense = 1;"));
    EXPECT_FALSE(broken.compiled);
    EXPECT_THAT(broken.log, HasSubstr("nonsense"));
    DrawRectangle(Device(), RectangleProgram("", "rubbish = 1;"));
    EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("rubbish")));

    DrawTexture(Device(), TextureStorage({.width = Device().Caps().maxTextureSize + 1}));
    EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("cannot hold a texture")));

    // Only the indices that are drawn count.
    bad.indices.Assign(BytesOf<std::uint16_t>({0, 1, 2, 2, 1, 3, 999}));
    // Ending an event that was never begun and setting an empty marker must not disturb the draw
    // that follows.
    Device().EndDebugEvent();
    Device().BeginDebugEvent(L"Quad");
    Device().SetDebugMarker(L"");
    EXPECT_TRUE(bad.Draw(Device()));
    Device().EndDebugEvent();
    EXPECT_THAT(Pixel(0, 0), IsColor(kWhite));
}

TEST_F(Drawing, StreamsWhoseRecordsTheDriverCannotReadAreRefused) {
    const ADeviceCaps& caps = Device().Caps();
    const auto longest = std::uint32_t(caps.maxVertexStride);
    const StreamAttribute shift{TexCoordAttribute(1), EComponentType::Float, 2};
    // Records as long as the driver takes are drawn.
    BufferStorage longRecords(std::vector<std::byte>(4 * std::size_t(longest + 4)));
    const StreamLayout* longestLayout = StreamLayout::Intern({&shift, 1}, longest);
    EXPECT_TRUE(mQuad.Draw(Device(), {}, {{&longRecords, longestLayout}}));
    EXPECT_THAT(TakeErrors(), ::testing::IsEmpty());

    const StreamAttribute farIn{TexCoordAttribute(1), EComponentType::Float, 2,
                                std::uint16_t(caps.maxAttributeOffset + 1)};
    const StreamAttribute nowhere{EVertexAttribute(kMaxVertexAttributes), EComponentType::Float, 2};
    // Four records of two floats, the channel in the last of them reaching past the buffer.
    const StreamAttribute pastEnd{TexCoordAttribute(1), EComponentType::Float, 2, 4};
    BufferStorage fourRecords(std::vector<std::byte>(4 * 2 * sizeof(float)));
    const struct {
        BufferStorage* buffer;
        const StreamLayout* layout;
        const char* error;
    } cases[] = {
        {&longRecords, StreamLayout::Intern({&shift, 1}, longest + 4), "too long"},
        {&longRecords, StreamLayout::Intern({&farIn, 1}, 8), "too far"},
        {&longRecords, StreamLayout::Intern({&nowhere, 1}, 8), "no such location"},
        {&fourRecords, StreamLayout::Intern({&pastEnd, 1}, 8), "beyond the vertex buffer"},
    };
    for (const auto& bad : cases) {
        EXPECT_FALSE(mQuad.Draw(Device(), {}, {{bad.buffer, bad.layout}})) << bad.error;
        EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr(bad.error)));
    }
}

TEST_F(Drawing, AProgramCompiledAheadAnswersAndDrawsAsOneCompiledWhenAsked) {
    // The program is built twice from the same text, so the one compiled ahead is another object
    // than the one compiled directly. A body that does not compile must give the same log both
    // ways, not an error at a later moment.
    for (const char* body : {"result = color * vec4(uv, 1, 1);", "result = nonsense;"}) {
        const ProgramInfo direct = Device().Compile(RectangleProgram("out vec4 result;", body));
        const auto program = RectangleProgram("out vec4 result;", body);
        Device().CompileAhead(program);
        const ProgramInfo ahead = Device().Compile(program);
        EXPECT_EQ(ahead.compiled, direct.compiled);
        EXPECT_EQ(ahead.log, direct.log);
        EXPECT_EQ(ahead.activeUniforms, direct.activeUniforms);
        EXPECT_EQ(ahead.activeSamplers, direct.activeSamplers);
        EXPECT_EQ(ahead.activeAttributes, direct.activeAttributes);
    }

    // Handed over alone, the program lives until the device's thread has compiled it; the draw then finds it there.
    const auto program = RectangleProgram("out vec4 result;", "result = vec4(0, 1, 0, 1);");
    // Nothing here keeps this program beyond the statement, so whatever compiles it later must
    // hold it until then. The second one is kept and drawn, and its green tells it from the first
    // one's red.
    Device().CompileAhead(RectangleProgram("out vec4 result;", "result = vec4(1, 0, 0, 1);"));
    Device().CompileAhead(program);
    DrawRectangle(Device(), program);
    EXPECT_THAT(Pixel(0, 0), IsColor(kGreen));
    EXPECT_THAT(TakeErrors(), ::testing::IsEmpty());
}

TEST_F(Drawing, ADrawLikeTheLastGoodOneIsCheckedAgainWhenItsBuffersChanged) {
    Quad quad;
    EXPECT_TRUE(quad.Draw(Device()));
    // Repeats the draw, so that a device that remembers its last good one has something to skip.
    // Once a buffer has new contents, that memory may not vouch for the draw any more: index 3 has
    // no vertex after the first change, and only two of six indices are there after the second.
    EXPECT_TRUE(quad.Draw(Device()));
    quad.positions.Assign(BytesOf<vec2f>({{-1, 0}, {-1, 1}, {0, 0}}));
    EXPECT_FALSE(quad.Draw(Device()));
    quad.indices.Assign(BytesOf<std::uint16_t>({0, 1}));
    EXPECT_FALSE(quad.Draw(Device()));
    EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("beyond the vertex buffer"), HasSubstr("beyond the index buffer")));

    // Only vertices 0 to 2 are left, and these indices stay within them, so the draw is good again
    // and can be remembered for the step without a program.
    quad.indices.Assign(BytesOf<std::uint16_t>({0, 1, 2, 2, 1, 0}));
    EXPECT_TRUE(quad.Draw(Device()));
    // The same range of the same buffers, with no program.
    const std::vector<VertexStream> streams = {{&quad.positions, LayoutOf(EVertexAttribute::Position, 2)}};
    Device().SetProgram(nullptr);
    EXPECT_FALSE(Device().Draw({.streams = streams, .indices = &quad.indices, .count = 6}));
    EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("no program")));
}

TEST_F(Drawing, OnlyTheOutermostFrameAdvancesTheCounters) {
    const std::uint32_t counter = Device().FrameCounter();
    const std::uint32_t stamp = Sys::FrameStamp();
    // Two frames are begun inside one another and ended three times. The inner one does not count,
    // and the end without a beginning neither counts nor carries over into the next round, which
    // leaves one step a round.
    for (int frame = 0; frame < 2; ++frame) {
        Device().BeginFrame();
        Device().BeginFrame();
        for (int end = 0; end < 3; ++end)
            Device().EndFrame();
    }
    EXPECT_EQ(Device().FrameCounter(), counter + 2);
    EXPECT_EQ(Sys::FrameStamp(), stamp + 2);
}

TEST_F(Drawing, ARemovedRestoreCallbackIsNotCalled) {
    const auto count = [](void* calls, AVirtualDevice*) { ++*static_cast<int*>(calls); };
    int kept = 0;
    int removed = 0;
    Device().AddDeviceRestoredCallback(count, &kept);
    Device().AddDeviceRestoredCallback(count, &removed);
    // A callback is known by its function and its data together. The same function is registered
    // twice, and removing it with one pointer must leave the registration with the other.
    Device().RemoveDeviceRestoredCallback(count, &removed);
    Device().NotifyDeviceRestored();
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(removed, 0);
}

TEST_F(Drawing, DevicesComeAndGoBesideAnotherAndShareResources) {
    const LiveObjects<AVirtualDevice> devices;
    const LiveObjects<ATarget> targets;
    for (int round = 0; round < 4; ++round) {
        // Each round makes a device beside the fixture's and draws the same quad on both. Moved to
        // the lower right it covers (3, 3) on the other's target of 4 x 4, while the fixture's own
        // draw stays in the upper left, so neither sees the other's matrix or target.
        auto other = AVirtualDevice::Create();
        EXPECT_THAT(Sys::VirtualDevices(), ElementsAre(&Device(), other.Get()));

        const auto target = other->Targets().AcquireTarget(4, 4, EFormat::B8G8R8A8);
        other->SetTarget(target.Get());
        mQuad.Draw(*other, {1, -1});
        mQuad.Draw(Device());
        EXPECT_THAT(Pixel(3, 3, target.Get()), IsColor(kWhite));
        EXPECT_THAT(Pixel(15, 15), IsColor(kBlack));
        // Targets do not cross devices: copying from the other's target is refused and reported,
        // once in each round.
        EXPECT_FALSE(Device().CopyTarget(target.Get(), ColorTarget()));

        // Leaves a draw that nobody reads before its device goes. The target outlives the device:
        // it can no longer be mapped, but handing it back must still work.
        mQuad.Draw(*other);
        other = nullptr;
        EXPECT_FALSE(target->MappableSurface());
        target->ReleaseToCache();
    }
    EXPECT_THAT(TakeErrors(), testing::Each(HasSubstr("targets of its device")));
}

TEST_F(Drawing, MakingAndDestroyingDevicesInALoopLeaksNothing) {
    const auto useAndDestroy = [&] {
        auto device = AVirtualDevice::Create();
        const auto target = device->Targets().AcquireTarget(4, 4, EFormat::B8G8R8A8);
        // The target is set before the clone is taken, so that the clone draws into it as well;
        // the white pixel at (3, 3) comes from the clone.
        device->SetTarget(target.Get());
        const auto clone = device->AcquireClone();
        mQuad.Draw(*clone, {1, -1});
        device->ReleaseClone(*clone);
        ADeviceQuery* const query = device->Queries().Acquire();
        query->Begin(*device);
        mQuad.Draw(*device);
        query->End();
        // Here a quarter of the target is 2 x 2 pixels. The clone's quad came before the query
        // began and does not count.
        EXPECT_EQ(query->Result(), 4u);
        EXPECT_THAT(Pixel(3, 3, target.Get()), IsColor(kWhite));
        // Query and target go back while their device is still there; the device itself goes at
        // the end of the round, after the clone.
        device->Queries().Release(query);
        target->ReleaseToCache();
    };
    ExpectRoundsLeakNothing(30, useAndDestroy);
}

} // namespace
} // namespace QEL::Devices
