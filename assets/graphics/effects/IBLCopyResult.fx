// A convolved level, as it is.

#include "qel/ScreenQuad.fxh"

uniform sampler2D gColorTex <Sampler = "gColorSamp"; DefaultSampler = "PointClamp">;
uniform SamplerState gColorSamp;

pixel Copy {
void main() {
    color = texture(gColorTex, vUV);
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Copy; }
}
