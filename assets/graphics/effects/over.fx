// A over B. The colours of A are already multiplied by its alpha.

#include "qel/ScreenQuad.fxh"

uniform sampler2D A <DefaultSampler = "PointClamp">;
uniform sampler2D B <DefaultSampler = "PointClamp">;

pixel Fill {
void main() {
    vec4 front = texture(A, vUV);
    color = front + (1 - front.a) * texture(B, vUV);
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
