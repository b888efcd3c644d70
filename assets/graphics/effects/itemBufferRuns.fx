// Each pixel walks one segment across the item buffer, and finds the next run in which the segment's id shows.
// `color` gets the start of the run; `runEnd` the point at which the walk stopped, and the flags.

#include "qel/ScreenQuad.fxh"

uniform sampler2D gStart <UIName = "start"; DefaultSampler = "PointClamp">;
uniform sampler2D gEnd <UIName = "end"; DefaultSampler = "PointClamp">;
uniform sampler2D gID <UIName = "col"; DefaultSampler = "PointClamp">;
uniform sampler2D gItemBuffer <UIName = "ItemBuffer"; DefaultSampler = "PointClamp">;
uniform int gPass <UIName = "passNum">;

output vec4 runEnd : COLOR1;

pixel Walk {
const int kUnfinished = 0x1;
const int kHasRun = 0x2;
const int kAtSegmentStart = 0x10;
const int kAtSegmentEnd = 0x20;

// The neighbours count, since a line is rasterized only to a pixel, and others cross it.
bool shows(uint id, vec2 point) {
    ivec2 size = textureSize(gItemBuffer, 0);
    ivec2 center = ivec2(floor((point * vec2(0.5, -0.5) + 0.5) * vec2(size)));

    for (int i = 0; i < 9; ++i) {
        ivec2 texel = clamp(center + ivec2(i % 3, i / 3) - 1, ivec2(0), size - 1);
        if (packUnorm4x8(texelFetch(gItemBuffer, texel, 0)) == id) return true;
    }
    return false;
}

// The range of t within 0..1 for which start + t * span is in the picture; reversed when there is none.
vec2 rangeInPicture(vec2 start, vec2 span) {
    vec2 range = vec2(0, 1);
    for (int axis = 0; axis < 2; ++axis) {
        if (span[axis] != 0.0) {
            vec2 t = (vec2(-1, 1) - start[axis]) / span[axis];
            range = vec2(max(range.x, min(t.x, t.y)), min(range.y, max(t.x, t.y)));
        } else if (abs(start[axis]) > 1.0) {
            return vec2(1, 0);
        }
    }
    return range;
}

void main() {
    ivec2 segment = ivec2(gl_FragCoord.xy);
    vec4 resumed = texelFetch(gStart, segment, 0);
    vec2 start = resumed.xy;
    vec2 end = texelFetch(gEnd, segment, 0).xy;
    uint id = packUnorm4x8(texelFetch(gID, segment, 0));

    color = vec4(end, 0, 1);
    runEnd = color;

    vec2 range = rangeInPicture(start, end - start);
    bool isFinished = gPass > 0 && (int(resumed.z) & kUnfinished) == 0;
    if (id == 0u || isFinished || !(range.x <= range.y)) return;

    vec2 from = mix(start, end, range.x);
    vec2 to = mix(start, end, range.y);
    vec2 pixels = min(abs(to - from) * 0.5, 1.0) * vec2(textureSize(gItemBuffer, 0));
    int steps = max(int(ceil(max(pixels.x, pixels.y))), 1);
    vec2 stride = (to - from) / float(steps);

    // A later pass starts on the point that ended the last run.
    int first = gPass > 0 ? 1 : 0;
    while (first <= steps && !shows(id, from + stride * float(first))) ++first;
    if (first > steps) return;

    int past = first + 1;
    while (past <= steps && shows(id, from + stride * float(past))) ++past;

    int flags = kHasRun | (first == 0 && range.x == 0.0 ? kAtSegmentStart : 0);
    color.xy = from + stride * float(first);
    if (past > steps && range.y == 1.0)
        runEnd.z = float(flags | kAtSegmentEnd);
    else
        runEnd.xyz = vec3(from + stride * float(past), flags | kUnfinished);
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Walk; }
}
