// A texture, stretched over the viewport.

#include "qel/ScreenQuad.fxh"

uniform sampler2D gInput <UIName = "input"; DefaultSampler = "PointClamp">;

pixel Fill {
void main() {
    color = texture(gInput, vUV);
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
