// Changes hue, saturation and value of an RGB image.

#include "qel/ScreenQuad.fxh"
#include "fragments/ImagePass.fxh"

uniform sampler2D gScene;
uniform float hueShift;
uniform float saturationScale;
uniform float valueScale;

pixel Fill {
void main() {
    vec4 scene = Tap(gScene);
    vec3 hsv = ToHSV(scene.rgb);
    color = vec4(ToRGB(vec3(hsv.x + hueShift / 360, clamp(hsv.yz * vec2(saturationScale, valueScale), 0, 1))), scene.a);
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
