#include <qel/platform/devices/gl/GLDrawRuns.h>

#include <qel/platform/devices/system/Sys.h>

#include <cstring>
#include <new>
#include <utility>

namespace QEL::Devices {
namespace {

/// Of each buffer of the ring: room for some 9,000 indexed draws of six vectors (116 bytes each with its parameters),
/// so for eight full runs of them from inputs (1,024 draws, 116 KB) or thirteen from a block (682 draws, 77 KB).
/// Leaving one sets a fence on it, and waits on the fence of the next, if the runs drawn from that are not done yet.
/// With runs from a block, buffers of 8 MB drew a full frame of 100,000 small boxes no faster, and the memory that a
/// box takes after it came 20-30 bytes higher.
constexpr std::size_t kBufferBytes = std::size_t(1) << 20;

/// Vertices (indexed or not, times instances) of the largest draw that joins a run, from inputs or from a block. A run
/// saves the driver some 0.3 us a draw. The bound was measured for runs from a block, which the vertex stage reads at
/// the draw's place for every vertex and takes longer over than the plain form's array: on a software driver with the
/// values of a placed and lit draw, runs took 0.73 of the plain draws' time at 6 indices a draw, 0.94 at 96, about the
/// same at 150-216, 1.04 at 384. The driver fetches a run's inputs once a draw, so runs from them may gain on larger
/// draws too; that has not been measured.
constexpr std::uint64_t kMostVerticesInRun = 128;

std::size_t RoundUp(std::size_t value, std::size_t step) {
    return (value + step - 1) / step * step;
}

} // namespace

GLDrawRuns::GLDrawRuns(GLVertexInput& input)
    : mInput(input), mAlignment(std::size_t(std::max(IntegerOf(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT), 16))) {}

bool GLDrawRuns::Continues(const Commands::Draw& draw, const GLProgram& program) const {
    return &program == mProgram && draw.topology == mFirst.topology && draw.isIndexed == mFirst.isIndexed &&
           draw.indexWidth == mFirst.indexWidth && draw.streamCount == mFirst.streamCount;
}

bool GLDrawRuns::Suits(const Commands::Draw& draw, const GLProgram& program) const {
    return std::uint64_t(draw.count) * draw.instanceCount <= kMostVerticesInRun &&
           (program.RunInputs() < 0 || mInput.FeedsRunInputs(draw));
}

void GLDrawRuns::Add(const Commands::Draw& draw, const GLProgram& program) {
    if (mCount > 0 && !Continues(draw, program)) Flush();
    const std::span<const GLfloat> values = program.PerDrawValues();
    if (mCount == 0) {
        // Room for the whole run at once, so that nothing after can fail for want of memory halfway.
        mValues.clear();
        mParameters.clear();
        mValues.reserve(values.size() * std::size_t(program.RunLength()));
        mParameters.reserve(std::size_t(program.RunLength()));
        mProgram = &program;
        mFirst = draw;
    }

    mValues.insert(mValues.end(), values.begin(), values.end());
    mParameters.push_back({draw.count, draw.instanceCount, draw.first});
    if (program.RunInputs() >= 0) {
        Parameters& parameters = mParameters.back();
        (draw.isIndexed ? parameters.baseInstance : parameters.baseVertex) = GLuint(mCount);
    }
    if (++mCount == program.RunLength()) Flush();
}

void GLDrawRuns::Flush() {
    if (mCount == 0) return;
    const int count = mCount;
    const std::optional<std::size_t> parameters = Place();
    mCount = 0;
    if (!parameters) return;
    if (mProgram->RunInputs() < 0) return mInput.DrawRun(mFirst, count, *parameters);
    const GLVertexInput::RunInputs inputs{mRings[mRing].buffer, mValuesOffset, mProgram->RunInputs(),
                                          int(mProgram->PerDrawValues().size() / 4)};
    mInput.DrawRun(mFirst, count, *parameters, &inputs);
}

void GLDrawRuns::EndBatch() {
    Flush();
    mHasFailed = false;
}

bool GLDrawRuns::HasStorage() {
    if (mRings.front().data) return true;
    if (mHasFailed) return false;
    for (Ring& ring : mRings) {
        // The driver finds no memory for a mapping without reporting it to the program.
        bool isMade = HasRoomForBuffer(kBufferBytes);
        if (isMade) {
            ring.buffer = BufferName::Create();
            constexpr GLbitfield kMapping = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
            glNamedBufferStorage(ring.buffer, GLsizeiptr(kBufferBytes), nullptr, kMapping);
            ring.data =
                static_cast<std::byte*>(glMapNamedBufferRange(ring.buffer, 0, GLsizeiptr(kBufferBytes), kMapping));
            isMade = ring.data != nullptr;
        }
        if (!isMade) {
            for (Ring& made : mRings)
                made = {};
            mHasFailed = true;
            if (std::exchange(mHasReported, true)) return false;
            try {
                Sys::Error(L"Error in GLDrawRuns: out of memory; small draws go to the driver one by one.");
            } catch (const std::bad_alloc&) { // NOLINT(bugprone-empty-catch): nothing is left to say it with.
            }
            return false;
        }
    }
    mRing = 0;
    mOffset = 0;
    glBindBuffer(GL_DRAW_INDIRECT_BUFFER, mRings.front().buffer);
    return true;
}

void GLDrawRuns::NextRing() {
    // The driver may still read the buffer left: it is written again only once what was drawn from it is done.
    Ring& left = mRings[mRing];
    left.done = GLFence(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
    mRing = (mRing + 1) % mRings.size();
    mOffset = 0;
    Ring& next = mRings[mRing];
    if (next.done) {
        constexpr GLuint64 kSecond = 1'000'000'000;
        while (glClientWaitSync(next.done.Get(), GL_SYNC_FLUSH_COMMANDS_BIT, kSecond) == GL_TIMEOUT_EXPIRED) {
        }
        next.done = {};
    }
    glBindBuffer(GL_DRAW_INDIRECT_BUFFER, next.buffer);
}

std::optional<std::size_t> GLDrawRuns::Place() {
    if (!HasStorage()) return std::nullopt;
    const int count = mCount;

    // The block is bound as large as the program declares it, though the run may fill only a part.
    const bool hasBlock = mProgram->RunInputs() < 0;
    const std::size_t blockBytes =
        hasBlock ? mProgram->PerDrawValues().size() * sizeof(GLfloat) * std::size_t(mProgram->RunLength()) : 0;
    const std::size_t valueBytes = RoundUp(mValues.size() * sizeof(GLfloat), sizeof(GLuint));
    // An array draw's parameters are the first four of an indexed draw's.
    const std::size_t stride = mFirst.isIndexed ? sizeof(Parameters) : 4 * sizeof(GLuint);
    const std::size_t parameterBytes = stride * std::size_t(count);
    if (mOffset + std::max(blockBytes, valueBytes + parameterBytes) > kBufferBytes) NextRing();

    const Ring& ring = mRings[mRing];
    std::byte* const place = ring.data + mOffset;
    std::memcpy(place, mValues.data(), mValues.size() * sizeof(GLfloat));
    for (int draw = 0; draw < count; ++draw)
        std::memcpy(place + valueBytes + stride * std::size_t(draw), &mParameters[std::size_t(draw)], stride);

    if (hasBlock)
        glBindBufferRange(GL_UNIFORM_BUFFER, kDrawRunBinding, ring.buffer, GLintptr(mOffset), GLsizeiptr(blockBytes));
    mValuesOffset = mOffset;
    const std::size_t parameters = mOffset + valueBytes;
    mOffset = RoundUp(parameters + parameterBytes, mAlignment);
    return parameters;
}

} // namespace QEL::Devices
