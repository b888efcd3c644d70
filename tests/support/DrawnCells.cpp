/*
 * Composes shader sources that fetch the values of a draw through one macro, qelPerDrawVector, and
 * checks them by drawing a numbered grid. The declarations decide where the macro reads from,
 * CellProgram uses it without knowing which source is behind it, and ExpectCells sets the values
 * before each draw. The picture must then hold each cell's number exactly, so a draw that got
 * another's values shows up as a wrong number or a misplaced cell.
 */
#include <support/DrawnCells.h>

#include <support/RawDrawing.h>

namespace QEL::Testing {

using namespace Devices;

// In a run, the draws' vectors lie one after another in the block: with a stride of 2, slot 1 of
// draw 3 reads vector 3 * 2 + 1 = 7. The plain array holds two vectors, so outside runs only slots
// 0 and 1 exist.
std::string PerDrawDeclarations(const std::string& blockLength, int stride) {
    return "#ifdef QEL_DRAW_RUNS\n#extension GL_ARB_shader_draw_parameters : require\n"
           "layout(std140) uniform QelDrawRun { vec4 qelDrawRun[" +
           blockLength + "]; };\n#define qelPerDrawVector(slot) qelDrawRun[gl_DrawIDARB * " + std::to_string(stride) +
           " + (slot)]\n#else\nuniform vec4 qelPerDraw[2];\n#define qelPerDrawVector(slot) qelPerDraw[slot]\n#endif\n";
}

// The fallback block grows with the count: three vectors give a length of QEL_DRAW_RUNS * 3 and a
// stride of 3, so that neighbouring draws do not overlap.
std::string PerDrawInputDeclarations(int vectors) {
    const std::string count = std::to_string(vectors);
    return "#if defined(QEL_DRAW_RUN_INPUTS) && defined(QEL_DRAW_RUNS)\n"
           "layout(location = QEL_DRAW_RUN_INPUTS) in vec4 qelDrawRunInputs[" +
           count + "];\n#define qelPerDrawVector(slot) qelDrawRunInputs[slot]\n#else\n" +
           PerDrawDeclarations("QEL_DRAW_RUNS * " + count, vectors) + "#endif\n";
}

std::shared_ptr<const ShaderProgram> CellProgram(const std::string& head, const std::string& declarations,
                                                 std::uint32_t padding) {
    auto program = std::make_shared<ShaderProgram>(ProgramDesc{
        .vertex = head + declarations + R"(
            uniform float bias;
            flat out float number;
            void main() {
                int vertex = gl_VertexID % 4;
                vec2 corner = vec2(vertex / 2, vertex % 2);
                gl_Position = vec4(qelPerDrawVector(0).xy + corner / 32, 0.5, 1);
                number = qelPerDrawVector(1).x + bias;
            })",
        .fragment = "#version 450 core\nflat in float number; out vec4 result; void main() { result = vec4(number); }",
        .uniforms = {{.name = "cell", .type = EUniformType::Float3, .perDrawSlot = 0},
                     {.name = "number", .type = EUniformType::Float4, .perDrawSlot = 1},
                     {.name = "bias", .type = EUniformType::Float}},
    });
    // The padding is appended last and starts at slot 2, so the uniform indices 0 to 2 that
    // ExpectCells sets keep their meaning. The shader never reads it; it only widens each draw's
    // values, and `declarations` must leave room for it.
    if (padding == 0) return program;
    ProgramDesc desc = program->Desc();
    desc.uniforms.push_back({.name = "padding", .type = EUniformType::Float4, .count = padding, .perDrawSlot = 2});
    return std::make_shared<const ShaderProgram>(std::move(desc));
}

void ExpectCells(TestDevice& device, const std::shared_ptr<const ShaderProgram>& program, int drawsPerWait) {
    // The quad's corners after three indices that no draw reads.
    const BufferStorage indices16{BytesOf<std::uint16_t>({7, 7, 7, 0, 1, 2, 2, 1, 3})};
    const BufferStorage indices32{BytesOf<std::uint32_t>({7, 7, 7, 0, 1, 2, 2, 1, 3})};
    constexpr int kCells = 64 * 64;
    constexpr int kBiasFrom = 1500;
    constexpr float kBias = 10000;
    device.UseTargets(64, 64, EFormat::R32Float);
    for (const bool inFrame : {false, true}) {
        SCOPED_TRACE(inFrame ? "in a frame" : "outside frames");
        if (inFrame) device.Device().BeginFrame();
        device.Device().SetProgram(program);
        // The pass before this one ended with a bias of 10000, while the first cells expect none.
        const float noBias = 0;
        device.Device().SetUniform(2, &noBias, sizeof noBias);
        std::vector<float> expected;
        for (int index = 0; index < kCells; ++index) {
            if (index == kBiasFrom) device.Device().SetUniform(2, &kBias, sizeof kBias);
            // A cell is 1/32 wide in device units, one pixel of 64. Index 65 is the second cell of
            // the second row from the top, with its lower left corner at (-0.96875, 0.9375).
            const vec3f cell(float(index % 64) / 32 - 1, 1 - float(index / 64 + 1) / 32, 0);
            const vec4f number(float(index), 0, 0, 0);
            device.Device().SetUniform(0, &cell, sizeof cell);
            device.Device().SetUniform(1, &number, sizeof number);
            // Four cells in every 500 are indexed: 250 and 252 with 16-bit indices, 251 and 253
            // with 32-bit ones.
            const int indexed = index % 500 - 250;
            const bool isIndexed = indexed >= 0 && indexed < 4;
            // All instances cover the same cell, so the count does not change the picture. Cell
            // 1050 meets both conditions and gets 40; cell 750 gets 3 and is indexed as well.
            const std::uint32_t instances = index % 700 == 350 ? 40 : index % 300 == 150 ? 3 : 1;
            // Every other strip starts at the fifth vertex, which names the same corners.
            ASSERT_TRUE(device.Device().Draw(
                {.topology = isIndexed ? ETopology::Triangles : ETopology::TriangleStrip,
                 .indices = !isIndexed    ? nullptr
                            : indexed % 2 ? &indices32
                                          : &indices16,
                 .indexWidth = isIndexed && indexed % 2 ? EIndexWidth::Bits32 : EIndexWidth::Bits16,
                 .first = isIndexed ? 3u : 4u * std::uint32_t(index % 2),
                 .count = isIndexed ? 6u : 4u,
                 .instanceCount = instances}));
            // Cell 1499 expects 1499 and cell 1500 expects 11500; a float holds such whole numbers
            // exactly, which lets the picture be compared byte by byte.
            expected.push_back(float(index) + (index >= kBiasFrom ? kBias : 0));
            if (drawsPerWait > 0 && (index + 1) % drawsPerWait == 0) device.Device().Finish();
        }
        if (inFrame) device.Device().EndFrame();
        EXPECT_EQ(device.Picture().bytes, BytesOf(expected));
    }
}

} // namespace QEL::Testing
