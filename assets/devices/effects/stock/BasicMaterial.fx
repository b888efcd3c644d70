// A Blinn-Phong material. BasicMaterialEffectInstance knows the parameters by their order.

#include "qel/Lighting.fxh"

uniform vec3 gAmbient <UIName = "AmbientColor"; UIWidget = "Color"> = vec3(0.2);
uniform vec3 gDiffuse <UIName = "DiffuseColor"; UIWidget = "Color"> = vec3(0.8);
uniform vec3 gSpecular <UIName = "SpecularColor"; UIWidget = "Color"; Macro = "SPECULAR"> = vec3(0);
uniform float gShininess <UIName = "Shininess"; UIMin = 1; UIMax = 256; UIStep = 1> = 32;
uniform float gOpacity : Opacity <UIName = "Opacity"; UIMin = 0; UIMax = 1; UIStep = 0.1; Macro = "TRANSLUCENT"> = 1;
uniform sampler2D gTexture : Texture <UIName = "Texture"; Macro = "TEXTURED"; When = "TEXTURED">;
uniform bool gSimpleInstancing <UIName = "UseSimpleInstancedDraw">;

uniform mat4 gTextureTransform : TextureTransform <Texture = "gTexture">;
uniform vec3 gViewDirection : ViewDirection;
// gAmbient times qelAmbientLight, and gDiffuse times the colour of each light, which change from draw to draw at most.
uniform vec3 gAmbientLight : AmbientReflection <Reflectance = "gAmbient">;
uniform vec3 gDiffuseLight[1] : DiffuseReflection <Reflectance = "gDiffuse"; Size = "QEL_LIGHT_COUNT";
                                                   When = "QEL_LIGHT_VECTORS">;
uniform vec4 gOverrideColor : OverrideColor <When = "QEL_OVERRIDE_COLOR">;

attribute vec3 position : POSITION;
attribute vec3 normal : NORMAL;
attribute vec2 uv : TEXCOORD0 <When = "TEXTURED">;

varying vec2 vUV <When = "TEXTURED">;
// Lit by vertex.
varying vec4 vColor : COLOR;
// Lit by pixel. The material travels through the vertex stage, where changing it from draw to draw costs least.
flat varying vec3 vAmbient;
flat varying vec4 vDiffuse;
flat varying vec4 vSpecular; // with the shininess
varying vec3 vNormal : COLOR;
varying vec3 vPosition;
output vec4 color : COLOR0;

code {
// Distant lights on the matt front of a surface change slowly enough to be interpolated. That leaves one varying, and
// on a software rasterizer each costs a tenth of a small draw.
#if defined(QEL_FRONTS_ONLY) && !defined(SPECULAR) && !defined(QEL_POSITIONAL_LIGHTS) && !defined(QEL_SHADOWS)
#ifndef QEL_ENVIRONMENT
#define LIT_BY_VERTEX
#endif
#endif
}

vertex Place {
void main() {
    gl_Position = qelProject(position);
#ifdef TEXTURED
    vUV = (vec4(uv, 0, 1) * gTextureTransform).xy;
#endif

#ifdef QEL_MESH_NORMALS
    vec3 n = qelWorldNormal(normal);
#else
    // A mesh without normals faces the eye: its vertices have no normal to read.
    vec3 n = -gViewDirection;
#endif
    vec3 ambient = gAmbientLight;
#ifdef QEL_OVERRIDE_COLOR
    vec4 diffuse = gOverrideColor;
#elif defined(TRANSLUCENT)
    vec4 diffuse = vec4(gDiffuse, gOpacity);
#else
    // A constant the driver carries into the pixel stage: one component fewer to hand over and interpolate.
    vec4 diffuse = vec4(gDiffuse, 1);
#endif

#if defined(LIT_BY_VERTEX) && !defined(QEL_OVERRIDE_COLOR)
    // The lights' colours come multiplied by the material's: what the stage reads of each light is its direction.
    vec3 lit = ambient;
#ifdef QEL_LIGHT_VECTORS
    for (int i = 0; i < QEL_LIGHT_COUNT; ++i)
        lit += gDiffuseLight[i] * max(dot(n, qelLight(i, vec3(0)).toLight), 0);
#endif
    vColor = vec4(lit, diffuse.a);
#elif defined(LIT_BY_VERTEX)
    vec3 diffuseLight, specularLight;
    qelIlluminate(vec3(0), n, 1, diffuseLight, specularLight);
    vColor = vec4(ambient + diffuse.rgb * diffuseLight, diffuse.a);
#else
    vAmbient = ambient;
    vDiffuse = diffuse;
    vSpecular = vec4(gSpecular, gShininess);
    vNormal = n;
    vPosition = qelWorldPosition(position);
#endif
}
}

pixel Shade {
#ifndef LIT_BY_VERTEX
vec3 VisibleNormal() {
    vec3 n = vNormal * inversesqrt(max(dot(vNormal, vNormal), 1e-37));
#ifndef QEL_FRONTS_ONLY
    // Along the outline of a coarse mesh the normals turn a little away from the eye; that is not yet the back.
    const float backSide = -0.1;
    if (dot(n, qelToEye(vPosition)) < backSide) return -n;
#endif
    return n;
}
#endif

void main() {
#ifdef LIT_BY_VERTEX
    color = vColor;
#else
    vec3 diffuseLight, specularLight;
    qelIlluminate(vPosition, VisibleNormal(), vSpecular.w, diffuseLight, specularLight);
    color = vec4(vAmbient + vDiffuse.rgb * diffuseLight, vDiffuse.a);
#endif
#ifdef TEXTURED
    color.rgb *= texture(gTexture, vUV).rgb;
#endif
#ifdef SPECULAR
    color.rgb += vSpecular.rgb * specularLight;
#endif
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Shade; }
}
