// Black, with an alpha of how much the surroundings rise above the tangent plane. Its images are those of
// NPR_NormalDepthIDPass.fx.

#include "qel/ScreenQuad.fxh"
#include "fragments/ImagePass.fxh"

uniform sampler2D gPlaces;
uniform sampler2D gNormals;
uniform int BlurAmount;
uniform float occlusionStrength;

pixel Fill {
const int kSamples = 32;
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
    float radius = max(BlurAmount + 1, 1);

    // A spiral, denser towards the middle. It is the same for every pixel, which leaves no noise to blur away.
    float occlusion = 0;
    for (int i = 0; i < kSamples; ++i) {
        vec2 offset = Turned(vec2(mix(1, radius, (i + 0.5) / kSamples), 0), i * kGoldenAngle);
        occlusion += Occlusion(here.xyz, normal, Tap(gPlaces, ivec2(round(offset))), radius * here.w);
    }
    color = vec4(0, 0, 0, clamp(2.2 * occlusionStrength * occlusion / kSamples, 0, 1));
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
