// Grey, and a stretch of the tones that turns light fills white and dark ones black.

#include "qel/ScreenQuad.fxh"
#include "fragments/ImagePass.fxh"

uniform sampler2D gScene;
uniform bool useGrayscale;
uniform bool useContrast;

pixel Fill {
void main() {
    const float kBlackPoint = 0.15;
    const float kWhitePoint = 0.85;

    color = Tap(gScene);
    if (useGrayscale) color.rgb = vec3(Luma(color.rgb));
    if (useContrast) color.rgb = clamp((color.rgb - kBlackPoint) / (kWhitePoint - kBlackPoint), 0, 1);
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
