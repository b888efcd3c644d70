// Hue, saturation and value in place of red, green and blue.

#include "qel/ScreenQuad.fxh"
#include "fragments/ImagePass.fxh"

uniform sampler2D gScene;

pixel Fill {
void main() {
    vec4 scene = Tap(gScene);
    color = vec4(ToHSV(scene.rgb), scene.a);
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
