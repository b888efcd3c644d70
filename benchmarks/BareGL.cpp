/*
 * Draws the grid of boxes with direct OpenGL calls in a surfaceless EGL context, either with one
 * draw for each box or merged into one buffer. The constructor makes the context, the framebuffer,
 * a small program and the data of one box, which DrawPerPart and DrawMerged use. UseMaterial has
 * to succeed before the two material frames: it compiles the program, finds where the values of a
 * draw go, and lists the boxes with their matrices. The calls belong on the constructing thread,
 * where the context is current. Each frame ends in glFinish, so that a time taken around it
 * includes the drawing.
 */
#include <benchmarks/BareGL.h>

#include <qel/platform/devices/device/AVirtualDevice.h>

#define EGL_NO_X11
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstring>

namespace Bench {

using namespace QEL;

namespace {

// Must equal the location that kVertexStage gives `transform`, because nothing looks it up by
// name.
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

/// A linked program of these sources; 0 if one does not compile.
GLuint NewProgram(const char* vertex, const char* fragment) {
    const GLuint program = glCreateProgram();
    for (const auto& [stage, source] : {std::pair(GL_VERTEX_SHADER, vertex), {GL_FRAGMENT_SHADER, fragment}}) {
        const GLuint shader = glCreateShader(stage);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint compiled = GL_FALSE;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        if (!compiled) return 0;
        glAttachShader(program, shader);
    }
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked ? program : 0;
}

/// Values that stay over a frame, as the library keeps them: by rows for matrices.
void Upload(GLint location, const Devices::UniformDesc& uniform, const std::byte* value) {
    const auto* const ints = reinterpret_cast<const GLint*>(value);
    const auto* const floats = reinterpret_cast<const GLfloat*>(value);
    const auto count = GLsizei(uniform.count);
    switch (uniform.type) {
        using enum Devices::EUniformType;
    case Bool:
    case Int: return glUniform1iv(location, count, ints);
    case Int2: return glUniform2iv(location, count, ints);
    case Int3: return glUniform3iv(location, count, ints);
    case Int4: return glUniform4iv(location, count, ints);
    case Float: return glUniform1fv(location, count, floats);
    case Float2: return glUniform2fv(location, count, floats);
    case Float3: return glUniform3fv(location, count, floats);
    case Float4: return glUniform4fv(location, count, floats);
    case Matrix3: return glUniformMatrix3fv(location, count, GL_TRUE, floats);
    case Matrix4: return glUniformMatrix4fv(location, count, GL_TRUE, floats);
    }
}

/// The colour of each light in the values of the lights' uniform: the third of the five vectors of a light.
std::vector<vec3f> LightColors(const Devices::UniformDesc& lights, const std::byte* value) {
    constexpr std::uint32_t kVectorsPerLight = 5;
    constexpr std::uint32_t kColorVector = 2;
    std::vector<vec3f> colors;
    // Vectors short of a whole light at the end are left out. A count of 10 gives two lights, with
    // their colours in vectors 2 and 7.
    for (std::uint32_t first = 0; first + kVectorsPerLight <= lights.count; first += kVectorsPerLight) {
        vec4f color;
        std::memcpy(&color, value + (first + kColorVector) * sizeof(vec4f), sizeof color);
        colors.push_back(color.XYZ());
    }
    return colors;
}

/// As the library's device hands over the matrix of a draw: turned into columns on the calling thread.
void UploadRows(GLint location, const mat4f& rows) {
    const mat4f columns = Transposed(rows);
    glUniformMatrix4fv(location, 1, GL_FALSE, columns.Data());
}

/// The vectors of the program's values of a draw that the driver keeps.
GLint PerDrawVectorsOf(GLuint program) {
    const GLuint index = glGetProgramResourceIndex(program, GL_UNIFORM, Devices::kPerDrawUniform);
    if (index == GL_INVALID_INDEX) return 0;
    constexpr GLenum kProperty = GL_ARRAY_SIZE;
    GLint size = 0;
    // The active size can be less than the declared one, as the linker may cut off elements at the
    // end that nothing reads. UseMaterial and SetValue keep within it.
    glGetProgramResourceiv(program, GL_UNIFORM, index, 1, &kProperty, 1, nullptr, &size);
    return size;
}

/// Whether the box lies at least partly inside the view's clip volume.
bool IsSeen(const mat4f& boxToClip) {
    vec3f low(1e30f, 1e30f, 1e30f);
    vec3f high(-1e30f, -1e30f, -1e30f);
    // The three bits of the number choose the sides of a unit box about the origin: corner 5,
    // binary 101, is (0.5, -0.5, 0.5).
    for (int corner = 0; corner < 8; ++corner) {
        const vec3f place =
            vec3f(float(corner & 1), float(corner >> 1 & 1), float(corner >> 2)) - vec3f(0.5f, 0.5f, 0.5f);
        const vec4f clip = vec4f(place, 1) * boxToClip;
        const vec3f point(clip.x / clip.w, clip.y / clip.w, clip.z / clip.w);
        low = Min(low, point);
        high = Max(high, point);
    }
    // Compares the bounds of the eight corners with the clip volume, touching sides included.
    // Depth starts at 0 and not at -1, to go with the glClipControl call in the constructor.
    return low.x <= 1 && high.x >= -1 && low.y <= 1 && high.y >= -1 && low.z <= 1 && high.z >= 0;
}

// Binding GL_ELEMENT_ARRAY_BUFFER writes into the current vertex array, so NewVertexArray has to
// bind its own before it calls this.
template <class T>
void BindBuffer(GLenum target, const std::vector<T>& contents) {
    GLuint buffer;
    glCreateBuffers(1, &buffer);
    glNamedBufferStorage(buffer, GLsizeiptr(contents.size() * sizeof(T)), contents.data(), 0);
    glBindBuffer(target, buffer);
}

/// The vertex stage reads positions and normals at these locations.
struct Inputs {
    GLint position = 0;
    GLint normal = 1;
};

template <class Index>
GLuint NewVertexArray(const std::vector<BoxGrid::Vertex>& vertices, const std::vector<Index>& indices,
                      Inputs inputs = {}) {
    GLuint vertexArray;
    glCreateVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    BindBuffer(GL_ARRAY_BUFFER, vertices);
    BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
    for (const auto& [location, offset] :
         {std::pair(inputs.position, std::size_t(0)), {inputs.normal, sizeof(vec3f)}}) {
        if (location < 0) continue;
        glEnableVertexAttribArray(GLuint(location));
        glVertexAttribPointer(GLuint(location), 3, GL_FLOAT, GL_FALSE, sizeof(BoxGrid::Vertex),
                              reinterpret_cast<const void*>(offset));
    }
    return vertexArray;
}

/// Boxes in world coordinates, by material; `firstIndex` receives where each material begins, and the end.
GLuint MergeBoxes(const BoxGrid& grid, Inputs inputs = {}, int materials = 1, std::vector<int>* firstIndex = nullptr) {
    // Box b belongs to material b % materials, the rule that DrawMaterialPerPart uses too. Seven
    // boxes of 36 indices in three materials come in the order 0, 3, 6, 1, 4, 2, 5, and
    // `firstIndex` receives 0, 108, 180 and 252. The caller passes an empty vector, since entries
    // are appended.
    std::vector<BoxGrid::Vertex> vertices;
    std::vector<GLuint> indices;
    for (int material = 0; material < materials; ++material) {
        if (firstIndex) firstIndex->push_back(int(indices.size()));
        for (int box = material; box < grid.Count(); box += materials) {
            // Done before the box's vertices go in, since their number so far is the offset of its
            // indices: 24 for the second box.
            for (const std::uint32_t index : grid.Indices())
                indices.push_back(GLuint(vertices.size()) + index);
            for (const auto& [position, normal] : grid.Vertices())
                vertices.push_back({position + grid.PositionOf(box), normal});
        }
    }
    if (firstIndex) firstIndex->push_back(int(indices.size()));
    return NewVertexArray(vertices, indices, inputs);
}

void ClearTargets() {
    // The clear colour stays at its default, whose alpha is 0, while the simple program writes
    // alpha 1. That is how the comparisons in BoxGrid tell covered pixels from empty ones.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

} // namespace

BareGL::BareGL(const BoxGrid& grid, const mat4f& viewProjection)
    : mGrid(grid),
      mViewProjection(viewProjection),
      mDisplay(eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)) {
    // The display is not initialized here, nor terminated in the destructor: the process shares
    // it, and the device made earlier has to have started it.
    constexpr EGLint kCoreProfile[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5, EGL_NONE};
    // The bound API is a setting of the thread and starts as OpenGL ES, so this has to come before
    // eglCreateContext.
    eglBindAPI(EGL_OPENGL_API);
    mContext = eglCreateContext(mDisplay, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, kCoreProfile);
    eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, mContext);

    BindTargets();
    mSimpleProgram = NewProgram(kVertexStage, kFragmentStage);
    mOneBox = NewVertexArray(grid.Vertices(), std::vector<GLushort>(grid.Indices().begin(), grid.Indices().end()));
    // Depth runs from 0 to 1 in clip space, as IsSeen assumes too, and the upper edge of the view
    // comes first in the rows that Picture reads.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glFrontFace(GL_CW);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);

    for (int box = 0; box < grid.Count(); ++box)
        mTransforms.push_back(grid.WorldMatrixOf(box) * viewProjection);
}

BareGL::~BareGL() {
    // A context that is still current would only be marked for destruction, so it is released
    // first. This acts on the calling thread alone, which must be the one that constructed the
    // object.
    eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(mDisplay, mContext);
    eglReleaseThread();
}

void BareGL::DrawPerPart() const {
    ClearTargets();
    glUseProgram(mSimpleProgram);
    glBindVertexArray(mOneBox);
    for (const mat4f& transform : mTransforms) {
        // The rows go in as if they were columns, which transposes the matrix. The shader's
        // `transform * vec4` then equals the product of row vector and matrix that the matrices
        // here are multiplied for.
        glUniformMatrix4fv(kTransformLocation, 1, GL_FALSE, transform.Data());
        glDrawElements(GL_TRIANGLES, GLsizei(mGrid.Indices().size()), GL_UNSIGNED_SHORT, nullptr);
    }
    glFinish();
}

void BareGL::DrawMerged() {
    // Made on the first call, which the warm-up run of Bench::Measure keeps out of the timed
    // rounds.
    if (mAllBoxes == 0) mAllBoxes = MergeBoxes(mGrid);

    ClearTargets();
    glUseProgram(mSimpleProgram);
    glBindVertexArray(mAllBoxes);
    glUniformMatrix4fv(kTransformLocation, 1, GL_FALSE, mViewProjection.Data());
    glDrawElements(GL_TRIANGLES, GLsizei(3 * mGrid.TriangleCount()), GL_UNSIGNED_INT, nullptr);
    glFinish();
}

bool BareGL::UseMaterial(const DrawnMaterial& material, const mat4f& viewProjection, bool seenOnly,
                         std::span<const mat4f> worlds) {
    const Devices::ProgramDesc& desc = material.program->Desc();
    // Compares addresses. The shared pointer in mMaterialSource keeps the old program alive, so a
    // new one cannot turn up at the same address. A program that failed stays recorded: the next
    // call with it answers false again without compiling.
    if (material.program != mMaterialSource) {
        // Another variant: its inputs may lie elsewhere, and the merged buffer is made again for it.
        mMaterialSource = material.program;
        mMaterialProgram = NewProgram(desc.vertex.c_str(), desc.fragment.c_str());
        mOneBoxForMaterial = 0;
        mByMaterial = 0;
        mMaterialFirstIndex.clear();
    }
    if (mMaterialProgram == 0) return false;
    glUseProgram(mMaterialProgram);

    mPerDraw = {};
    const GLint perDrawVectors = PerDrawVectorsOf(mMaterialProgram);
    mPerDrawLocation = perDrawVectors > 0 ? glGetUniformLocation(mMaterialProgram, Devices::kPerDrawUniform) : -1;
    mPerDrawValues.assign(std::size_t(std::max(perDrawVectors, 0)) * 4, 0.0f);
    // The draw context multiplies the diffuse colour by the lights' where the program reads the product.
    std::vector<vec3f> lightColors{vec3f(1, 1, 1)};
    for (std::size_t index = 0; index < desc.uniforms.size(); ++index) {
        const Devices::UniformDesc& uniform = desc.uniforms[index];
        const std::byte* value = material.uniforms.data() + material.program->UniformOffset(index);
        Place place{-1, uniform.perDrawSlot};
        if (place.slot >= 0) {
            // The linker may have cut off the vectors of this slot. Skipping leaves the place
            // unrecorded at -1, so that later draws do not write past the end.
            if (mPerDrawLocation < 0 || place.slot >= perDrawVectors) continue;
            SetValue(place, uniform, value);
        } else {
            place.location = glGetUniformLocation(mMaterialProgram, uniform.name.c_str());
            if (place.location < 0) continue;
            Upload(place.location, uniform, value);
        }
        for (const auto& [name, perDraw] : {std::pair("qelWorldViewProjection", &mPerDraw.transform),
                                            {"qelWorld", &mPerDraw.world},
                                            {"qelNormalMatrix", &mPerDraw.normalMatrix},
                                            {"gDiffuse", &mPerDraw.color},
                                            {"gDiffuseLight", &mPerDraw.color}})
            if (uniform.name == name) *perDraw = place;
        if (uniform.name == "qelLights") lightColors = LightColors(uniform, value);
    }
    UploadPerDraw();
    const bool byLight = glGetUniformLocation(mMaterialProgram, "gDiffuseLight") >= 0;
    mColors.clear();
    // One colour for each material, or one for each light where the program reads products.
    // Material 1 is (0.8, 0.2, 0.2), and a light of (0.5, 0.5, 0.5) makes (0.4, 0.1, 0.1) of it.
    for (int index = 0; index < BoxGrid::kMaterialCount; ++index) {
        std::vector<vec3f>& colors = mColors.emplace_back();
        const vec3f diffuse = BoxGrid::DiffuseOf(index);
        if (!byLight) colors.push_back(diffuse);
        for (const vec3f& light : lightColors)
            if (byLight) colors.push_back(diffuse * light);
    }

    if (mOneBoxForMaterial == 0) {
        const Inputs inputs{glGetAttribLocation(mMaterialProgram, "position"),
                            glGetAttribLocation(mMaterialProgram, "normal")};
        mOneBoxForMaterial = NewVertexArray(
            mGrid.Vertices(), std::vector<GLushort>(mGrid.Indices().begin(), mGrid.Indices().end()), inputs);
    }

    mMaterialViewProjection = viewProjection;
    // Entry n of the three lists belongs to the same drawn box. The box's number is kept because
    // culling leaves gaps, and its colour follows from the number.
    mMaterialBoxes.clear();
    mMaterialTransforms.clear();
    mMaterialWorlds.clear();
    for (int box = 0; box < mGrid.Count(); ++box) {
        // If `worlds` is not empty, it needs a matrix for each box of the grid, culled ones
        // included.
        const mat4f world = worlds.empty() ? mGrid.WorldMatrixOf(box) : worlds[box];
        const mat4f transform = world * viewProjection;
        if (seenOnly && !IsSeen(transform)) continue;
        mMaterialBoxes.push_back(box);
        mMaterialTransforms.push_back(transform);
        mMaterialWorlds.push_back(world);
    }

    // Where the values of a draw hold all that changes from box to box, each box's are put in place once.
    mPerDrawOfBoxes.clear();
    if (mPerDraw.transform.slot >= 0 && mPerDraw.color.slot >= 0 && mPerDraw.world.location < 0) {
        // SetPlacement and SetColor write into mPerDrawValues, so the values common to all boxes
        // are set aside and put back after the loop. With 6 vectors, or 24 floats, those of the
        // third box drawn begin at float 48.
        const std::vector<float> common = mPerDrawValues;
        for (std::size_t draw = 0; draw < mMaterialBoxes.size(); ++draw) {
            const int box = mMaterialBoxes[draw];
            SetPlacement(mMaterialTransforms[draw], mMaterialWorlds[draw]);
            SetColor(box % BoxGrid::kMaterialCount);
            mPerDrawOfBoxes.insert(mPerDrawOfBoxes.end(), mPerDrawValues.begin(), mPerDrawValues.end());
        }
        mPerDrawValues = common;
    }
    return true;
}

void BareGL::SetValue(const Place& place, const Devices::UniformDesc& uniform, const std::byte* value) {
    // As the device places them: a matrix by rows, a vector in the first components.
    const auto* const floats = reinterpret_cast<const float*>(value);
    float* const vectors = mPerDrawValues.data() + std::size_t(place.slot) * 4;
    // Keeps an array whose end was cut off inside the buffer: of 4 vectors from slot 8, a program
    // with 10 takes 2. The caller has checked that the slot itself exists.
    const std::size_t room = mPerDrawValues.size() / 4 - std::size_t(place.slot);
    const std::size_t count = std::min<std::size_t>(Devices::PerDrawSlotsOf(uniform.type, uniform.count), room);
    // Float3 elements lie three floats apart in the source but four apart in the vectors, so the
    // fourth component keeps its 0.
    const std::size_t components = uniform.type == Devices::EUniformType::Float3 ? 3 : 4;
    for (std::size_t element = 0; element < count; ++element)
        std::memcpy(vectors + element * 4, floats + element * components, components * sizeof(float));
}

void BareGL::SetColor(int material) const {
    const std::vector<vec3f>& colors = mColors[material];
    // With a uniform of its own the colour goes to the driver at once; otherwise it waits in
    // mPerDrawValues for UploadPerDraw. OpenGL ignores location -1, so a program that reads no
    // colour needs no case of its own.
    if (mPerDraw.color.slot < 0)
        return glUniform3fv(mPerDraw.color.location, GLsizei(colors.size()), &colors.front().x);
    for (std::size_t light = 0; light < colors.size(); ++light)
        std::memcpy(&mPerDrawValues[(std::size_t(mPerDraw.color.slot) + light) * 4], &colors[light], sizeof(vec3f));
}

void BareGL::SetMatrix(const Place& place, const mat4f& rows) const {
    // A uniform of its own takes columns, while the vectors of a draw hold the four rows as they
    // are.
    if (place.slot < 0) return UploadRows(place.location, rows);
    std::memcpy(&mPerDrawValues[std::size_t(place.slot) * 4], rows.Data(), sizeof rows);
}

void BareGL::UploadPerDraw() const {
    if (mPerDrawLocation >= 0)
        glUniform4fv(mPerDrawLocation, GLsizei(mPerDrawValues.size() / 4), mPerDrawValues.data());
}

void BareGL::SetPlacement(const mat4f& transform, const mat4f& world) const {
    SetMatrix(mPerDraw.transform, transform);
    if (mPerDraw.world.location >= 0 || mPerDraw.world.slot >= 0) SetMatrix(mPerDraw.world, world);
}

void BareGL::DrawMaterialPerPart() const {
    ClearTargets();
    glUseProgram(mMaterialProgram);
    glBindVertexArray(mOneBoxForMaterial);
    // Filled by UseMaterial if the values of a draw hold everything that changes. Each box then
    // costs one upload and one draw call, with nothing to work out in between.
    if (!mPerDrawOfBoxes.empty()) {
        const std::size_t floats = mPerDrawValues.size();
        for (std::size_t draw = 0; draw < mMaterialBoxes.size(); ++draw) {
            glUniform4fv(mPerDrawLocation, GLsizei(floats / 4), mPerDrawOfBoxes.data() + draw * floats);
            glDrawElements(GL_TRIANGLES, GLsizei(mGrid.Indices().size()), GL_UNSIGNED_SHORT, nullptr);
        }
        return glFinish();
    }
    // A translation leaves the normals as they are: the library's normal matrix stays that of the first box.
    for (std::size_t draw = 0; draw < mMaterialBoxes.size(); ++draw) {
        const int box = mMaterialBoxes[draw];
        SetPlacement(mMaterialTransforms[draw], mMaterialWorlds[draw]);
        SetColor(box % BoxGrid::kMaterialCount);
        // Has to follow both setters, which may only have changed mPerDrawValues, and precede the
        // draw that reads the values.
        UploadPerDraw();
        glDrawElements(GL_TRIANGLES, GLsizei(mGrid.Indices().size()), GL_UNSIGNED_SHORT, nullptr);
    }
    glFinish();
}

void BareGL::DrawMaterialMerged() {
    // For a new program UseMaterial sets this to 0 and empties mMaterialFirstIndex together. The
    // buffer holds each box at its place in the grid, so neither `seenOnly` nor `worlds` changes
    // this frame.
    if (mByMaterial == 0) {
        const Inputs inputs{glGetAttribLocation(mMaterialProgram, "position"),
                            glGetAttribLocation(mMaterialProgram, "normal")};
        mByMaterial = MergeBoxes(mGrid, inputs, BoxGrid::kMaterialCount, &mMaterialFirstIndex);
    }

    ClearTargets();
    glUseProgram(mMaterialProgram);
    glBindVertexArray(mByMaterial);
    SetPlacement(mMaterialViewProjection, mat4f());
    if (mPerDraw.normalMatrix.location >= 0 || mPerDraw.normalMatrix.slot >= 0)
        SetMatrix(mPerDraw.normalMatrix, mat4f());
    for (int material = 0; material < BoxGrid::kMaterialCount; ++material) {
        SetColor(material);
        UploadPerDraw();
        // The entry after the last material holds the end, so the last one needs no special case.
        // The offset is in bytes: index 108 begins at byte 432.
        const int first = mMaterialFirstIndex[material];
        glDrawElements(GL_TRIANGLES, GLsizei(mMaterialFirstIndex[material + 1] - first), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(first * sizeof(GLuint)));
    }
    glFinish();
}

std::uint64_t BareGL::TrianglesOf(const std::function<void()>& draw) {
    GLuint query;
    glGenQueries(1, &query);
    // Counts primitives before clipping and culling, so triangles outside the view and those
    // facing away are included.
    glBeginQuery(GL_PRIMITIVES_GENERATED, query);
    draw();
    glEndQuery(GL_PRIMITIVES_GENERATED);
    GLuint64 triangles = 0;
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &triangles);
    glDeleteQueries(1, &query);
    return triangles;
}

Devices::PixelImage BareGL::Picture() const {
    Devices::PixelImage picture(BoxGrid::kWidth, BoxGrid::kHeight, 1, EFormat::R8G8B8A8);
    glReadPixels(0, 0, picture.width, picture.height, GL_RGBA, GL_UNSIGNED_BYTE, picture.bytes.data());
    return picture;
}

std::optional<DrawnMaterial> DrawnMaterial::LastOf(const Devices::AVirtualDevice& device) {
    const auto& program = device.CurrentProgram();
    if (!program || std::ranges::none_of(program->Desc().uniforms, [](const auto& u) { return u.name == "gDiffuse"; }))
        return {};
    // Copied, so that later draws of the device do not change them.
    const auto values = device.CurrentUniforms();
    return DrawnMaterial{program, {values.begin(), values.end()}};
}

} // namespace Bench
