#pragma once

#include <qel/text/generators/IRenderableGenerator.h>

namespace QEL::Devices {
class AVirtualDevice;
class VertexBufferBuilder;
} // namespace QEL::Devices

namespace QEL::Text {

class ASHFontDevice;

/// Draws the characters of a stroke font as one list of lines for each run. Borrows the device.
class SHBasedRenderableGenerator : public IRenderableGenerator {
public:
    explicit SHBasedRenderableGenerator(Devices::AVirtualDevice* device) : mDevice(device) {}

    EGenerateResult GenerateRenderable(const ATextRun& run, StyleKey key, Devices::ListOfRenderables& items,
                                       int& levelLimit) override;

    /// Appends two vertices for each line; a circle takes 23 lines and an arc 15, whatever their size.
    static void GenerateVertices(wchar_t code, bool vertical, const vec2f& position, const vec2f& scale,
                                 const ASHFontDevice& font, Devices::VertexBufferBuilder& lines);

private:
    Devices::AVirtualDevice* mDevice;
};

/// An item that draws pairs of vertices as lines of one colour; null when the device has no solid effect.
AutoPtr<Devices::IRenderItem> MakeLineItem(Devices::AVirtualDevice* device, const Devices::VertexBufferBuilder& lines,
                                           const vec4f& color);

} // namespace QEL::Text
