/*
 * Works out how many bytes and how many per-draw vectors a uniform takes, and lays a program's
 * uniforms out in one packed block.
 */
#include <qel/platform/devices/device/resources/ShaderProgram.h>

namespace QEL::Devices {
namespace {

constexpr std::uint32_t kComponentSize = 4;

std::uint32_t ComponentCount(EUniformType type) {
    using enum EUniformType;
    switch (type) {
    case Int2:
    case Float2: return 2;
    case Int3:
    case Float3: return 3;
    case Int4:
    case Float4: return 4;
    case Matrix3: return 3 * 3;
    case Matrix4: return 4 * 4;
    default: return 1;
    }
}

} // namespace

std::uint32_t SizeOf(EUniformType type) {
    return ComponentCount(type) * kComponentSize;
}

std::uint32_t PerDrawSlotsOf(EUniformType type, std::uint32_t count) {
    switch (type) {
    case EUniformType::Float3:
    case EUniformType::Float4: return count;
    case EUniformType::Matrix4: return 4 * count;
    default: return 0;
    }
}

// Running sums: each entry is where one uniform ends and the next begins, so there is one more
// than there are uniforms. A Float3 and then a Matrix4 give 0, 12, 76.
ShaderProgram::ShaderProgram(ProgramDesc desc) : mDesc(std::move(desc)), mOffsets{0} {
    for (const UniformDesc& uniform : mDesc.uniforms)
        mOffsets.push_back(mOffsets.back() + SizeOf(uniform.type) * uniform.count);
}

} // namespace QEL::Devices
