// The shading lies over the colour, in a dark pencil of the same hue. The darkest of the scene, its lines, stays crisp.

#include "qel/ScreenQuad.fxh"
#include "fragments/ImagePass.fxh"

uniform sampler2D gScene;
uniform sampler2D gHue;
uniform sampler2D gShade;

pixel Fill {
void main() {
    vec4 scene = Tap(gScene);
    vec3 darkPencil = ToRGB(vec3(scene.xy, 0.2));
    float shading = max(1 - Tap(gShade).r, 0.9 * smoothstep(0.18, 0.0, scene.z));
    color = vec4(mix(Tap(gHue).rgb, darkPencil, shading), scene.a);
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
