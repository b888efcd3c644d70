#include <qel/platform/devices/gl/GLDrawRuns.h>

#include <cstring>

namespace QEL::Devices {
namespace {

/// Room for some sixty full runs; the buffer then gets new storage, and the driver keeps the old until it is done.
constexpr std::size_t kBufferBytes = std::size_t(4) << 20;

/// Vertices (indexed or not, times instances) of the largest draw that joins a run. The program of a run reads the
/// values of a draw from a block at the draw's place, which costs the driver's vertex stage about 8 ns a vertex more
/// than the plain form's uniform array; a run saves it about 0.5 us a draw.
constexpr std::uint64_t kMostVerticesInRun = 48;

std::size_t RoundUp(std::size_t value, std::size_t step) {
    return (value + step - 1) / step * step;
}

} // namespace

GLDrawRuns::GLDrawRuns(GLVertexInput& input)
    : mInput(input), mAlignment(std::size_t(std::max(IntegerOf(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT), 16))) {
    glNamedBufferData(mBuffer, GLsizeiptr(kBufferBytes), nullptr, GL_STREAM_DRAW);
}

bool GLDrawRuns::Continues(const Commands::Draw& draw, const GLProgram& program) const {
    return &program == mProgram && draw.topology == mFirst.topology && draw.isIndexed == mFirst.isIndexed &&
           draw.indexWidth == mFirst.indexWidth && draw.streamCount == mFirst.streamCount;
}

bool GLDrawRuns::Suits(const Commands::Draw& draw) {
    return std::uint64_t(draw.count) * draw.instanceCount <= kMostVerticesInRun;
}

void GLDrawRuns::Add(const Commands::Draw& draw, const GLProgram& program) {
    if (mCount > 0 && !Continues(draw, program)) Flush();
    if (mCount == 0) {
        mProgram = &program;
        mFirst = draw;
        mValues.clear();
        mParameters.clear();
    }

    const std::span<const GLfloat> values = program.PerDrawValues();
    mValues.insert(mValues.end(), values.begin(), values.end());
    mParameters.push_back({draw.count, draw.instanceCount, draw.first});
    if (++mCount == program.RunLength()) Flush();
}

void GLDrawRuns::Flush() {
    if (mCount == 0) return;
    const int count = mCount;
    const std::optional<std::size_t> parameters = Place();
    mCount = 0;
    if (parameters) mInput.DrawRun(mFirst, count, *parameters);
}

std::optional<std::size_t> GLDrawRuns::Place() {
    const int count = mCount;

    // The block is bound as large as the program declares it, though the run may fill only a part.
    const std::size_t blockBytes =
        mValues.size() / std::size_t(count) * sizeof(GLfloat) * std::size_t(mProgram->RunLength());
    const std::size_t valueBytes = RoundUp(mValues.size() * sizeof(GLfloat), sizeof(GLuint));
    // An array draw's parameters are the first four of an indexed draw's.
    const std::size_t stride = mFirst.isIndexed ? sizeof(Parameters) : 4 * sizeof(GLuint);
    const std::size_t parameterBytes = stride * std::size_t(count);
    const std::size_t room = std::max(blockBytes, valueBytes + parameterBytes);
    if (mOffset + room > kBufferBytes) {
        glNamedBufferData(mBuffer, GLsizeiptr(kBufferBytes), nullptr, GL_STREAM_DRAW);
        mOffset = 0;
    }

    auto* const place = static_cast<std::byte*>(
        glMapNamedBufferRange(mBuffer, GLintptr(mOffset), GLsizeiptr(valueBytes + parameterBytes),
                              GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT));
    if (!place) return std::nullopt;
    std::memcpy(place, mValues.data(), mValues.size() * sizeof(GLfloat));
    for (int draw = 0; draw < count; ++draw)
        std::memcpy(place + valueBytes + stride * std::size_t(draw), &mParameters[std::size_t(draw)], stride);
    glUnmapNamedBuffer(mBuffer);

    glBindBufferRange(GL_UNIFORM_BUFFER, kDrawRunBinding, mBuffer, GLintptr(mOffset), GLsizeiptr(blockBytes));
    glBindBuffer(GL_DRAW_INDIRECT_BUFFER, mBuffer);
    const std::size_t parameters = mOffset + valueBytes;
    mOffset = RoundUp(parameters + parameterBytes, mAlignment);
    return parameters;
}

} // namespace QEL::Devices
