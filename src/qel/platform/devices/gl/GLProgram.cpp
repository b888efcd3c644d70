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
constexpr std::size_t kVectorBytes = kVectorSize * sizeof(GLfloat);

/// Beyond this, a longer run saves the driver nothing that shows.
constexpr std::size_t kMostDrawsInRun = 1024;

/// The vectors of kPerDrawUniform that the program reads: the driver may drop those after the last that it reads.
GLint PerDrawVectorsOf(GLuint program) {
    const GLuint index = glGetProgramResourceIndex(program, GL_UNIFORM, kPerDrawUniform);
    if (index == GL_INVALID_INDEX) return 0;
    constexpr GLenum kProperty = GL_ARRAY_SIZE;
    GLint size = 0;
    glGetProgramResourceiv(program, GL_UNIFORM, index, 1, &kProperty, 1, nullptr, &size);
    return size;
}

/// The vectors of kPerDrawUniform that the sources declare, by the uniforms that lie there.
std::uint32_t DeclaredPerDrawVectors(const ProgramDesc& desc) {
    std::uint32_t vectors = 0;
    for (const UniformDesc& uniform : desc.uniforms)
        if (uniform.perDrawSlot >= 0)
            vectors =
                std::max(vectors, std::uint32_t(uniform.perDrawSlot) + PerDrawSlotsOf(uniform.type, uniform.count));
    return vectors;
}

/// The first of `count` consecutive locations below `limit` that none of `used` takes; -1 if there are none.
int FreeLocations(std::uint32_t used, std::uint32_t count, int limit) {
    for (int first = 0; first + int(count) <= limit; ++first) {
        const std::uint32_t wanted = (count >= 32 ? ~0u : (1u << count) - 1) << first;
        if ((used & wanted) == 0) return first;
    }
    return -1;
}

std::string RunsMacros(int runLength, int inputs) {
    std::string macros = "#define " + std::string(kDrawRunsMacro) + ' ' + std::to_string(runLength) + '\n';
    if (inputs >= 0) macros += "#define " + std::string(kDrawRunInputsMacro) + ' ' + std::to_string(inputs) + '\n';
    return macros;
}

/// The locations that one element of a vertex input of `type` takes: one a column of a matrix, one for any vector. A
/// vertex input of doubles takes as many locations as its float twin; it may only count twice against the limit of
/// attributes.
int LocationsOf(GLenum type) {
    switch (type) {
    case GL_FLOAT_MAT2:
    case GL_FLOAT_MAT2x3:
    case GL_FLOAT_MAT2x4:
    case GL_DOUBLE_MAT2:
    case GL_DOUBLE_MAT2x3:
    case GL_DOUBLE_MAT2x4: return 2;
    case GL_FLOAT_MAT3:
    case GL_FLOAT_MAT3x2:
    case GL_FLOAT_MAT3x4:
    case GL_DOUBLE_MAT3:
    case GL_DOUBLE_MAT3x2:
    case GL_DOUBLE_MAT3x4: return 3;
    case GL_FLOAT_MAT4:
    case GL_FLOAT_MAT4x2:
    case GL_FLOAT_MAT4x3:
    case GL_DOUBLE_MAT4:
    case GL_DOUBLE_MAT4x2:
    case GL_DOUBLE_MAT4x3: return 4;
    default: return 1;
    }
}

/// Every location that an active vertex input takes: a matrix or an array takes several from its own on.
std::uint32_t ActiveAttributesOf(GLuint program) {
    GLint count = 0;
    glGetProgramInterfaceiv(program, GL_PROGRAM_INPUT, GL_ACTIVE_RESOURCES, &count);

    std::uint32_t mask = 0;
    for (GLint input = 0; input < count; ++input) {
        constexpr std::array<GLenum, 3> kProperties = {GL_LOCATION, GL_TYPE, GL_ARRAY_SIZE};
        std::array<GLint, 3> values = {-1, 0, 1};
        glGetProgramResourceiv(program, GL_PROGRAM_INPUT, GLuint(input), GLsizei(kProperties.size()),
                               kProperties.data(), GLsizei(values.size()), nullptr, values.data());
        const auto [location, type, arraySize] = values;
        if (location < 0) continue;
        const int end = std::min(location + LocationsOf(GLenum(type)) * std::max(arraySize, 1), kMaxVertexAttributes);
        for (int taken = location; taken < end; ++taken)
            mask |= 1u << taken;
    }
    return mask;
}

} // namespace

GLProgram::GLProgram(const ShaderProgram& program, const DrawRunSupport& runs) {
    const ProgramDesc& desc = program.Desc();
    mInfo.activeUniforms.resize(desc.uniforms.size());
    mInfo.activeSamplers.resize(desc.samplers.size());
    if (desc.samplers.size() > kMaxTextureUnits) {
        mInfo.log = "The program has more samplers than there are texture units.";
        return;
    }

    mInfo.compiled = Build(mPlain, desc, {});
    if (!mInfo.compiled) return;

    // What the sources read in a run is known only once they are compiled for it. Its log is not the program's.
    const std::uint32_t perDrawVectors = DeclaredPerDrawVectors(desc);
    if (runs.hasDrawIndex && desc.geometry.empty() && perDrawVectors > 0) {
        const std::string log = mInfo.log;
        ChooseRunForm(desc, runs, perDrawVectors);
        mInfo.log = log;
    }

    const std::string& lastVertexStage = desc.geometry.empty() ? desc.vertex : desc.geometry;
    mWritesPointSize = lastVertexStage.find("gl_PointSize") != std::string::npos;
    FindInputs(program);
}

void GLProgram::ChooseRunForm(const ProgramDesc& desc, const DrawRunSupport& runs, std::uint32_t perDrawVectors) {
    // Each form is compiled with its own macros and kept only where it reads the values of a draw from its own place
    // alone. Sources that know only the block read it whatever else is defined, and sources that declare an attribute
    // where the inputs go, which the plain form leaves unread, may not link with them: both go on to the block. So does
    // a vertex stage that reads none of the values, whose inputs the driver drops where it keeps a std140 block.
    const int inputs = FreeLocations(ActiveAttributesOf(mPlain), perDrawVectors, runs.attributes);
    if (inputs >= 0 && BuildRuns(desc, int(kMostDrawsInRun), inputs) && ReadsRunInputsAlone(inputs)) {
        mInfo.runLength = int(kMostDrawsInRun);
        mInfo.runInputs = inputs;
        return;
    }
    const std::size_t fitting = std::min(kMostDrawsInRun, runs.blockBytes / (perDrawVectors * kVectorBytes));
    // Runs of one draw would gain nothing.
    if (fitting > 1 && BuildRuns(desc, int(fitting), -1) && ReadsRunsAlone(fitting * perDrawVectors * kVectorBytes)) {
        mInfo.runLength = int(fitting);
        return;
    }
    mRuns = {};
}

bool GLProgram::Build(GLuint program, const ProgramDesc& desc, const std::string& macros) {
    return AddStage(program, GL_VERTEX_SHADER, desc.vertex, macros) &&
           (desc.geometry.empty() || AddStage(program, GL_GEOMETRY_SHADER, desc.geometry, macros)) &&
           AddStage(program, GL_FRAGMENT_SHADER, desc.fragment, macros) && Link(program);
}

bool GLProgram::BuildRuns(const ProgramDesc& desc, int runLength, int inputs) {
    mRuns = ProgramName::Create();
    return Build(mRuns, desc, RunsMacros(runLength, inputs));
}

bool GLProgram::AddStage(GLuint program, GLenum stage, const std::string& source, const std::string& macros) {
    const ShaderName shader = ShaderName::Create(stage);
    // The macros go right after the version, which must come first.
    const std::size_t lineEnd = macros.empty() ? std::string::npos : source.find('\n');
    const std::size_t headSize = lineEnd == std::string::npos ? 0 : lineEnd + 1;
    const auto macroSize = GLint(headSize == 0 ? 0 : macros.size());
    const std::array<const char*, 3> texts = {source.data(), macros.data(), source.data() + headSize};
    const std::array<GLint, 3> lengths = {GLint(headSize), macroSize, GLint(source.size() - headSize)};
    glShaderSource(shader, GLsizei(texts.size()), texts.data(), lengths.data());
    glCompileShader(shader);
    glAttachShader(program, shader);

    GLint isCompiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &isCompiled);
    mInfo.log += LogOf(shader, glGetShaderiv, glGetShaderInfoLog);
    return isCompiled;
}

bool GLProgram::Link(GLuint program) {
    glLinkProgram(program);

    GLint isLinked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &isLinked);
    mInfo.log += LogOf(program, glGetProgramiv, glGetProgramInfoLog);
    return isLinked;
}

bool GLProgram::ReadsRunsAlone(std::size_t blockBytes) const {
    // Sources that read the plain array in another stage, or nothing through the macro, cannot draw in runs; nor can a
    // host's own whose block is not laid out as the device fills it, each draw's declared vectors after the last's.
    const GLuint block = glGetProgramResourceIndex(mRuns, GL_UNIFORM_BLOCK, kDrawRunBlock);
    if (block == GL_INVALID_INDEX || PerDrawVectorsOf(mRuns) > 0) return false;
    GLint size = 0;
    glGetActiveUniformBlockiv(mRuns, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    if (std::size_t(size) != blockBytes) return false;
    glUniformBlockBinding(mRuns, block, kDrawRunBinding);
    return true;
}

bool GLProgram::ReadsRunInputsAlone(GLint location) const {
    const GLuint input = glGetProgramResourceIndex(mRuns, GL_PROGRAM_INPUT, kDrawRunInputs);
    if (input == GL_INVALID_INDEX || PerDrawVectorsOf(mRuns) > 0 ||
        glGetProgramResourceIndex(mRuns, GL_UNIFORM_BLOCK, kDrawRunBlock) != GL_INVALID_INDEX)
        return false;
    constexpr GLenum kProperty = GL_LOCATION;
    GLint found = -1;
    glGetProgramResourceiv(mRuns, GL_PROGRAM_INPUT, input, 1, &kProperty, 1, nullptr, &found);
    return found == location;
}

void GLProgram::FindInputs(const ShaderProgram& program) {
    const ProgramDesc& desc = program.Desc();
    mValues.resize(program.UniformBlockSize());
    mPlainPerDrawVectors = PerDrawVectorsOf(mPlain);
    mPerDrawLocation = mPlainPerDrawVectors > 0 ? glGetUniformLocation(mPlain, kPerDrawUniform) : -1;
    // A run's block holds every vector of each draw that the sources declare, read or not.
    const auto perDrawVectors =
        GLint(mInfo.runLength > 0 ? DeclaredPerDrawVectors(desc) : std::uint32_t(mPlainPerDrawVectors));
    mPerDraw.resize(std::size_t(std::max(perDrawVectors, 0)) * kVectorSize);
    for (std::size_t index = 0; index < desc.uniforms.size(); ++index) {
        const UniformDesc& uniform = desc.uniforms[index];
        // A value among those of a draw is read when a part of it lies among the vectors that a form reads.
        const bool perDraw = uniform.perDrawSlot >= 0;
        const std::array<GLint, 2> locations = {
            perDraw ? -1 : glGetUniformLocation(mPlain, uniform.name.c_str()),
            perDraw || mInfo.runLength == 0 ? -1 : glGetUniformLocation(mRuns, uniform.name.c_str())};
        const bool read = perDraw
                              ? (mPerDrawLocation >= 0 || mInfo.runLength > 0) && uniform.perDrawSlot < perDrawVectors
                              : locations[0] >= 0 || locations[1] >= 0;
        mInfo.activeUniforms[index] = read;
        const std::int32_t slot = perDraw && read ? uniform.perDrawSlot : -1;
        // Of the vectors that the value takes, those that no form reads are left out.
        const std::uint32_t vectors =
            slot < 0 ? 0 : std::min(PerDrawSlotsOf(uniform.type, uniform.count), std::uint32_t(perDrawVectors - slot));
        mUniforms.push_back({locations, uniform.type, GLsizei(uniform.count), program.UniformOffset(index),
                             program.UniformSize(index), slot, vectors});
    }
    mIsStale.assign(mUniforms.size(), false);

    for (std::size_t unit = 0; unit < desc.samplers.size(); ++unit) {
        const GLint location = glGetUniformLocation(mPlain, desc.samplers[unit].c_str());
        mInfo.activeSamplers[unit] = location >= 0;
        glProgramUniform1i(mPlain, location, GLint(unit));
        if (mInfo.runLength > 0)
            glProgramUniform1i(mRuns, glGetUniformLocation(mRuns, desc.samplers[unit].c_str()), GLint(unit));
    }
    mInfo.activeAttributes = ActiveAttributesOf(mPlain);
}

void GLProgram::Use() const {
    glUseProgram(mForm == EForm::Plain ? mPlain : mRuns);
}

void GLProgram::Take(EForm form) {
    if (form == mForm || mInfo.runLength == 0) return;
    mForm = form;
    Use();
    for (const std::uint32_t index : mStale) {
        UploadTo(form, mUniforms[index]);
        mIsStale[index] = false;
    }
    mStale.clear();
    // The plain form has the values of a draw of its own.
    if (form == EForm::Plain) mPerDrawChanged = true;
}

void GLProgram::SetUniforms(std::size_t first, std::size_t count, std::span<const std::byte> values) {
    for (std::size_t index = first; index < first + count; ++index) {
        const Uniform& uniform = mUniforms[index];
        std::byte* const current = mValues.data() + uniform.offset;
        const bool read = uniform.locations[0] >= 0 || uniform.locations[1] >= 0 || uniform.perDrawSlot >= 0;
        if (read && (!mHasValues || !Objects::SameBytes(current, values.data(), uniform.size))) {
            Objects::CopyBytes(current, values.data(), uniform.size);
            if (uniform.perDrawSlot < 0)
                Upload(std::uint32_t(index));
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
    if (!mPerDrawChanged || mPerDrawLocation < 0) return;
    glUniform4fv(mPerDrawLocation, mPlainPerDrawVectors, mPerDraw.data());
    mPerDrawChanged = false;
}

void GLProgram::Upload(std::uint32_t index) {
    UploadTo(mForm, mUniforms[index]);
    if (mInfo.runLength == 0 || mIsStale[index]) return;
    mIsStale[index] = true;
    mStale.push_back(index);
}

void GLProgram::UploadTo(EForm form, const Uniform& uniform) const {
    const auto [location, type, count, offset] =
        std::tuple(uniform.locations[std::size_t(form)], uniform.type, uniform.count, uniform.offset);
    if (location < 0) return;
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
