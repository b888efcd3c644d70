// Cross-hatching where the value is low.

#include "qel/ScreenQuad.fxh"
#include "fragments/ImagePass.fxh"

uniform sampler2D gScene;

pixel Fill {
void main() {
    color = vec4(vec3(1 - CrossHatching(PicturePixel(gScene), 1 - Tap(gScene).z)), 1);
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
