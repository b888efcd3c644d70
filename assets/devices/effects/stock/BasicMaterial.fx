// A two-sided Blinn-Phong material. BasicMaterialEffectInstance knows the parameters by their order.

#include "qel/Lighting.fxh"

uniform vec3 gAmbient <UIName = "AmbientColor"; UIWidget = "Color"> = vec3(0.2);
uniform vec3 gDiffuse <UIName = "DiffuseColor"; UIWidget = "Color"> = vec3(0.8);
uniform vec3 gSpecular <UIName = "SpecularColor"; UIWidget = "Color"; Macro = "SPECULAR"> = vec3(0);
uniform float gShininess <UIName = "Shininess"; UIMin = 1; UIMax = 256; UIStep = 1> = 32;
uniform float gOpacity : Opacity <UIName = "Opacity"; UIMin = 0; UIMax = 1; UIStep = 0.1> = 1;
uniform sampler2D gTexture : Texture <UIName = "Texture"; Macro = "TEXTURED"; When = "TEXTURED">;
uniform bool gSimpleInstancing <UIName = "UseSimpleInstancedDraw">;

uniform mat4 gTextureTransform : TextureTransform <Texture = "gTexture">;
uniform vec4 gOverrideColor : OverrideColor;

attribute vec3 position : POSITION;
attribute vec3 normal : NORMAL;
attribute vec2 uv : TEXCOORD0 <When = "TEXTURED">;

// The material travels through the vertex stage, where changing it from draw to draw costs least.
flat varying vec3 vAmbient;
flat varying vec4 vDiffuse;
flat varying vec4 vSpecular <When = "SPECULAR">; // with the shininess
varying vec4 vNormal : COLOR;                    // with its cosine to the eye
varying vec3 vPosition;
varying vec2 vUV <When = "TEXTURED">;
output vec4 color : COLOR0;

vertex Place {
void main() {
    gl_Position = qelProject(position);
    vPosition = qelWorldPosition(position);

    vec3 toEye = qelToEye(vPosition);
    vec3 worldNormal = normal == vec3(0) ? toEye : qelWorldNormal(normal);
    vNormal = vec4(worldNormal, dot(worldNormal, toEye));

    vAmbient = gAmbient * qelAmbientLight;
    vDiffuse = gOverrideColor.a >= 0 ? gOverrideColor : vec4(gDiffuse, gOpacity);
#ifdef SPECULAR
    vSpecular = vec4(gSpecular, gShininess);
#endif
#ifdef TEXTURED
    vUV = (vec4(uv, 0, 1) * gTextureTransform).xy;
#endif
}
}

pixel Shade {
void main() {
    // Along the outline of a coarse mesh the normals turn a little away from the eye; that is not yet the back.
    const float backSide = -0.1;
    vec3 n = vNormal.xyz * (vNormal.w < backSide ? -1 : 1) * inversesqrt(max(dot(vNormal.xyz, vNormal.xyz), 1e-37));

#ifdef SPECULAR
    vec4 gloss = vSpecular;
#else
    const vec4 gloss = vec4(0, 0, 0, 1);
#endif
    vec3 diffuse, specular;
    qelIlluminate(vPosition, n, gloss.w, diffuse, specular);

    color = vec4(vAmbient + vDiffuse.rgb * diffuse, vDiffuse.a);
#ifdef TEXTURED
    color.rgb *= texture(gTexture, vUV).rgb;
#endif
#ifdef SPECULAR
    color.rgb += gloss.rgb * specular;
#endif
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Shade; }
}
