// Four flat greys, by brightness.

#include "qel/ScreenQuad.fxh"
#include "fragments/ImagePass.fxh"

uniform sampler2D gScene;

pixel Fill {
void main() {
    const vec3 kThresholds = vec3(0.16, 0.36, 0.6);
    const vec3 kSteps = vec3(0.4, 0.32, 0.28);

    vec4 scene = Tap(gScene);
    color = vec4(vec3(dot(kSteps, step(kThresholds, vec3(Luma(scene.rgb))))), scene.a);
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
