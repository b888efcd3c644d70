#pragma once

#include <qel/platform/objects/math/Vector.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace QEL::Devices {

/// How a field is stored. The values are kept in files.
enum class EVertexFieldType : std::int32_t {
    Float1 = 0,
    Float2 = 1,
    Float3 = 2,
    Float4 = 3,
    PackedColor = 4, ///< Red, green, blue and alpha bytes that stand for 0 to 1.
    UByte4 = 5,
    Short2 = 6,
    Short4 = 7,
    Int1 = 20,
    Int2 = 21,
    Int3 = 22,
    Int4 = 23,
};

/// What a field means: the kind in the low byte, the set in the second. The values are kept in files.
enum class EVertexFieldUsage : std::int32_t {
    Position = 0,
    Normal = 3,
    TexCoord = 5, ///< Set 0; see TexCoordUsage for the others.
    Tangent = 6,
    Binormal = 7,
    Color = 10,
};

constexpr EVertexFieldUsage UsageKind(EVertexFieldUsage usage) {
    return EVertexFieldUsage(int(usage) & 0xFF);
}
constexpr int UsageSet(EVertexFieldUsage usage) {
    return int(usage) >> 8 & 0xFF;
}
constexpr EVertexFieldUsage UsageInSet(EVertexFieldUsage kind, int set) {
    return EVertexFieldUsage(int(UsageKind(kind)) | (set & 0xFF) << 8);
}
/// Shaders read sets 0 to 7.
constexpr EVertexFieldUsage TexCoordUsage(int set) {
    return UsageInSet(EVertexFieldUsage::TexCoord, set);
}

/// Offsets and strides of vertices count words of this many bytes.
inline constexpr int kVertexWordSize = 4;

/// Both are 0 for a type that is none of the above.
int ComponentCount(EVertexFieldType type);
int WordCount(EVertexFieldType type);

/// One channel of a vertex.
struct VertexField {
    VertexField() = default;
    VertexField(EVertexFieldUsage usage, EVertexFieldType type, int offset = 0, int instanceCount = 0)
        : mType(type),
          mUsage(usage),
          mOffset(std::int16_t(offset)),
          mUsageIndex(std::int16_t(UsageSet(usage))),
          mInstanceCount(std::int16_t(instanceCount)) {}

    bool operator==(const VertexField&) const = default;

    /// The usage with its set, whether that was given in the usage's second byte or as the usage index.
    EVertexFieldUsage Usage() const { return UsageSet(mUsage) ? mUsage : UsageInSet(mUsage, mUsageIndex); }
    int ByteOffset() const { return mOffset * kVertexWordSize; }
    int SizeInMemory() const { return WordCount(mType) * kVertexWordSize; }

    /// False for an unknown type or a negative place. A format keeps such a field, but nothing reads or draws it.
    bool IsUsable() const { return WordCount(mType) > 0 && mOffset >= 0 && mStreamIndex >= 0; }

    EVertexFieldType mType = EVertexFieldType::Float3;
    EVertexFieldUsage mUsage = EVertexFieldUsage::Position;
    std::int16_t mOffset = 0; ///< In words, from the start of the vertex in its stream.
    std::int16_t mStreamIndex = 0;
    std::int16_t mUsageIndex = 0;
    std::int16_t mInstanceCount = 0; ///< In an instance buffer, the instances that share a record; 0 counts as 1.
};

/// A field of any type as four floats; components it lacks read (0, 0, 0, 1).
vec4f DecodeField(const std::byte* field, EVertexFieldType type);
/// Integer types take the value truncated and clamped to their range.
void EncodeField(std::byte* field, EVertexFieldType type, const vec4f& value);

/// The field type that holds `T` as it is. `T` is float, vec2f, vec3f or vec4f, here and in all typed access to fields.
template <class T>
inline constexpr auto kFieldTypeOf = EVertexFieldType(sizeof(T) / sizeof(float) - 1);

template <class T>
T LoadField(const std::byte* field, EVertexFieldType type) {
    T value{};
    if (type == kFieldTypeOf<T>) {
        std::memcpy(static_cast<void*>(&value), field, sizeof value);
    } else {
        const vec4f decoded = DecodeField(field, type);
        std::memcpy(static_cast<void*>(&value), &decoded, sizeof value);
    }
    return value;
}

template <class T>
void StoreField(std::byte* field, EVertexFieldType type, const T& value) {
    if (type == kFieldTypeOf<T>) {
        std::memcpy(field, &value, sizeof value);
    } else {
        vec4f widened(0, 0, 0, 1);
        std::memcpy(static_cast<void*>(&widened), &value, sizeof value);
        EncodeField(field, type, widened);
    }
}

} // namespace QEL::Devices
