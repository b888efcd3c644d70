// A change is recorded in the pixel before it; the pixel behind takes it over, which centres the line.

#include "qel/ScreenQuad.fxh"
#include "fragments/ImagePass.fxh"

uniform sampler2D gDepthGradients;
uniform sampler2D gNormalGradients;

pixel Fill {
float Change(int x, int y) {
    return max(Tap(gDepthGradients, ivec2(x, y)).r, Tap(gNormalGradients, ivec2(x, y)).r);
}

void main() {
    float change = max(max(Change(0, 0), Change(-1, 0)), max(Change(0, -1), Change(-1, -1)));
    color = vec4(vec3(1 - change), 1);
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
