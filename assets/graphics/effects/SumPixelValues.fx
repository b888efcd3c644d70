// Halves a texture by adding up each 2 x 2 texels.

#include "qel/ScreenQuad.fxh"

uniform sampler2D gSumTexture <Sampler = "gSumSamp">;
uniform SamplerState gSumSamp;
// Of the result, which may be a part of its target.
uniform vec2 gPixelSize;

pixel Add {
void main() {
    ivec2 first = 2 * ivec2(vUV / gPixelSize);
    color = texelFetch(gSumTexture, first, 0) + texelFetch(gSumTexture, first + ivec2(1, 0), 0) +
            texelFetch(gSumTexture, first + ivec2(0, 1), 0) + texelFetch(gSumTexture, first + ivec2(1, 1), 0);
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Add; }
}
