// Follows an edge both ways to the ends of its step, and blends across it by what a straight edge through those ends
// would cover.

#include "qel/ScreenQuad.fxh"
#include "fragments/ImagePass.fxh"

uniform sampler2D gScene;

pixel Fill {
const float kLeastContrast = 0.06;
const int kLongestSearch = 12;

float LumaAt(ivec2 offset) {
    return Luma(Tap(gScene, offset).rgb);
}

bool RunsAlongX(float own, vec4 sides) {
    vec4 corners = vec4(LumaAt(ivec2(-1, -1)), LumaAt(ivec2(1, -1)), LumaAt(ivec2(-1, 1)), LumaAt(ivec2(1, 1)));
    vec3 bendsInY = vec3(corners.xy + corners.zw - 2 * sides.xy, sides.z + sides.w - 2 * own);
    vec3 bendsInX = vec3(corners.xz + corners.yw - 2 * sides.zw, sides.x + sides.y - 2 * own);
    return dot(abs(bendsInY), vec3(1, 1, 2)) >= dot(abs(bendsInX), vec3(1, 1, 2));
}

// How far the step goes on, and how the brightness on the edge changes there.
vec2 EndOfStep(ivec2 along, ivec2 across) {
    float start = LumaAt(ivec2(0)) + LumaAt(across);
    float contrast = abs(LumaAt(ivec2(0)) - LumaAt(across));

    for (int i = 1; i <= kLongestSearch; ++i) {
        float change = LumaAt(i * along) + LumaAt(i * along + across) - start;
        if (abs(change) > contrast / 2) return vec2(i - 0.5, change);
    }
    return vec2(kLongestSearch, 0);
}

void main() {
    float own = LumaAt(ivec2(0));
    vec4 sides = vec4(LumaAt(ivec2(-1, 0)), LumaAt(ivec2(1, 0)), LumaAt(ivec2(0, -1)), LumaAt(ivec2(0, 1)));
    vec4 jumps = abs(sides - own);

    color = Tap(gScene);
    if (max(max(jumps.x, jumps.y), max(jumps.z, jumps.w)) < kLeastContrast) return;

    ivec2 along = RunsAlongX(own, sides) ? ivec2(1, 0) : ivec2(0, 1);
    vec2 jumpsAcross = along.x == 1 ? jumps.zw : jumps.xy;
    ivec2 across = jumpsAcross.x > jumpsAcross.y ? -along.yx : along.yx;

    vec2 back = EndOfStep(-along, across);
    vec2 ahead = EndOfStep(along, across);
    vec2 nearer = back.x < ahead.x ? back : ahead;

    // At the nearer end the edge moves either into this pixel's row, or away from it.
    bool isCrossed = nearer.y * (LumaAt(across) - own) > 0;
    if (isCrossed) color = mix(color, Tap(gScene, across), 0.5 - nearer.x / (back.x + ahead.x));
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
