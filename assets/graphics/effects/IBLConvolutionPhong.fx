// The terms of Phong convolutions, for RENDER_TARGET_COUNT exponents at once. The viewport is cut into gTiling tiles, one
// for each texel of a block of the result; a tile's pixels share the source among them, so that they sum to that texel.

#include "qel/ScreenQuad.fxh"

#ifndef RENDER_TARGET_COUNT
#define RENDER_TARGET_COUNT 1
#endif

// Unit directions, with the solid angle of the cell below each in alpha.
uniform sampler2D gDirectionTex <Sampler = "DirectionSamp">;
uniform SamplerState DirectionSamp;
uniform sampler2D gHDRLatLongTex <Sampler = "gHDRLatLongSamp">;
uniform SamplerState gHDRLatLongSamp;
uniform vec2 gTiling = vec2(1);
// The centre of the block's first texel, and the step to the next.
uniform vec2 gBlockTexCoord0;
uniform vec2 gPixelSize;
uniform float gShininess[4];

#if RENDER_TARGET_COUNT > 1
output vec4 color1 : COLOR1;
#endif
#if RENDER_TARGET_COUNT > 2
output vec4 color2 : COLOR2;
#endif
#if RENDER_TARGET_COUNT > 3
output vec4 color3 : COLOR3;
#endif

pixel Weigh {
const float pi = 3.14159265;
const ivec2 texelsPerPixel = ivec2(4, 2);

// A direction lies on the border between two cells, and stands for half of each. Its own cell alone would make sharp
// lobes half as bright again at the top, and as much darker at the bottom. A pole counts for a sixth of the cell beside
// it; the lower one has no row, so the last row stands in for it.
float SolidAngle(int row, int rowCount) {
    float below = texelFetch(gDirectionTex, ivec2(0, row), 0).a;
    float above = texelFetch(gDirectionTex, ivec2(0, max(row - 1, 0)), 0).a;
    if (row == 0) return below / 6;
    return (above + below) / 2 + (row == rowCount - 1 ? below / 6 : 0.0);
}

// The lobe integrates to 1. Dividing here keeps the sums, which are half floats, in the range of the source.
vec4 Term(vec4 sum, int level) {
    return sum * ((gShininess[level] + 1) / (2 * pi));
}

void main() {
    ivec2 size = textureSize(gDirectionTex, 0);
    vec2 tile = floor(vUV * gTiling);
    vec3 axis = texelFetch(gDirectionTex, ivec2((gBlockTexCoord0 + tile * gPixelSize) * size), 0).xyz;
    ivec2 first = ivec2(gl_FragCoord.xy) * texelsPerPixel - ivec2(tile) * size;

    vec4 sums[RENDER_TARGET_COUNT];
    for (int level = 0; level < RENDER_TARGET_COUNT; ++level) sums[level] = vec4(0);

    for (int y = 0; y < texelsPerPixel.y; ++y) {
        float solidAngle = SolidAngle(first.y + y, size.y);
        for (int x = 0; x < texelsPerPixel.x; ++x) {
            ivec2 texel = first + ivec2(x, y);
            float logCosine = log2(max(dot(axis, texelFetch(gDirectionTex, texel, 0).xyz), 1e-30));
            vec4 light = texelFetch(gHDRLatLongTex, texel, 0) * solidAngle;
            for (int level = 0; level < RENDER_TARGET_COUNT; ++level)
                sums[level] += light * exp2(logCosine * gShininess[level]);
        }
    }

    color = Term(sums[0], 0);
#if RENDER_TARGET_COUNT > 1
    color1 = Term(sums[1], 1);
#endif
#if RENDER_TARGET_COUNT > 2
    color2 = Term(sums[2], 2);
#endif
#if RENDER_TARGET_COUNT > 3
    color3 = Term(sums[3], 3);
#endif
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Weigh; }
}
