// Into a target of half the size: the mean of four texels.

#include "qel/ScreenQuad.fxh"

uniform sampler2D gInput <UIName = "input"; DefaultSampler = "PointClamp">;

pixel Fill {
void main() {
    vec2 reach = 0.5 / textureSize(gInput, 0);
    color = 0.25 * (texture(gInput, vUV - reach) + texture(gInput, vUV + vec2(reach.x, -reach.y)) +
                    texture(gInput, vUV + reach) + texture(gInput, vUV + vec2(-reach.x, reach.y)));
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
