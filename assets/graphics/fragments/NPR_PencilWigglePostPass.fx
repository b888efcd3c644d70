// Fill and lines are each read a few pixels off, by an offset that wanders over the picture.

#include "qel/ScreenQuad.fxh"
#include "fragments/ImagePass.fxh"

uniform sampler2D gFill <Macro = "HAS_FILL">;
uniform sampler2D gEdge <Macro = "HAS_EDGE">;
uniform bool ignoreLines;

pixel Fill {
// Up to `reach` pixels each way.
vec2 Wander(vec2 p, float wavelength, float seed, float reach) {
    return reach * (2 * vec2(Noise(p / wavelength + seed), Noise(p / wavelength + seed + 57)) - 1);
}

vec4 Chalk(vec2 p) {
    vec4 fill = TapBetween(gFill, Wander(p, 30, 11, 3) + Wander(p, 2.5, 5, 2));
    float rubbed = Noise(Turned(p, -0.7) / vec2(22, 2.5));
    float paper = 0.1 + 0.45 * smoothstep(0.4, 0.9, mix(Tooth(p), rubbed, 0.5));
    return vec4(mix(fill.rgb, vec3(1), paper), fill.a);
}

vec3 SketchedLines(vec2 p, float seed, float pressure) {
    vec3 lines = TapBetween(gEdge, Wander(p, 34, seed, 3.5)).rgb;
    return mix(vec3(1), lines, min(pressure * (0.55 + 0.8 * Tooth(p + seed)), 1));
}

void main() {
    color = vec4(1);
#ifdef HAS_FILL
    color = Chalk(PicturePixel(gFill));
#endif
#ifdef HAS_EDGE
    if (ignoreLines) return;

    vec2 p = PicturePixel(gEdge);
    color.rgb *= SketchedLines(p, 0, 0.9) * SketchedLines(p, 31, 0.45);
#endif
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
