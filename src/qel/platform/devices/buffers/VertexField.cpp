/*
 * Converts single vertex fields between their stored bytes and four floats. WithComponent turns
 * the run-time field type into a C++ component type, and the sizing, decoding and encoding
 * functions each pass it a lambda that works for all of them. Bytes are copied with memcpy, so a
 * field needs no particular alignment.
 */
#include <qel/platform/devices/buffers/VertexField.h>

#include <algorithm>
#include <limits>

namespace QEL::Devices {
namespace {

constexpr float kColorScale = 255;

/// Calls `action` with a value of the type in which each component is stored.
template <class Action>
auto WithComponent(EVertexFieldType type, const Action& action) {
    using enum EVertexFieldType;
    // An unknown type ends up as float, which does no harm because ComponentCount gives 0 for it
    // and the loops then do nothing.
    if (type == PackedColor || type == UByte4) return action(std::uint8_t());
    if (type == Short2 || type == Short4) return action(std::int16_t());
    if (type >= Int1 && type <= Int4) return action(std::int32_t());
    return action(float());
}

template <class Component>
Component Narrow(float value) {
    if constexpr (std::is_integral_v<Component>) {
        using Limits = std::numeric_limits<Component>;
        // NaN becomes 0, since converting it to an integer is undefined. Clamping in double
        // matters for 32 bits: 2147483647 as a float rounds up to 2147483648, which no longer
        // fits. For 16 bits, 40000 becomes 32767 and 3.9 becomes 3.
        return std::isnan(value) ? Component() : Component(std::clamp<double>(value, Limits::min(), Limits::max()));
    } else {
        return value;
    }
}

} // namespace

int ComponentCount(EVertexFieldType type) {
    switch (type) {
        using enum EVertexFieldType;
    case Float1:
    case Int1: return 1;
    case Float2:
    case Int2:
    case Short2: return 2;
    case Float3:
    case Int3: return 3;
    case Float4:
    case Int4:
    case Short4:
    case PackedColor:
    case UByte4: return 4;
    }
    return 0;
}

int WordCount(EVertexFieldType type) {
    const int componentSize = WithComponent(type, [](auto component) { return int(sizeof component); });
    // Short4 gives 4 * 2 / 4 = 2 words, and PackedColor gives 4 * 1 / 4 = 1.
    return ComponentCount(type) * componentSize / kVertexWordSize;
}

vec4f DecodeField(const std::byte* field, EVertexFieldType type) {
    vec4f value(0, 0, 0, 1);
    WithComponent(type, [&](auto component) {
        for (int i = 0; i < ComponentCount(type); ++i) {
            std::memcpy(&component, field + i * sizeof component, sizeof component);
            value[i] = float(component);
        }
    });
    return type == EVertexFieldType::PackedColor ? value / kColorScale : value;
}

void EncodeField(std::byte* field, EVertexFieldType type, const vec4f& value) {
    WithComponent(type, [&](auto component) {
        for (int i = 0; i < ComponentCount(type); ++i) {
            // Rounding keeps colors from drifting down through truncation: 0.5 becomes 127.5, is
            // stored as 128 and reads back as about 0.502.
            const float stored = type == EVertexFieldType::PackedColor ? std::round(value[i] * kColorScale) : value[i];
            component = Narrow<decltype(component)>(stored);
            std::memcpy(field + i * sizeof component, &component, sizeof component);
        }
    });
}

} // namespace QEL::Devices
