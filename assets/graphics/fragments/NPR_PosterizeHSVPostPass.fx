// Flat bands of value. Saturation gets three times as many, and hues stay, so that every material keeps its colour.

#include "qel/ScreenQuad.fxh"
#include "fragments/ImagePass.fxh"

uniform sampler2D gScene;
uniform int levels;

pixel Fill {
void main() {
    vec4 scene = Tap(gScene);
    vec2 bands = max(levels, 1) * vec2(3, 1);

    // Values are mostly rounded up: shadows keep some colour, and only what is nearly black becomes so.
    color = vec4(scene.x, floor(scene.yz * bands + vec2(0.5, 0.75)) / bands, scene.a);
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
