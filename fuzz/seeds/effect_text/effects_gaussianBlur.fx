// A Gaussian blur along one axis.

#include "qel/ScreenQuad.fxh"

uniform sampler2D gInput <UIName = "input"; DefaultSampler = "PointClamp">;
uniform vec2 passScale = vec2(1, 0); // The step from tap to tap, in texels.
uniform float width = 25;            // Of the whole kernel, in taps: five standard deviations.

pixel Fill {
void main() {
    vec2 stride = passScale / textureSize(gInput, 0);
    int radius = int(clamp(width / 2, 0, 128));

    vec4 sum = texture(gInput, vUV);
    float total = 1;
    for (int i = 1; i <= radius; ++i) {
        float deviations = 5 * i / width;
        float weight = exp(-0.5 * deviations * deviations);
        sum += weight * (texture(gInput, vUV - i * stride) + texture(gInput, vUV + i * stride));
        total += 2 * weight;
    }
    color = sum / total;
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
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
