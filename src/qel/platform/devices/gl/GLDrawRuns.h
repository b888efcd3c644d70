#pragma once

#include <qel/platform/devices/gl/GLObject.h>
#include <qel/platform/devices/gl/GLProgram.h>
#include <qel/platform/devices/gl/GLVertexInput.h>

#include <array>
#include <optional>
#include <vector>

namespace QEL::Devices {

/// Gathers consecutive draws of one program, topology, index width and count of streams, which differ only in the
/// values of a draw, their first index or vertex, their count and their instances, and hands them to the driver in one
/// multi-draw: each draw's values lie at the draw's place in the run, in the vertex inputs of the run where the program
/// reads them there (see kDrawRunInputsMacro), otherwise in its uniform block (see kDrawRunsMacro). A software driver
/// checks its state once a call, which is most of what a small draw costs it.
///
/// The values and the draws' parameters go into a ring of buffers that stay mapped, a run after the last. A buffer is
/// written again only once the driver has done with what was drawn from it.
class GLDrawRuns {
public:
    /// The most that the values of a run's draws take together.
    static constexpr std::size_t kMostRunBytes = std::size_t(64) << 10;

    explicit GLDrawRuns(GLVertexInput& input);

    bool IsEmpty() const { return mCount == 0; }

    /// Adds a draw with the program's values of a draw as they stand; a draw that cannot join the run first hands the
    /// driver those before it. The program's form for runs must be in use.
    void Add(const Commands::Draw& draw, const GLProgram& program);
    /// Hands the driver the draws gathered. Call before anything that the gathered draws must precede.
    void Flush();
    /// Hands the driver the draws gathered at the end of a batch; a ring that could not be made is tried again.
    void EndBatch();

    /// Whether there is a ring to draw runs from, making it at the first call: a draw joins a run only then. Where
    /// there is no memory for it, that is reported once, and it is not tried again before the next batch.
    bool HasStorage();

    /// Whether a draw is small enough to gain by joining a run, rather than going by the program's plain form, and
    /// can join one of the program's.
    bool Suits(const Commands::Draw& draw, const GLProgram& program) const;

private:
    /// The parameters of one draw of a run, as the driver reads them for an indexed draw, where `first` is the first
    /// index. A draw of vertices in their order takes the first four, the fourth then being its first instance. A draw
    /// that reads its values from the run's inputs has its place in the run for its first instance.
    struct Parameters {
        GLuint count;
        GLuint instanceCount;
        GLuint first;
        GLuint baseVertex = 0;
        GLuint baseInstance = 0;
    };

    /// A buffer of the ring, and the fence set when the runs left it.
    struct Ring {
        BufferName buffer;
        std::byte* data = nullptr;
        GLFence done;
    };

    bool Continues(const Commands::Draw& draw, const GLProgram& program) const;
    /// Goes on in the next buffer of the ring, once the driver has done with it.
    void NextRing();
    /// Writes the gathered values and parameters and binds the block over them; where the parameters lie.
    std::optional<std::size_t> Place();

    GLVertexInput& mInput;
    std::array<Ring, 3> mRings;
    std::size_t mRing = 0;
    std::size_t mOffset = 0;       ///< Where the next run may begin in the buffer in use.
    std::size_t mValuesOffset = 0; ///< Where the values of the run last placed begin there.
    std::size_t mAlignment;        ///< Of a uniform block's place in a buffer.
    bool mHasFailed = false;       ///< To make the ring, in this batch.
    bool mHasReported = false;

    const GLProgram* mProgram = nullptr;
    Commands::Draw mFirst{};
    int mCount = 0;
    std::vector<GLfloat> mValues;
    std::vector<Parameters> mParameters;
};

} // namespace QEL::Devices
