// Strokes in the pure hue on white paper; the more saturated the colour, the denser they lie.

#include "qel/ScreenQuad.fxh"
#include "fragments/ImagePass.fxh"

uniform sampler2D gScene;

pixel Fill {
void main() {
    vec3 hsv = Tap(gScene).xyz;
    vec2 p = PicturePixel(gScene);

    float strokes = max(Hatching(p, -1.0, 3.4), 0.8 * Hatching(p, -0.75, 2.7));
    float cover = clamp((0.3 + 0.85 * strokes) * (0.55 + 0.9 * Tooth(p)), 0, 1);
    color = vec4(ToRGB(vec3(hsv.x, min(1.25 * hsv.y, 1) * cover, 1)), 1);
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
