#pragma once

#include <qel/platform/devices/device/resources/ShaderProgram.h>
#include <qel/platform/devices/gl/GLObject.h>

#include <array>
#include <cstring>
#include <span>
#include <utility>

namespace QEL::Devices {

/// The binding of the uniform block that holds the values of a run's draws.
inline constexpr GLuint kDrawRunBinding = 0;

/// What the driver offers for drawing runs of draws in one call (see kDrawRunsMacro).
struct DrawRunSupport {
    bool hasDrawIndex = false;  ///< The vertex stage knows a draw's place in a multi-draw.
    std::size_t blockBytes = 0; ///< A run's block: ADeviceCaps::runBlockBytes.
    int attributes = 0;         ///< Vertex attribute locations, at most kMaxVertexAttributes.
};

/// The twin of a ShaderProgram.
///
/// Where the program's sources read the values of a draw through kPerDrawVectorMacro in the vertex stage alone, and the
/// driver can, it has two forms: the plain one, which takes the values of a draw as a uniform array, and one that
/// draws in runs (see GLDrawRuns). Each draw is drawn by one of them; a value set while one is in use reaches the
/// other when it is next taken. The form for runs reads the values of a run's draws from vertex inputs where the
/// sources offer that and the plain form leaves room for them (see kDrawRunInputsMacro), otherwise from a block.
class GLProgram {
public:
    enum class EForm { Plain, Runs };

    GLProgram(const ShaderProgram& program, const DrawRunSupport& runs);

    const ProgramInfo& Info() const { return mInfo; }
    bool WritesPointSize() const { return mWritesPointSize; }

    /// Puts the form last taken in use.
    void Use() const;
    /// Puts a form in use, and brings it the values that the other was given since.
    void Take(EForm form);
    EForm Form() const { return mForm; }

    /// Sets those of `count` consecutive uniforms whose values change. The program must be in use. The values of a
    /// draw (UniformDesc::perDrawSlot) reach the driver at UploadChanges, or in a run.
    void SetUniforms(std::size_t first, std::size_t count, std::span<const std::byte> values);
    /// Sets `count` uniforms without comparing, for values known to differ from those they have, each given as its
    /// index (4 bytes) and its value. The program must be in use. `beforeUpload` is called before the first of them
    /// that is not among the values of a draw reaches the driver.
    template <class BeforeUpload>
    void ChangeUniforms(std::uint32_t count, std::span<const std::byte> changes, const BeforeUpload& beforeUpload);
    /// Hands the plain form the values of a draw that changed since the last call, all in one: call before each draw
    /// that it draws. The program must be in use.
    void UploadChanges();

    /// The most draws in one run; 0 where the program has no form for runs.
    int RunLength() const { return mInfo.runLength; }
    /// The first of the vertex inputs that the form for runs reads the values of a draw from, one a vector; -1 where it
    /// reads them from the block, or has no form for runs.
    int RunInputs() const { return mInfo.runInputs; }
    /// The values of a draw as they stand, each of the vectors that the sources declare: those of one draw of a run.
    std::span<const GLfloat> PerDrawValues() const { return mPerDraw; }

private:
    struct Uniform {
        /// Negative when the form does not read it, or when it lies in the values of a draw.
        std::array<GLint, 2> locations;
        EUniformType type;
        GLsizei count;
        std::uint32_t offset;
        std::uint32_t size;
        std::int32_t perDrawSlot;     ///< Where it lies in mPerDraw, in vectors; negative when it is not read there.
        std::uint32_t perDrawVectors; ///< Its vectors in mPerDraw.
    };

    /// Compiles and links the sources into `program`, after `macros` (none for the plain form).
    bool Build(GLuint program, const ProgramDesc& desc, const std::string& macros);
    bool AddStage(GLuint program, GLenum stage, const std::string& source, const std::string& macros);
    bool Link(GLuint program);
    /// Makes the form for runs that the sources can draw by, if any: from inputs where there is room for them,
    /// otherwise from the block.
    void ChooseRunForm(const ProgramDesc& desc, const DrawRunSupport& runs, std::uint32_t perDrawVectors);
    /// Makes the form for runs, its inputs at `inputs` where that is not negative.
    bool BuildRuns(const ProgramDesc& desc, int runLength, int inputs);
    /// Whether the form for runs reads the values of a draw from the run's block alone, which takes `blockBytes`; if
    /// so, the block is bound.
    bool ReadsRunsAlone(std::size_t blockBytes) const;
    /// Whether the form for runs reads the values of a draw from inputs at `location` on, and nothing else of them.
    bool ReadsRunInputsAlone(GLint location) const;
    void FindInputs(const ShaderProgram& program);
    /// To the form in use; the other gets it when it is taken.
    void Upload(std::uint32_t index);
    void UploadTo(EForm form, const Uniform& uniform) const;
    /// Copies the value into mPerDraw, as the driver takes it.
    void PlacePerDraw(const Uniform& uniform);

    ProgramName mPlain = ProgramName::Create();
    ProgramName mRuns; ///< None where there is no form for runs.
    EForm mForm = EForm::Plain;
    ProgramInfo mInfo;
    bool mWritesPointSize = false;
    std::vector<Uniform> mUniforms;
    std::vector<std::byte> mValues; ///< What the driver has,
    bool mHasValues = false;        ///< once all have been set: until then it has the initialisers of the sources.
    /// The uniforms set in the form in use that the other form has not been given, and a flag for each.
    std::vector<std::uint32_t> mStale;
    std::vector<bool> mIsStale;
    GLint mPerDrawLocation = -1;      ///< In the plain form.
    GLsizei mPlainPerDrawVectors = 0; ///< The vectors of kPerDrawUniform that the plain form reads.
    std::vector<GLfloat> mPerDraw;
    bool mPerDrawChanged = false; ///< Since the plain form was last handed mPerDraw.
};

template <class BeforeUpload>
void GLProgram::ChangeUniforms(std::uint32_t count, std::span<const std::byte> changes,
                               const BeforeUpload& beforeUpload) {
    // Each as the recorder wrote it: its index, then its value, as long as this program's uniform of that index.
    const std::byte* at = changes.data();
    bool isFirstUpload = true;
    for (; count > 0; --count) {
        std::uint32_t index = 0;
        std::memcpy(&index, at, sizeof index);
        const Uniform& uniform = mUniforms[index];
        const std::byte* const value = at + sizeof index;
        at = value + uniform.size;
        if (uniform.locations[0] < 0 && uniform.locations[1] < 0 && uniform.perDrawSlot < 0) continue;

        std::memcpy(mValues.data() + uniform.offset, value, uniform.size);
        if (uniform.perDrawSlot >= 0) {
            PlacePerDraw(uniform);
            continue;
        }
        if (std::exchange(isFirstUpload, false)) beforeUpload();
        Upload(index);
    }
}

} // namespace QEL::Devices
