// One colour, or a texture. SolidEffectInstance knows the parameters by their order.

uniform vec3 gColor : Color <UIName = "Color"; UIWidget = "Color"> = vec3(1);
uniform float gOpacity : Opacity <UIName = "Opacity"; UIMin = 0; UIMax = 1; UIStep = 0.1> = 1;
uniform sampler2D gTexture : Texture <UIName = "Texture"; Macro = "TEXTURED"; When = "TEXTURED">;
uniform bool gTextureAlpha <UIName = "TextureAlphaFlag">;
uniform bool gUseDrawOrderZ <UIName = "UseDrawOrderZ"; Macro = "DRAW_ORDER_Z">;
uniform int gBlendMode <UIName = "TextureBlendMode">;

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
    const int replace = 0;
    if (gBlendMode == replace) vColor.rgb = vec3(1);
    vUV = (vec4(uv, 0, 1) * gTextureTransform).xy;
#endif
}
}

pixel Fill {
void main() {
    color = vColor;
#ifdef TEXTURED
    vec4 texel = texture(gTexture, vUV);
    color *= vec4(texel.rgb, gTextureAlpha ? texel.a : 1.0);
#endif
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
