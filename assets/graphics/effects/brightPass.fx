// Keeps the bright areas, multiplied by their alpha. A background of alpha 0 is never bright.

#include "qel/ScreenQuad.fxh"

uniform sampler2D gInput <UIName = "input"; DefaultSampler = "PointClamp">;
uniform float threshold = 0.7;

pixel Fill {
void main() {
    vec4 texel = texture(gInput, vUV);
    float luminance = dot(texel.rgb, vec3(0.2126, 0.7152, 0.0722));
    float share = clamp((luminance - threshold) / max(1 - threshold, 1e-3), 0, 1);
    color = vec4(texel.rgb, 1) * share * texel.a;
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
