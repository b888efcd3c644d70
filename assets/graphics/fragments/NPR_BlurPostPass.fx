// A Gaussian blur along one axis, cut off at `blurWidth`, which is two standard deviations.

#include "qel/ScreenQuad.fxh"
#include "fragments/ImagePass.fxh"

uniform sampler2D gInput;
uniform float blurWidth;
uniform vec2 axis;

pixel Fill {
void main() {
    const float kLargestWidth = 128;

    vec4 sum = Tap(gInput);
    float total = 1;
    for (int i = 1; i <= min(blurWidth, kLargestWidth); ++i) {
        float weight = exp(-2 * i * i / (blurWidth * blurWidth));
        sum += weight * (Tap(gInput, -i * ivec2(axis)) + Tap(gInput, i * ivec2(axis)));
        total += 2 * weight;
    }
    color = sum / total;
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
