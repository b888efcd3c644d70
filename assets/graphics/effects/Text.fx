// Glyphs and their backgrounds. TextEffect defines one of TEXTURED, SHADER and BACKGROUND. Depth priority, DRAW_ORDER_Z
// and clipping are qelProject's.

attribute vec3 position : POSITION;
output vec4 color : COLOR0;

#ifdef BACKGROUND
attribute vec4 tint : COLOR;
#else
uniform vec3 gColor : Color = vec3(1);
uniform float gOpacity : Opacity = 1;
attribute vec2 uv : TEXCOORD0;
varying vec2 vUV;
#endif
flat varying vec4 vColor;

#ifdef TEXTURED
uniform sampler2D gTex : Texture;
#endif

#ifdef SHADER
attribute vec2 kind : TEXCOORD1; // (is inner, is convex)
flat varying vec2 vKind;
#endif

#if defined(CLEARTYPE) && !defined(NDCOLORBLEND)
output vec4 factor : BLENDFACTOR;
#endif

vertex VS_Text_Effect {
void main() {
    gl_Position = qelProject(position);
#ifdef BACKGROUND
    vColor = tint;
#else
    vColor = vec4(gColor, gOpacity);
    vUV = uv;
#endif
#ifdef SHADER
    vKind = kind;
#endif
}
}

code {
#if defined(QEL_PIXEL) && defined(TEXTURED)
// Empty texels must not write depth: the quads of neighbouring glyphs overlap. The cut-off is TextEffectInstance's
// kLeastAlpha, by which a picture of ids drops the same texels.
vec4 glyphCoverage() {
    vec4 texel = texture(gTex, vUV);
    if (texel.a < 1.0 / 512) discard;
    return texel * vColor.a;
}
#endif
}

pixel PS_Text_Effect {
void main() {
#if defined(SHADER)
    // The curve is u * u = v. Divided by its gradient, the difference is a distance in pixels.
    vec2 dx = dFdx(vUV), dy = dFdy(vUV);
    vec2 gradient = vec2(2 * vUV.x * dx.x - dx.y, 2 * vUV.x * dy.x - dy.y);
    float outside = (vUV.x * vUV.x - vUV.y) / max(length(gradient), 1e-20);
    float coverage = vKind.x > 0.5 ? 1.0 : clamp(0.5 + (vKind.y > 0.5 ? -outside : outside), 0.0, 1.0);
    if (coverage == 0) discard;
    color = vec4(vColor.rgb, vColor.a * coverage);
#elif !defined(TEXTURED)
    color = vColor;
#elif !defined(CLEARTYPE)
    color = vec4(vColor.rgb, glyphCoverage().a);
#elif defined(NDCOLORBLEND)
    color = glyphCoverage(); // Darkens each channel by its coverage.
#else
    color = vColor;
    factor = glyphCoverage();
#endif
}
}

#if defined(CLEARTYPE) && defined(NDCOLORBLEND)
pixel PS_Text_PostEffect {
void main() {
    color = vec4(glyphCoverage().rgb * vColor.rgb, 1);
}
}
#endif

technique Main {
    pass P0 { vertex = VS_Text_Effect; pixel = PS_Text_Effect; }
#if defined(CLEARTYPE) && defined(NDCOLORBLEND)
    pass P1 { vertex = VS_Text_Effect; pixel = PS_Text_PostEffect; }
#endif
}
