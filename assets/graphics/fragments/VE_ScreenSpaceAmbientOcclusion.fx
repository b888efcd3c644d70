// "Measure" finds how much the surroundings rise above the tangent plane, from the images of NPR_NormalDepthIDPass.fx.
// "Shade" smooths that, and makes it the alpha of a black to blend over the scene.

#include "qel/ScreenQuad.fxh"
#include "fragments/ImagePass.fxh"

uniform sampler2D gPlaces;
uniform sampler2D gNormals;
uniform sampler2D gOcclusion;
uniform int BlurAmount;
uniform float occlusionStrength;

code {
const int kPatternSide = 4;
}

pixel Gather {
const int kSamples = 16;
const float kGoldenAngle = 2.3999632;
// Lower than this is taken for the facets of a smooth surface.
const float kLeastElevation = 0.12;

// What lies far in front of the place casts no halo on it.
float Occlusion(vec3 place, vec3 normal, vec4 other, float range) {
    vec3 apart = other.xyz - place;
    float span = length(apart);
    if (other.w == 0 || span == 0) return 0;

    return max(dot(apart, normal) / span - kLeastElevation, 0) * smoothstep(3.0, 0.5, span / range);
}

void main() {
    vec4 here = Tap(gPlaces);
    if (here.w == 0) discard;

    vec3 normal = Tap(gNormals).xyz;
    float radius = max(BlurAmount + 1 - kPatternSide / 2, 1);

    // A spiral, denser towards the middle, and another one for each pixel of the pattern.
    vec2 cell = mod(PicturePixel(gPlaces), kPatternSide);
    float phase = (cell.y * kPatternSide + cell.x + 0.5) / (kPatternSide * kPatternSide);

    float occlusion = 0;
    for (int i = 0; i < kSamples; ++i) {
        float angle = i * kGoldenAngle + 7 * radians(360.0) * phase;
        vec2 offset = Turned(vec2(mix(1, radius, (i + phase) / kSamples), 0), angle);
        occlusion += Occlusion(here.xyz, normal, Tap(gPlaces, ivec2(round(offset))), radius * here.w);
    }
    color = vec4(2.2 * occlusionStrength * occlusion / kSamples);
}
}

pixel Smooth {
// Averages over one whole pattern, but not across a jump in depth.
void main() {
    const float kLargestStep = 12;

    vec4 here = Tap(gPlaces);
    if (here.w == 0) discard;

    vec2 sum = vec2(0);
    for (int i = 0; i < kPatternSide * kPatternSide; ++i) {
        ivec2 offset = ivec2(i % kPatternSide, i / kPatternSide) - kPatternSide / 2;
        vec4 other = Tap(gPlaces, offset);
        if (other.w != 0 && abs(other.x - here.x) <= kLargestStep * here.w) sum += vec2(Tap(gOcclusion, offset).r, 1);
    }
    color = vec4(0, 0, 0, clamp(sum.x / sum.y, 0, 1));
}
}

technique Measure {
    pass P0 { vertex = Place; pixel = Gather; }
}

technique Shade {
    pass P0 { vertex = Place; pixel = Smooth; }
}
