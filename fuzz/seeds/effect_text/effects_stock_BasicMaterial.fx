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
// Precedes every effect: what the draw context asks of all of them, written once.

uniform mat4 qelWorldViewProjection : WorldViewProjection;
uniform mat4 qelWorld : World;
uniform mat4 qelNormalMatrix : NormalMatrix;
uniform float qelDepthPriority : DepthPriority;
uniform float qelDrawOrderZ : DrawOrderZ <When = "DRAW_ORDER_Z">;
uniform vec4 qelClipPlanes[8] : ClippingPlanes <When = "QEL_CLIP_PLANES">;
uniform int qelAlphaFunction : AlphaTestFunction <When = "QEL_ALPHA_TEST">;
uniform float qelAlphaReference : AlphaTestReference <When = "QEL_ALPHA_TEST">;
uniform sampler2D qelPeeledDepth : DepthPeelingTexture <When = "QEL_DEPTH_PEELING">;

code {
#if defined(QEL_CLIP_PLANES) && !defined(QEL_PIXEL)
out gl_PerVertex { vec4 gl_Position; float gl_ClipDistance[QEL_CLIP_PLANES]; };
#ifdef QEL_GEOMETRY
in gl_PerVertex { vec4 gl_Position; float gl_ClipDistance[QEL_CLIP_PLANES]; } gl_in[];
#endif
#endif

#ifdef QEL_VERTEX
invariant gl_Position;

#if defined(QEL_INSTANCE_MATRIX)
layout(location = QEL_INSTANCE_MATRIX) in mat4 qelInstanceRows;
#elif defined(QEL_INSTANCE_BOX)
layout(location = QEL_INSTANCE_BOX) in vec3 qelInstanceBox[2]; // extent, minimum
#endif
#ifdef QEL_INSTANCE_COLOR
layout(location = QEL_INSTANCE_COLOR) in vec3 qelInstanceColor;
#endif

// A position of the mesh, placed for the copy being drawn.
vec4 qelObjectPosition(vec3 position) {
#if defined(QEL_INSTANCE_MATRIX)
    return qelInstanceRows * vec4(position, 1); // GLSL takes the rows for columns
#elif defined(QEL_INSTANCE_BOX)
    return vec4(position * qelInstanceBox[0] + qelInstanceBox[1], 1);
#else
    return vec4(position, 1);
#endif
}

vec3 qelWorldPosition(vec3 position) {
    vec4 world = qelObjectPosition(position) * qelWorld;
    return world.xyz / world.w;
}

// The normal times the inverse transpose, up to its length. Cofactors need no division, so a flattened mesh is fine.
vec3 qelTransformNormal(vec3 normal, mat3 m) {
    mat3 cofactors = mat3(cross(m[1], m[2]), cross(m[2], m[0]), cross(m[0], m[1]));
    return (dot(m[0], cofactors[0]) < 0 ? -normal : normal) * cofactors;
}

// Of unit length, or zero for a mesh without normals.
vec3 qelWorldNormal(vec3 normal) {
#if defined(QEL_INSTANCE_MATRIX)
    normal = qelTransformNormal(normal, transpose(mat3(qelInstanceRows)));
#elif defined(QEL_INSTANCE_BOX)
    normal *= qelInstanceBox[0].yzx * qelInstanceBox[0].zxy;
#endif
#ifndef QEL_TRANSLATED_ONLY
    normal = normal * mat3(qelNormalMatrix);
#endif
    return normal * inversesqrt(max(dot(normal, normal), 1e-37));
}

// The clip position of a vertex of the mesh, with instancing, depth priority and the clipping planes applied.
vec4 qelProject(vec3 position) {
#ifdef QEL_CLIP_PLANES
    vec4 world = vec4(qelWorldPosition(position), 1);
    for (int i = 0; i < QEL_CLIP_PLANES; ++i)
        gl_ClipDistance[i] = dot(world, qelClipPlanes[i]);
#endif
    vec4 clip = qelObjectPosition(position) * qelWorldViewProjection;
#ifdef DRAW_ORDER_Z
    clip.z = clip.w * qelDrawOrderZ;
#elif !defined(QEL_NO_DEPTH_PRIORITY)
    clip.z -= clip.w * qelDepthPriority;
#endif
    return clip;
}
#endif

#ifdef QEL_GEOMETRY
// Emits a vertex at `position` that is clipped like the incoming vertex `source`. It is a macro because gl_in has no
// size before the shader's own layout.
#ifdef QEL_CLIP_PLANES
#define qelEmit(position, source) \
    (gl_ClipDistance = gl_in[source].gl_ClipDistance, gl_Position = (position), EmitVertex())
#else
#define qelEmit(position, source) (gl_Position = (position), EmitVertex())
#endif
#endif

#if defined(QEL_PIXEL) && defined(QEL_ALPHA_TEST)
// The comparisons are numbered so that, less one, their bits mean "less", "equal" and "greater".
bool qelPassesAlphaTest(float alpha) {
    float difference = alpha - qelAlphaReference;
    int relation = abs(difference) <= 1e-5 ? 2 : difference < 0 ? 1 : 4;
    return ((qelAlphaFunction - 1) & relation) != 0;
}
#endif

void qelMain();

void main() {
#if defined(QEL_VERTEX) && defined(QEL_CLIP_PLANES)
    for (int i = 0; i < QEL_CLIP_PLANES; ++i)
        gl_ClipDistance[i] = 1;
#endif
#if defined(QEL_PIXEL) && defined(QEL_DEPTH_PEELING)
    // The margin covers the rounding of a 24-bit depth buffer.
    if (gl_FragCoord.z <= texelFetch(qelPeeledDepth, ivec2(gl_FragCoord.xy), 0).r + 2e-7) discard;
#endif
    qelMain();
#if defined(QEL_PIXEL) && defined(QEL_ALPHA_TEST) && defined(QEL_OUTPUT_ALPHA)
    if (!qelPassesAlphaTest(QEL_OUTPUT_ALPHA)) discard;
#endif
}

#define main qelMain
}
