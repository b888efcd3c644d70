// Red, green and blue from hue, saturation and value.

#include "qel/ScreenQuad.fxh"
#include "fragments/ImagePass.fxh"

uniform sampler2D gScene;

pixel Fill {
void main() {
    vec4 scene = Tap(gScene);
    color = vec4(ToRGB(scene.xyz), scene.a);
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
