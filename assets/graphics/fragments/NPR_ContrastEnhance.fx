// An S curve that keeps black, middle grey and white. `contrast` is its slope in the middle.

#include "qel/ScreenQuad.fxh"
#include "fragments/ImagePass.fxh"

uniform sampler2D gScene;
uniform float contrast;

pixel Fill {
void main() {
    vec4 scene = clamp(Tap(gScene), 0, 1);
    vec3 light = pow(scene.rgb, vec3(max(contrast, 0.01)));
    vec3 dark = pow(1 - scene.rgb, vec3(max(contrast, 0.01)));
    color = vec4(light / (light + dark), scene.a);
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
