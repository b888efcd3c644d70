// Quads of a fixed size on the screen. SymbolSetEffectInstance knows the parameters by their order.

uniform sampler2D gTexture : Texture <UIName = "Texture"; Macro = "TEXTURED"; When = "TEXTURED">;
uniform vec2 gSize <UIName = "SymbolSize"> = vec2(16);

uniform vec2 gViewport : ViewportPixelSize;
uniform vec4 gOverrideColor : OverrideColor <When = "QEL_OVERRIDE_COLOR">;

attribute vec3 position : POSITION;
attribute vec4 symbolColor : COLOR;
attribute vec2 corner : TEXCOORD0 <When = "TEXTURED">;
attribute vec2 uv : TEXCOORD1 <When = "TEXTURED">;

flat varying vec4 vColor;
varying vec2 vUV <When = "TEXTURED">;
output vec4 color : COLOR0;

vertex Span {
void main() {
    // A symbol without an atlas has no corners; its vertices go clockwise from the top left all the same.
    const vec2 corners[4] = {vec2(-0.5, 0.5), vec2(0.5, 0.5), vec2(0.5, -0.5), vec2(-0.5, -0.5)};
    vec2 offset = corners[gl_VertexID & 3];
#ifdef TEXTURED
    if (corner != vec2(0)) offset = corner;
    vUV = corner != vec2(0) ? uv : offset * vec2(1, -1) + 0.5;
#endif
    gl_Position = qelProject(position);
    gl_Position.xy += offset * gSize * 2 / gViewport * gl_Position.w;
    vColor = symbolColor;
}
}

pixel Fill {
void main() {
    color = vColor;
#ifdef TEXTURED
    color *= texture(gTexture, vUV);
    if (color.a < 1.0 / 512) discard;
#endif
#ifdef QEL_OVERRIDE_COLOR
    color = gOverrideColor;
#endif
}
}

technique Main {
    pass P0 { vertex = Span; pixel = Fill; }
}
