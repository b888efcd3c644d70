#include <qel/platform/devices/gl/GLProgram.h>

#include <qel/platform/devices/device/DrawCall.h>
#include <qel/platform/objects/memory/SmallBytes.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>
#include <utility>

namespace QEL::Devices {
namespace {

/// The log of a shader or a program, through the pair of calls for that kind.
template <class GetInteger, class GetLog>
std::string LogOf(GLuint name, GetInteger getInteger, GetLog getLog) {
    GLint size = 0;
    getInteger(name, GL_INFO_LOG_LENGTH, &size);

    std::string log(std::size_t(size), '\0');
    getLog(name, size, &size, log.data());
    log.resize(std::size_t(size));
    return log;
}

/// Turns one matrix given by rows into columns, unrolled.
template <int Size>
void TurnIntoColumns(const GLfloat* rows, GLfloat* columns) {
    [&]<int... Element>(std::integer_sequence<int, Element...>) {
        ((columns[Element % Size * Size + Element / Size] = rows[Element]), ...);
    }(std::make_integer_sequence<int, Size * Size>{});
}

/// Hands over matrices given by rows. The driver's own transposition costs about half as much again as the upload of
/// a matrix in columns, and the placement of every draw is one: so a few matrices are turned into columns here.
template <int Size, class UploadColumns>
void UploadRows(UploadColumns upload, GLint location, GLsizei count, const GLfloat* rows) {
    constexpr GLsizei kMostTurnedHere = 4;
    constexpr int kElements = Size * Size;
    if (count > kMostTurnedHere) return upload(location, count, GL_TRUE, rows);

    std::array<GLfloat, kMostTurnedHere * kElements> columns;
    if (count == 1) {
        // The placement of a draw.
        TurnIntoColumns<Size>(rows, columns.data());
        return upload(location, 1, GL_FALSE, columns.data());
    }
    for (int matrix = 0; matrix < count; ++matrix)
        TurnIntoColumns<Size>(rows + matrix * kElements, columns.data() + matrix * kElements);
    upload(location, count, GL_FALSE, columns.data());
}

constexpr int kVectorSize = 4;

/// The vectors of kPerDrawUniform that the program reads: the driver may drop those after the last that it reads.
GLint PerDrawVectorsOf(GLuint program) {
    const GLuint index = glGetProgramResourceIndex(program, GL_UNIFORM, kPerDrawUniform);
    if (index == GL_INVALID_INDEX) return 0;
    constexpr GLenum kProperty = GL_ARRAY_SIZE;
    GLint size = 0;
    glGetProgramResourceiv(program, GL_UNIFORM, index, 1, &kProperty, 1, nullptr, &size);
    return size;
}

std::uint32_t ActiveAttributesOf(GLuint program) {
    GLint count = 0;
    glGetProgramInterfaceiv(program, GL_PROGRAM_INPUT, GL_ACTIVE_RESOURCES, &count);

    std::uint32_t mask = 0;
    for (GLint input = 0; input < count; ++input) {
        constexpr GLenum kProperty = GL_LOCATION;
        GLint location = -1;
        glGetProgramResourceiv(program, GL_PROGRAM_INPUT, GLuint(input), 1, &kProperty, 1, nullptr, &location);
        if (location >= 0 && location < kMaxVertexAttributes) mask |= 1u << location;
    }
    return mask;
}

} // namespace

GLProgram::GLProgram(const ShaderProgram& program) {
    const ProgramDesc& desc = program.Desc();
    mInfo.activeUniforms.resize(desc.uniforms.size());
    mInfo.activeSamplers.resize(desc.samplers.size());
    if (desc.samplers.size() > kMaxTextureUnits) {
        mInfo.log = "The program has more samplers than there are texture units.";
        return;
    }

    mInfo.compiled = AddStage(GL_VERTEX_SHADER, desc.vertex) &&
                     (desc.geometry.empty() || AddStage(GL_GEOMETRY_SHADER, desc.geometry)) &&
                     AddStage(GL_FRAGMENT_SHADER, desc.fragment) && Link();
    if (!mInfo.compiled) return;

    const std::string& lastVertexStage = desc.geometry.empty() ? desc.vertex : desc.geometry;
    mWritesPointSize = lastVertexStage.find("gl_PointSize") != std::string::npos;
    FindInputs(program);
}

bool GLProgram::AddStage(GLenum stage, const std::string& source) {
    const ShaderName shader = ShaderName::Create(stage);
    const char* const text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    glAttachShader(mName, shader);

    GLint isCompiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &isCompiled);
    mInfo.log += LogOf(shader, glGetShaderiv, glGetShaderInfoLog);
    return isCompiled;
}

bool GLProgram::Link() {
    glLinkProgram(mName);

    GLint isLinked = GL_FALSE;
    glGetProgramiv(mName, GL_LINK_STATUS, &isLinked);
    mInfo.log += LogOf(mName, glGetProgramiv, glGetProgramInfoLog);
    return isLinked;
}

void GLProgram::FindInputs(const ShaderProgram& program) {
    const ProgramDesc& desc = program.Desc();
    mValues.resize(program.UniformBlockSize());
    const GLint perDrawVectors = PerDrawVectorsOf(mName);
    mPerDrawLocation = perDrawVectors > 0 ? glGetUniformLocation(mName, kPerDrawUniform) : -1;
    mPerDraw.resize(std::size_t(std::max(perDrawVectors, 0)) * kVectorSize);
    for (std::size_t index = 0; index < desc.uniforms.size(); ++index) {
        const UniformDesc& uniform = desc.uniforms[index];
        // A value among those of a draw is read when a part of it lies among the vectors that the program reads.
        const bool perDraw = uniform.perDrawSlot >= 0;
        const GLint location = perDraw ? -1 : glGetUniformLocation(mName, uniform.name.c_str());
        const bool read = perDraw ? mPerDrawLocation >= 0 && uniform.perDrawSlot < perDrawVectors : location >= 0;
        mInfo.activeUniforms[index] = read;
        const std::int32_t slot = perDraw && read ? uniform.perDrawSlot : -1;
        // Of the vectors that the value takes, those that the program does not read are left out.
        const std::uint32_t vectors =
            slot < 0 ? 0 : std::min(PerDrawSlotsOf(uniform.type, uniform.count), std::uint32_t(perDrawVectors - slot));
        mUniforms.push_back({location, uniform.type, GLsizei(uniform.count), program.UniformOffset(index),
                             program.UniformSize(index), slot, vectors});
    }

    for (std::size_t unit = 0; unit < desc.samplers.size(); ++unit) {
        const GLint location = glGetUniformLocation(mName, desc.samplers[unit].c_str());
        mInfo.activeSamplers[unit] = location >= 0;
        glProgramUniform1i(mName, location, GLint(unit));
    }
    mInfo.activeAttributes = ActiveAttributesOf(mName);
}

void GLProgram::ChangeUniforms(std::uint32_t count, std::span<const std::byte> changes) {
    // Each as the recorder wrote it: its index, then its value, as long as this program's uniform of that index.
    const std::byte* at = changes.data();
    for (; count > 0; --count) {
        std::uint32_t index = 0;
        std::memcpy(&index, at, sizeof index);
        const Uniform& uniform = mUniforms[index];
        const std::byte* const value = at + sizeof index;
        at = value + uniform.size;
        if (uniform.location < 0 && uniform.perDrawSlot < 0) continue;

        Objects::CopyBytes(mValues.data() + uniform.offset, value, uniform.size);
        if (uniform.perDrawSlot < 0)
            Upload(uniform);
        else
            PlacePerDraw(uniform);
    }
}

void GLProgram::SetUniforms(std::size_t first, std::size_t count, std::span<const std::byte> values) {
    for (const Uniform& uniform : std::span(mUniforms).subspan(first, count)) {
        std::byte* const current = mValues.data() + uniform.offset;
        const bool read = uniform.location >= 0 || uniform.perDrawSlot >= 0;
        if (read && (!mHasValues || !Objects::SameBytes(current, values.data(), uniform.size))) {
            Objects::CopyBytes(current, values.data(), uniform.size);
            if (uniform.perDrawSlot < 0)
                Upload(uniform);
            else
                PlacePerDraw(uniform);
        }
        values = values.subspan(uniform.size);
    }
    mHasValues = mHasValues || count == mUniforms.size();
}

void GLProgram::PlacePerDraw(const Uniform& uniform) {
    const auto* const floats = reinterpret_cast<const GLfloat*>(mValues.data() + uniform.offset);
    GLfloat* const vectors = mPerDraw.data() + std::size_t(uniform.perDrawSlot) * kVectorSize;
    const std::size_t count = uniform.perDrawVectors;
    mPerDrawChanged = true;

    // A matrix lies there by rows, as it is kept: the shader turns it.
    if (uniform.type != EUniformType::Float3)
        return Objects::CopyBytes(vectors, floats, count * kVectorSize * sizeof(GLfloat));
    constexpr std::size_t kComponents = 3;
    for (std::size_t element = 0; element < count; ++element)
        Objects::CopyBytes(vectors + element * kVectorSize, floats + element * kComponents,
                           kComponents * sizeof(GLfloat));
}

void GLProgram::UploadChanges() {
    if (!mPerDrawChanged) return;
    glUniform4fv(mPerDrawLocation, GLsizei(mPerDraw.size() / kVectorSize), mPerDraw.data());
    mPerDrawChanged = false;
}

void GLProgram::Upload(const Uniform& uniform) const {
    const auto [location, type, count, offset] =
        std::tuple(uniform.location, uniform.type, uniform.count, uniform.offset);
    const auto* const ints = reinterpret_cast<const GLint*>(mValues.data() + offset);
    const auto* const floats = reinterpret_cast<const GLfloat*>(mValues.data() + offset);
    switch (type) {
    case EUniformType::Bool:
    case EUniformType::Int: return glUniform1iv(location, count, ints);
    case EUniformType::Int2: return glUniform2iv(location, count, ints);
    case EUniformType::Int3: return glUniform3iv(location, count, ints);
    case EUniformType::Int4: return glUniform4iv(location, count, ints);
    case EUniformType::Float: return glUniform1fv(location, count, floats);
    case EUniformType::Float2: return glUniform2fv(location, count, floats);
    case EUniformType::Float3: return glUniform3fv(location, count, floats);
    case EUniformType::Float4: return glUniform4fv(location, count, floats);
    case EUniformType::Matrix3: return UploadRows<3>(glUniformMatrix3fv, location, count, floats);
    case EUniformType::Matrix4: return UploadRows<4>(glUniformMatrix4fv, location, count, floats);
    }
}

} // namespace QEL::Devices
