// Lines as ink over the scene. Lines that have their colour already keep it, so two of these may follow each other.

#include "qel/ScreenQuad.fxh"
#include "fragments/ImagePass.fxh"

uniform sampler2D gScene <Macro = "HAS_SCENE">;
uniform sampler2D gEdge <Macro = "HAS_EDGE">;
uniform sampler2D gSilhouette <Macro = "HAS_SILHOUETTE">;
uniform vec4 edgeCompMapColor;

pixel Fill {
float Darkness(vec3 rgb) {
    return 1 - min(rgb.r, min(rgb.g, rgb.b));
}

void main() {
    vec3 lines = vec3(1);
#ifdef HAS_EDGE
    lines = min(lines, Tap(gEdge).rgb);
#endif
#ifdef HAS_SILHOUETTE
    lines = min(lines, Tap(gSilhouette).rgb);
#endif

    vec4 scene = vec4(1);
#ifdef HAS_SCENE
    scene = Tap(gScene);
#endif

    // A line that is inked already is no darker than its ink, and must still cover in full.
    float darkness = Darkness(lines);
    float cover = min(darkness / max(Darkness(edgeCompMapColor.rgb), 1e-3), 1);
    color = mix(scene, vec4(edgeCompMapColor.rgb, 1), cover);
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
