#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace QEL::Data {

/// The type of a stored value. Vectors and matrices are made of doubles.
enum class tValue : std::int32_t {
    None = 0,
    Binary = 1,
    Uuid = 2,
    String = 3,
    Uri = 4,
    Time = 5,
    Version = 6,
    Bool = 7,
    Int8 = 8,
    Uint8 = 9,
    Int16 = 10,
    Uint16 = 11,
    Int32 = 12,
    Uint32 = 13,
    Int64 = 14,
    Uint64 = 15,
    Scalar = 16,
    Double = 17,
    Vector2 = 18,
    Vector3 = 19,
    Vector4 = 20,
    Matrix2x2 = 21,
    Matrix3x3 = 22,
    Matrix4x4 = 23,
    Struct = 24, ///< Plain bytes, which may be read as any type.
};

constexpr bool IsText(tValue type) {
    return type >= tValue::String && type <= tValue::Version;
}

/// The bytes of one value; of a text, those of one unit in a binary stream. 0 for `None` and unknown codes.
constexpr std::size_t SizeOf(tValue type) {
    constexpr std::size_t kSizes[] = {0, 1, 16, 2, 2, 2,  2,  1,  1,  1,  2,   2, 4,
                                      4, 8, 8,  4, 8, 16, 24, 32, 32, 72, 128, 1};
    return type >= tValue::None && type <= tValue::Struct ? kSizes[static_cast<int>(type)] : 0;
}

/// The type under which a number or an enumerator is stored.
template <class T>
consteval tValue ValueTypeOf() {
    if constexpr (std::is_enum_v<T>) {
        return ValueTypeOf<std::underlying_type_t<T>>();
    } else if constexpr (std::is_same_v<T, bool>) {
        return tValue::Bool;
    } else if constexpr (std::is_floating_point_v<T>) {
        return std::is_same_v<T, float> ? tValue::Scalar : tValue::Double;
    } else {
        static_assert(std::is_integral_v<T>, "this type cannot be stored as a number");
        constexpr bool kSigned = std::is_signed_v<T>;
        if (sizeof(T) == 1) return kSigned ? tValue::Int8 : tValue::Uint8;
        if (sizeof(T) == 2) return kSigned ? tValue::Int16 : tValue::Uint16;
        if (sizeof(T) == 4) return kSigned ? tValue::Int32 : tValue::Uint32;
        return kSigned ? tValue::Int64 : tValue::Uint64;
    }
}

} // namespace QEL::Data
