#pragma once

#include <qel/platform/devices/device/resources/DeviceResource.h>

#include <string>
#include <vector>

namespace QEL::Devices {

/// The GLSL type of a uniform. Every component takes four bytes, a Bool too (0 or 1). A matrix is stored by rows, for
/// row vectors; GLSL sees it as it is written here, so a shader computes `vec4(position, 1) * matrix`.
enum class EUniformType : std::uint8_t { Bool, Int, Int2, Int3, Int4, Float, Float2, Float3, Float4, Matrix3, Matrix4 };

/// The size of one element in bytes.
std::uint32_t SizeOf(EUniformType type);

/// A plain uniform of a program: `uniform vec4 name` or `uniform vec4 name[count]`.
///
/// What changes from draw to draw belongs in the vertex stage, and reaches the fragment stage as a flat output: on a
/// software rasterizer, changing a uniform that the fragment stage reads triples the cost of a small draw.
struct UniformDesc {
    std::string name;
    EUniformType type = EUniformType::Float;
    std::uint32_t count = 1;
    /// Where the value begins in kPerDrawUniform, in vectors, for a value that changes from draw to draw; -1 for a
    /// uniform of its own. There a matrix takes four vectors, its rows, and a `vec3` or `vec4` one, its first
    /// components.
    std::int32_t perDrawSlot = -1;
};

/// `uniform vec4 qelPerDraw[n]`: the values that change from draw to draw, handed to the driver in one call, which
/// costs as much as one for a single matrix. The sources name each value with a macro for its part of the array.
inline constexpr const char* kPerDrawUniform = "qelPerDraw";
/// The macro by which the sources read vector n of the values of a draw: `qelPerDrawVector(n)`.
inline constexpr const char* kPerDrawVectorMacro = "qelPerDrawVector";

/// Defined by a device that hands the driver runs of draws in one call, as the most draws in a run of this form of the
/// program. Without kDrawRunInputsMacro, the vertex stage reads the values of each draw from the uniform block
/// kDrawRunBlock, whose array kDrawRunValues holds those of every draw of the run, one after another, at the draw's
/// place in the run (`gl_DrawIDARB`): there the macro is as many draws as the block can hold (see
/// ADeviceCaps::runBlockBytes), and the block must be that many times the declared vectors of a draw.
inline constexpr const char* kDrawRunsMacro = "QEL_DRAW_RUNS";
inline constexpr const char* kDrawRunBlock = "QelDrawRun";
inline constexpr const char* kDrawRunValues = "qelDrawRun";
/// Defined beside kDrawRunsMacro where the vertex stage has room for them, as the first of as many free attribute
/// locations as there are vectors of a draw. Sources that know it read the values of each draw from the vertex inputs
/// kDrawRunInputs there instead of the block, and declare no block: the device feeds them once a draw, at the draw's
/// place in the run, and its runs are longer than a block would hold. Sources that know only the block and ignore this
/// macro are compiled again without it. A software driver fetches such an input once a draw, where it reads the block
/// at a draw's place for every vertex.
inline constexpr const char* kDrawRunInputsMacro = "QEL_DRAW_RUN_INPUTS";
inline constexpr const char* kDrawRunInputs = "qelDrawRunInputs";

/// The vectors that a value of this type and count takes in kPerDrawUniform: 0 if it cannot lie there.
std::uint32_t PerDrawSlotsOf(EUniformType type, std::uint32_t count);

struct ProgramDesc {
    /// Complete GLSL 4.50 sources, `#version` included; the geometry stage may be empty.
    std::string vertex;
    std::string geometry;
    std::string fragment;
    /// The uniforms to be set by index. One that the sources lack or never use is harmless.
    std::vector<UniformDesc> uniforms;
    /// The names of the sampler uniforms; sampler i reads texture unit i.
    std::vector<std::string> samplers;
};

/// What compiling a program gave.
struct ProgramInfo {
    bool compiled = false;
    std::string log;                  ///< The compiler's own words.
    std::vector<bool> activeUniforms; ///< By index: whether the program reads it.
    std::vector<bool> activeSamplers;
    std::uint32_t activeAttributes = 0; ///< Bit n: the vertex stage reads input location n.
    /// The most small draws that the device hands the driver in one call (see kDrawRunsMacro); 0 where it hands it
    /// each by itself.
    int runLength = 0;
    /// The first location of the vertex inputs from which a run's draws read their values (see kDrawRunInputsMacro);
    /// -1 where they read them from the block, or where there are no runs.
    int runInputs = -1;
};

/// Shader sources and the layout of their values. Made without a device (std::make_shared) and usable on every device;
/// AVirtualDevice::Compile tells whether it compiles.
class ShaderProgram : public DeviceResource {
public:
    explicit ShaderProgram(ProgramDesc desc);

    const ProgramDesc& Desc() const { return mDesc; }

    /// Where uniform `index` lies in a block of all values, which are packed in order with no gaps. In bytes.
    std::uint32_t UniformOffset(std::size_t index) const { return mOffsets[index]; }
    std::uint32_t UniformSize(std::size_t index) const { return mOffsets[index + 1] - mOffsets[index]; }
    std::uint32_t UniformBlockSize() const { return mOffsets.back(); }

private:
    const ProgramDesc mDesc;
    std::vector<std::uint32_t> mOffsets;
};

} // namespace QEL::Devices
