#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace QEL::Devices {

/// The input location at which a vertex shader finds a channel: `layout(location = 1) in vec3 normal`.
/// A channel that no stream supplies reads (0, 0, 0, 1), except that the colours read white.
enum class EVertexAttribute : std::uint8_t {
    Position = 0,
    Normal = 1,
    Color = 2,
    Tangent = 3,
    Bitangent = 4,
    SecondColor = 5,
    TexCoord0 = 8, ///< Set k is at 8 + k; see TexCoordAttribute.
};

inline constexpr int kMaxVertexAttributes = 16;
inline constexpr int kMaxTexCoordSets = 8;

constexpr EVertexAttribute TexCoordAttribute(int set) {
    return EVertexAttribute(int(EVertexAttribute::TexCoord0) + set);
}

/// How the components of a channel are stored. Shaders read all of them as floats.
enum class EComponentType : std::uint8_t {
    Float,
    Half,
    UInt8,
    UInt8Normalized,
    Int16,
    Int16Normalized,
    UInt16,
    UInt16Normalized,
    Int32,
    UInt32,
};

/// The bytes of one component.
constexpr std::uint32_t SizeOf(EComponentType type) {
    switch (type) {
    case EComponentType::UInt8:
    case EComponentType::UInt8Normalized: return 1;
    case EComponentType::Half:
    case EComponentType::Int16:
    case EComponentType::Int16Normalized:
    case EComponentType::UInt16:
    case EComponentType::UInt16Normalized: return 2;
    case EComponentType::Float:
    case EComponentType::Int32:
    case EComponentType::UInt32: break;
    }
    return 4;
}

struct StreamAttribute {
    auto operator<=>(const StreamAttribute&) const = default;

    EVertexAttribute location = EVertexAttribute::Position;
    EComponentType type = EComponentType::Float;
    std::uint8_t components = 3; ///< 1 to 4.
    std::uint16_t offset = 0;    ///< In bytes from the start of the record.
};

/// What the records of one vertex stream hold. Interned: equal layouts are one object, which lives as long as the
/// process, so a vertex format looks its layout up once and draws compare pointers.
struct StreamLayout {
    /// `instanceStep` is 0 for a record per vertex, n for a record per n instances. Thread-safe; takes a lock.
    static const StreamLayout* Intern(std::span<const StreamAttribute> attributes, std::uint32_t stride,
                                      std::uint32_t instanceStep = 0);

    auto operator<=>(const StreamLayout&) const = default;

    std::vector<StreamAttribute> attributes;
    std::uint32_t stride = 0; ///< In bytes.
    std::uint32_t instanceStep = 0;
};

} // namespace QEL::Devices
