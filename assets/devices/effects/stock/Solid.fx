// One colour, or a texture. SolidEffectInstance knows the parameters by their order.

uniform vec3 gColor : Color <UIName = "Color"; UIWidget = "Color"> = vec3(1);
uniform float gOpacity : Opacity <UIName = "Opacity"; UIMin = 0; UIMax = 1; UIStep = 0.1> = 1;
uniform sampler2D gTexture : Texture <UIName = "Texture"; Macro = "TEXTURED"; When = "TEXTURED">;
uniform bool gTextureAlpha <UIName = "TextureAlphaFlag">;
uniform bool gUseDrawOrderZ <UIName = "UseDrawOrderZ"; Macro = "DRAW_ORDER_Z">;
uniform int gBlendMode <UIName = "TextureBlendMode">;
#ifdef CUTS_BY_ALPHA
uniform float gAlphaCutOff <UIName = "AlphaCutOff"; Macro = "ALPHA_CUT_OFF"; When = "TEXTURED"> = 0;
#endif

uniform mat4 gTextureTransform : TextureTransform <Texture = "gTexture">;
uniform vec4 gOverrideColor : OverrideColor <When = "QEL_OVERRIDE_COLOR">;

attribute vec3 position : POSITION;
#ifdef EXPECTS_TEXTURE
attribute vec2 uv : TEXCOORD0;
#else
attribute vec2 uv : TEXCOORD0 <When = "TEXTURED">;
#endif

flat varying vec4 vColor;
varying vec2 vUV <When = "TEXTURED">;
output vec4 color : COLOR0;

vertex Place {
void main() {
    gl_Position = qelProject(position);
#if defined(QEL_OVERRIDE_COLOR)
    vColor = gOverrideColor;
#elif defined(QEL_INSTANCE_COLOR)
    vColor = vec4(qelInstanceColor, gOpacity);
#else
    vColor = vec4(gColor, gOpacity);
#endif
#ifdef TEXTURED
#ifndef ALPHA_CUT_OFF
    const int replace = 0;
    if (gBlendMode == replace) vColor.rgb = vec3(1);
#endif
    vUV = (vec4(uv, 0, 1) * gTextureTransform).xy;
#endif
}
}

pixel Fill {
void main() {
    color = vColor;
#if defined(TEXTURED) && defined(ALPHA_CUT_OFF)
    // The texture only cuts the shape out, and the colour stays exact: a picture of ids reads it back.
    if (texture(gTexture, vUV).a < gAlphaCutOff) discard;
#elif defined(TEXTURED)
    vec4 texel = texture(gTexture, vUV);
    color *= vec4(texel.rgb, gTextureAlpha ? texel.a : 1.0);
#endif
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
