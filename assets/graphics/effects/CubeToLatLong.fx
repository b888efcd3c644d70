// A cube map, unrolled: each texel takes the direction that the same texel of the look-up texture holds.

#include "qel/ScreenQuad.fxh"

uniform samplerCube gHDRCubeTex <Sampler = "HDRCubeSamp">;
uniform SamplerState HDRCubeSamp;
uniform sampler2D gDirectionTex <Sampler = "DirectionSamp">;
uniform SamplerState DirectionSamp;

pixel Unroll {
void main() {
    color = texture(gHDRCubeTex, texelFetch(gDirectionTex, ivec2(gl_FragCoord.xy), 0).xyz);
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Unroll; }
}
