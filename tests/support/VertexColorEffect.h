/*
 * Supplies an unlit, untextured effect: the vertex stage projects the position and hands the tint
 * on, and the pixel stage writes the interpolated tint, alpha included.
 */
#pragma once

#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/effects/EffectCache.h>

namespace QEL::Testing {

/// Draws the colours of the vertices. Scripts find it as "VertexColors".
inline AutoPtr<Devices::ARenderEffect> VertexColorEffect(Devices::AVirtualDevice& device) {
    // The vertex stage reads both attributes, so a mesh needs a COLOR beside its POSITION.
    return device.Effects().AcquireFromText(R"(
        attribute vec3 position : POSITION;
        attribute vec4 tint : COLOR;
        varying vec4 vTint;
        output vec4 color : COLOR0;
        vertex Place { void main() { gl_Position = qelProject(position); vTint = tint; } }
        pixel Fill { void main() { color = vTint; } }
        technique Main { pass P0 { vertex = Place; pixel = Fill; } })",
                                            "VertexColors"_id);
}

} // namespace QEL::Testing
