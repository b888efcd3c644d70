// Dabs of a bristle brush, each with paint mixed a little differently. Their direction goes by the tone, so that it
// changes from face to face, and no other pixel needs to be read.

#include "qel/ScreenQuad.fxh"
#include "fragments/ImagePass.fxh"

uniform sampler2D gInput;

pixel Fill {
const vec2 kDabSize = vec2(36, 9);

void main() {
    vec4 image = Tap(gInput);
    float direction = -0.5 + 0.9 * floor(Luma(image.rgb) * 4);
    vec2 q = Turned(PicturePixel(gInput), direction);

    vec2 place = q / kDabSize + 1.2 * vec2(Noise(q / vec2(30, 3)) * 0.3, Noise(q / vec2(45, 20)));
    place.x += 7 * Random(vec2(floor(place.y), 1));
    vec2 dab = floor(place);

    float bristles = Noise(vec2(q.x / 18, q.y / 1.2) + 13 * dab) - 0.5;
    float ridge = 0.5 - fract(place.y);
    vec3 mixture = vec3(Random(dab + 3), Random(dab + 5), Random(dab + 7)) - 0.5;

    // Lighter paint is applied more evenly, which keeps a pale background calm.
    float strength = mix(1, 0.3, smoothstep(0.5, 1.0, Luma(image.rgb)));
    vec3 variation = 0.3 * (Random(dab) - 0.5) + 0.28 * bristles + 0.14 * ridge + 0.08 * mixture;
    color = vec4(image.rgb * (1 + strength * variation), image.a);
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
