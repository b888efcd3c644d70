// Compares each pixel with the next to the right and below. A jump in depth is measured from the tangent planes, in
// pixels, so that neither a slanted face nor the scale of the model matters.

#include "qel/ScreenQuad.fxh"
#include "fragments/ImagePass.fxh"

uniform sampler2D gDepth;
uniform sampler2D gNormals;

output vec4 normalChange : COLOR1;

pixel Fill {
// Of depth and of normal.
vec2 ChangesTowards(ivec2 offset) {
    vec4 here = Tap(gDepth);
    vec4 there = Tap(gDepth, offset);
    if (here.w == 0 || there.w == 0) return vec2(here.w != there.w, 0);

    vec3 normal = Tap(gNormals).xyz;
    vec3 otherNormal = Tap(gNormals, offset).xyz;
    vec3 apart = there.xyz - here.xyz;
    float gap = min(abs(dot(apart, normal)), abs(dot(apart, otherNormal))) / min(here.w, there.w);
    return vec2(smoothstep(2, 3, gap), smoothstep(0.45, 0.6, distance(normal, otherNormal)));
}

void main() {
    // Red is the change to the right, green that downwards.
    vec2 right = ChangesTowards(ivec2(1, 0));
    vec2 down = ChangesTowards(ivec2(0, 1));
    color = vec4(right.x, down.x, 0, 1);
    normalChange = vec4(right.y, down.y, 0, 1);
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
