// A Gaussian blur along one axis.

#include "qel/ScreenQuad.fxh"

uniform sampler2D gInput <UIName = "input"; DefaultSampler = "PointClamp">;
uniform vec2 passScale = vec2(1, 0); // The step from tap to tap, in texels.
uniform float width = 25;            // Of the whole kernel, in taps: five standard deviations.

pixel Fill {
void main() {
    vec2 stride = passScale / textureSize(gInput, 0);
    int radius = int(clamp(width / 2, 0, 128));

    vec4 sum = texture(gInput, vUV);
    float total = 1;
    for (int i = 1; i <= radius; ++i) {
        float deviations = 5 * i / width;
        float weight = exp(-0.5 * deviations * deviations);
        sum += weight * (texture(gInput, vUV - i * stride) + texture(gInput, vUV + i * stride));
        total += 2 * weight;
    }
    color = sum / total;
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
