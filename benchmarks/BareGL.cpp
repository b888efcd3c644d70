#include <benchmarks/BareGL.h>

#define EGL_NO_X11
#include <epoxy/egl.h>
#include <epoxy/gl.h>

namespace Bench {

using namespace QEL;

namespace {

constexpr GLint kTransformLocation = 0;

constexpr const char* kVertexStage = R"(#version 450 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 0) uniform mat4 transform;
out vec3 color;
void main() {
    gl_Position = transform * vec4(position, 1);
    color = vec3(0.2 + 0.8 * max(normal.z, 0));
})";

constexpr const char* kFragmentStage = R"(#version 450 core
in vec3 color;
out vec4 result;
void main() { result = vec4(color, 1); })";

// The objects that these make go with the context.

void BindTargets() {
    GLuint framebuffer;
    glCreateFramebuffers(1, &framebuffer);
    for (const auto& [point, format] :
         {std::pair(GL_COLOR_ATTACHMENT0, GL_RGBA8), {GL_DEPTH_STENCIL_ATTACHMENT, GL_DEPTH24_STENCIL8}}) {
        GLuint texture;
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, 1, format, BoxGrid::kWidth, BoxGrid::kHeight);
        glNamedFramebufferTexture(framebuffer, point, texture, 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, BoxGrid::kWidth, BoxGrid::kHeight);
}

void UseProgram() {
    const GLuint program = glCreateProgram();
    for (const auto& [stage, source] :
         {std::pair(GL_VERTEX_SHADER, kVertexStage), {GL_FRAGMENT_SHADER, kFragmentStage}}) {
        const GLuint shader = glCreateShader(stage);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
    }
    glLinkProgram(program);
    glUseProgram(program);
}

template <class T>
void BindBuffer(GLenum target, const std::vector<T>& contents) {
    GLuint buffer;
    glCreateBuffers(1, &buffer);
    glNamedBufferStorage(buffer, GLsizeiptr(contents.size() * sizeof(T)), contents.data(), 0);
    glBindBuffer(target, buffer);
}

template <class Index>
GLuint NewVertexArray(const std::vector<BoxGrid::Vertex>& vertices, const std::vector<Index>& indices) {
    GLuint vertexArray;
    glCreateVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    BindBuffer(GL_ARRAY_BUFFER, vertices);
    BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
    for (const GLuint location : {0, 1}) {
        glEnableVertexAttribArray(location);
        glVertexAttribPointer(location, 3, GL_FLOAT, GL_FALSE, sizeof(BoxGrid::Vertex),
                              reinterpret_cast<const void*>(location * sizeof(vec3f)));
    }
    return vertexArray;
}

GLuint MergeBoxes(const BoxGrid& grid) {
    std::vector<BoxGrid::Vertex> vertices;
    std::vector<GLuint> indices;
    for (int box = 0; box < grid.Count(); ++box) {
        for (const std::uint32_t index : grid.Indices())
            indices.push_back(GLuint(vertices.size()) + index);
        for (const auto& [position, normal] : grid.Vertices())
            vertices.push_back({position + grid.PositionOf(box), normal});
    }
    return NewVertexArray(vertices, indices);
}

void ClearTargets() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

} // namespace

BareGL::BareGL(const BoxGrid& grid, const mat4f& viewProjection)
    : mGrid(grid),
      mViewProjection(viewProjection),
      mDisplay(eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)) {
    constexpr EGLint kCoreProfile[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5, EGL_NONE};
    eglBindAPI(EGL_OPENGL_API);
    mContext = eglCreateContext(mDisplay, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, kCoreProfile);
    eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, mContext);

    BindTargets();
    UseProgram();
    mOneBox = NewVertexArray(grid.Vertices(), std::vector<GLushort>(grid.Indices().begin(), grid.Indices().end()));
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glFrontFace(GL_CW);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);

    for (int box = 0; box < grid.Count(); ++box)
        mTransforms.push_back(grid.WorldMatrixOf(box) * viewProjection);
}

BareGL::~BareGL() {
    eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(mDisplay, mContext);
    eglReleaseThread();
}

void BareGL::DrawPerPart() const {
    ClearTargets();
    glBindVertexArray(mOneBox);
    for (const mat4f& transform : mTransforms) {
        glUniformMatrix4fv(kTransformLocation, 1, GL_FALSE, transform.Data());
        glDrawElements(GL_TRIANGLES, GLsizei(mGrid.Indices().size()), GL_UNSIGNED_SHORT, nullptr);
    }
    glFinish();
}

void BareGL::DrawMerged() {
    if (mAllBoxes == 0) mAllBoxes = MergeBoxes(mGrid);

    ClearTargets();
    glBindVertexArray(mAllBoxes);
    glUniformMatrix4fv(kTransformLocation, 1, GL_FALSE, mViewProjection.Data());
    glDrawElements(GL_TRIANGLES, GLsizei(3 * mGrid.TriangleCount()), GL_UNSIGNED_INT, nullptr);
    glFinish();
}

Devices::PixelImage BareGL::Picture() const {
    Devices::PixelImage picture(BoxGrid::kWidth, BoxGrid::kHeight, 1, EFormat::R8G8B8A8);
    glReadPixels(0, 0, picture.width, picture.height, GL_RGBA, GL_UNSIGNED_BYTE, picture.bytes.data());
    return picture;
}

} // namespace Bench
