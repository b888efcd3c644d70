/*
 * Draws one rectangle of clip space without a vertex buffer: the vertex stage makes the corners
 * from the vertex number, and a caller supplies just the fragment stage. FillRectangle and
 * DrawTexture build their program on the first call, keep it in a static, and pass it to
 * DrawRectangle. That sets the program, then its three uniforms, then draws a strip of four
 * vertices.
 */
#include <support/RawDrawing.h>

namespace QEL::Testing {

using namespace Devices;

namespace {

// These are positions in the `uniforms` list of RectangleProgram, so the two orders must change
// together.
enum EUniform { kRectangle, kDepth, kColor };

// Vertices 0 to 3 give the corners (0, 0), (0, 1), (1, 0) and (1, 1), the order of a strip. Vertex
// 1 takes the left x and the upper y, and its uv is (0, 0).
constexpr const char* kVertexStage = R"(#version 450 core
uniform vec4 rectangle;
uniform float depth = 1; // The device overrides it, also with zero.
uniform vec4 fill;
out vec2 uv;
flat out vec4 color;
void main() {
    vec2 corner = vec2(gl_VertexID / 2, gl_VertexID % 2);
    gl_Position = vec4(mix(rectangle.xy, rectangle.zw, corner), depth, 1);
    uv = vec2(corner.x, 1 - corner.y);
    color = fill;
})";

} // namespace

std::shared_ptr<const ShaderProgram> RectangleProgram(const std::string& declarations, const std::string& body) {
    return std::make_shared<ShaderProgram>(ProgramDesc{
        .vertex = kVertexStage,
        .fragment =
            "#version 450 core\nin vec2 uv;\nflat in vec4 color;\n" + declarations + "\nvoid main() {" + body + "}",
        .uniforms = {{"rectangle", EUniformType::Float4}, {"depth"}, {"fill", EUniformType::Float4}},
        .samplers = {"image"},
    });
}

void DrawRectangle(AVirtualDevice& device, const std::shared_ptr<const ShaderProgram>& program, const vec4f& color,
                   const _Box2& rectangle, float depth) {
    device.SetProgram(program);
    device.SetUniform(kRectangle, &rectangle, sizeof rectangle);
    device.SetUniform(kDepth, &depth, sizeof depth);
    device.SetUniform(kColor, &color, sizeof color);
    device.Draw({.topology = ETopology::TriangleStrip, .count = 4});
}

void FillRectangle(AVirtualDevice& device, const vec4f& color, const _Box2& rectangle, float depth) {
    static const auto sProgram = RectangleProgram("out vec4 result;", "result = color;");
    DrawRectangle(device, sProgram, color, rectangle, depth);
}

void DrawTexture(AVirtualDevice& device, const TextureStorage& texture) {
    static const auto sProgram =
        RectangleProgram("uniform sampler2D image; out vec4 result;", "result = texture(image, uv);");
    device.SetTexture(0, &texture, {.filter = ETextureFilter::Point});
    DrawRectangle(device, sProgram);
}

} // namespace QEL::Testing
