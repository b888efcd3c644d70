#pragma once

#include <qel/platform/devices/device/resources/ShaderProgram.h>
#include <qel/platform/devices/gl/GLObject.h>

#include <span>

namespace QEL::Devices {

/// The twin of a ShaderProgram.
class GLProgram {
public:
    explicit GLProgram(const ShaderProgram& program);

    const ProgramInfo& Info() const { return mInfo; }
    GLuint Name() const { return mName; }
    bool WritesPointSize() const { return mWritesPointSize; }

    /// Sets those of `count` consecutive uniforms whose values change. The program must be in use. The values of a
    /// draw (UniformDesc::perDrawSlot) reach the driver at UploadChanges.
    void SetUniforms(std::size_t first, std::size_t count, std::span<const std::byte> values);
    /// Sets `count` uniforms without comparing, for values known to differ from those they have, each given as its
    /// index (4 bytes) and its value. The program must be in use.
    void ChangeUniforms(std::uint32_t count, std::span<const std::byte> changes);
    /// Hands the driver the values of a draw that changed since the last call, all in one: call before each draw.
    /// The program must be in use.
    void UploadChanges();

private:
    struct Uniform {
        GLint location; ///< Negative when the program does not read it, or when it lies in the values of a draw.
        EUniformType type;
        GLsizei count;
        std::uint32_t offset;
        std::uint32_t size;
        std::int32_t perDrawSlot;     ///< Where it lies in mPerDraw, in vectors; negative when it is not read there.
        std::uint32_t perDrawVectors; ///< Those of its vectors that the program reads in mPerDraw.
    };

    bool AddStage(GLenum stage, const std::string& source);
    bool Link();
    void FindInputs(const ShaderProgram& program);
    void Upload(const Uniform& uniform) const;
    /// Copies the value into mPerDraw, as the driver takes it.
    void PlacePerDraw(const Uniform& uniform);

    ProgramName mName = ProgramName::Create();
    ProgramInfo mInfo;
    bool mWritesPointSize = false;
    std::vector<Uniform> mUniforms;
    std::vector<std::byte> mValues; ///< What the driver has,
    bool mHasValues = false;        ///< once all have been set: until then it has the initialisers of the sources.
    GLint mPerDrawLocation = -1;
    /// The vectors of kPerDrawUniform that the program reads, which the driver is handed at once.
    std::vector<GLfloat> mPerDraw;
    bool mPerDrawChanged = false; ///< Since the driver was last handed mPerDraw.
};

} // namespace QEL::Devices
