// A change is recorded in the pixel before it; the pixel behind takes it over, which centres the line.

#include "qel/ScreenQuad.fxh"
#include "fragments/ImagePass.fxh"

uniform sampler2D gDepthGradients;
uniform sampler2D gNormalGradients;

pixel Fill {
vec2 Changes(int x, int y) {
    return max(Tap(gDepthGradients, ivec2(x, y)).xy, Tap(gNormalGradients, ivec2(x, y)).xy);
}

void main() {
    vec2 changes = max(Changes(0, 0), vec2(Changes(-1, 0).x, Changes(0, -1).y));
    color = vec4(vec3(1 - max(changes.x, changes.y)), 1);
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
