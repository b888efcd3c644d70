// The darkest or the lightest within a disc. Pixels on its rim count in part, so lines take any width.

#include "qel/ScreenQuad.fxh"
#include "fragments/ImagePass.fxh"

uniform sampler2D gScene;
uniform float dilateRadius;
uniform bool dilateDark;

pixel Fill {
void main() {
    const float kLargestRadius = 32;

    float radius = clamp(dilateRadius, 0, kLargestRadius);
    int reach = int(ceil(radius));
    vec4 own = Tap(gScene);

    color = own;
    for (int y = -reach; y <= reach; ++y) {
        for (int x = -reach; x <= reach; ++x) {
            float share = clamp(radius + 1 - length(vec2(x, y)), 0, 1);
            vec3 other = mix(own.rgb, Tap(gScene, ivec2(x, y)).rgb, share);
            color.rgb = dilateDark ? min(color.rgb, other) : max(color.rgb, other);
        }
    }
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
