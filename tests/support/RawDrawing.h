#pragma once

#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/device/resources/ShaderProgram.h>

/// Drawing with a bare device, below effects and meshes.
namespace QEL::Testing {

inline constexpr _Box2 kWholeClipSpace{-1, -1, 1, 1};

/// Fills a rectangle of clip space with a flat colour. It is clockwise if its minimum lies left of and below its
/// maximum.
void FillRectangle(Devices::AVirtualDevice& device, const vec4f& color, const _Box2& rectangle = kWholeClipSpace,
                   float depth = 0.5f);

/// A program of the same rectangle, whose fragment stage is `declarations` and `body`. It has `uv`, with (0, 0) at the
/// top left, `color`, and may declare a sampler `image`.
std::shared_ptr<const Devices::ShaderProgram> RectangleProgram(const std::string& declarations,
                                                               const std::string& body);

void DrawRectangle(Devices::AVirtualDevice& device, const std::shared_ptr<const Devices::ShaderProgram>& program,
                   const vec4f& color = {}, const _Box2& rectangle = kWholeClipSpace, float depth = 0.5f);

/// Stretches a 2D texture over the viewport, without smoothing.
void DrawTexture(Devices::AVirtualDevice& device, const Devices::TextureStorage& texture);

template <class T>
std::vector<std::byte> BytesOf(const std::vector<T>& values) {
    const auto bytes = std::as_bytes(std::span(values));
    return {bytes.begin(), bytes.end()};
}

} // namespace QEL::Testing
