// Grey cross-hatching on white paper.

#include "qel/ScreenQuad.fxh"
#include "fragments/ImagePass.fxh"

uniform sampler2D gScene;

pixel Fill {
void main() {
    const float kGraphite = 0.12;
    const float kPressure = 0.8;

    vec4 scene = Tap(gScene);
    float darkness = 1 - Luma(scene.rgb);

    // What is nearly black is a line, and gets one firm stroke.
    float cover = max(CrossHatching(PicturePixel(gScene), kPressure * darkness), 0.9 * smoothstep(0.82, 1.0, darkness));
    color = vec4(vec3(mix(1, kGraphite, cover)), scene.a);
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
