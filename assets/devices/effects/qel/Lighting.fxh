// The lights and shadows of the active graphic scheme, in the coordinates of qelWorldPosition.

uniform vec4 qelEye : Eye;
uniform vec3 qelAmbientLight : AmbientLight;
// For each light: (position, 1 if it has one), (direction, range), (colour, cosine of the inner cone),
// (specular colour, cosine of the outer cone), (attenuation, 0). Lights with shadows come first.
uniform vec4 qelLights[1] : Lights <Size = "QEL_LIGHT_VECTORS"; When = "QEL_LIGHT_VECTORS">;
// For a flat map, world to clip space. For a cube, the rows (light position, 0) and (near, far, 0, 0).
uniform mat4 qelShadows[4] : Shadows <When = "QEL_SHADOWS">;
uniform sampler2D qelFlatShadow0 : ShadowMap <Index = 0; When = "QEL_FLAT_SHADOW0">;
uniform sampler2D qelFlatShadow1 : ShadowMap <Index = 1; When = "QEL_FLAT_SHADOW1">;
uniform sampler2D qelFlatShadow2 : ShadowMap <Index = 2; When = "QEL_FLAT_SHADOW2">;
uniform sampler2D qelFlatShadow3 : ShadowMap <Index = 3; When = "QEL_FLAT_SHADOW3">;
uniform samplerCube qelCubeShadow0 : ShadowMap <Index = 0; When = "QEL_CUBE_SHADOW0">;
uniform samplerCube qelCubeShadow1 : ShadowMap <Index = 1; When = "QEL_CUBE_SHADOW1">;
uniform samplerCube qelCubeShadow2 : ShadowMap <Index = 2; When = "QEL_CUBE_SHADOW2">;
uniform samplerCube qelCubeShadow3 : ShadowMap <Index = 3; When = "QEL_CUBE_SHADOW3">;
// The x, y and z axes of the environment, (diffuse gain, log2 of the lowest shininess), (glossy gain, log2 of the highest).
uniform vec4 qelEnvironment[5] : Environment <When = "QEL_ENVIRONMENT">;
uniform sampler2D qelDiffuseMap : EnvironmentMap <Index = 0; When = "QEL_DIFFUSE_ENVIRONMENT">;
uniform sampler3D qelGlossyMap : EnvironmentMap <Index = 1; When = "QEL_GLOSSY_ENVIRONMENT">;

code {
// Of unit length.
vec3 qelToEye(vec3 position) {
    return normalize(qelEye.xyz - position * qelEye.w);
}

// The share of the four nearest texels that the point is not behind. What the map does not cover is lit.
float qelFlatVisibility(sampler2D map, mat4 toClip, vec3 position) {
    vec4 clip = vec4(position, 1) * toClip;
    if (any(greaterThanEqual(abs(clip.xy), clip.ww))) return 1.0;

    vec3 point = clip.xyz / clip.w;
    vec2 size = vec2(textureSize(map, 0));
    vec2 texel = (point.xy * vec2(0.5, -0.5) + 0.5) * size - 0.5;
    vec2 weight = fract(texel);
    vec4 lit = step(min(point.z, 1.0), textureGather(map, (floor(texel) + 1) / size));
    return mix(mix(lit.w, lit.z, weight.x), mix(lit.x, lit.y, weight.x), weight.y);
}

float qelCubeVisibility(samplerCube map, mat4 shadow, vec3 position) {
    mat4 rows = transpose(shadow);
    vec3 fromLight = position - rows[0].xyz;
    float depth = (length(fromLight) - rows[1].x) / (rows[1].y - rows[1].x);
    return step(min(depth, 1.0), textureLod(map, fromLight, 0).r);
}

float qelVisibility(int light, vec3 position) {
#if defined(QEL_FLAT_SHADOW0)
    if (light == 0) return qelFlatVisibility(qelFlatShadow0, qelShadows[0], position);
#elif defined(QEL_CUBE_SHADOW0)
    if (light == 0) return qelCubeVisibility(qelCubeShadow0, qelShadows[0], position);
#endif
#if defined(QEL_FLAT_SHADOW1)
    if (light == 1) return qelFlatVisibility(qelFlatShadow1, qelShadows[1], position);
#elif defined(QEL_CUBE_SHADOW1)
    if (light == 1) return qelCubeVisibility(qelCubeShadow1, qelShadows[1], position);
#endif
#if defined(QEL_FLAT_SHADOW2)
    if (light == 2) return qelFlatVisibility(qelFlatShadow2, qelShadows[2], position);
#elif defined(QEL_CUBE_SHADOW2)
    if (light == 2) return qelCubeVisibility(qelCubeShadow2, qelShadows[2], position);
#endif
#if defined(QEL_FLAT_SHADOW3)
    if (light == 3) return qelFlatVisibility(qelFlatShadow3, qelShadows[3], position);
#elif defined(QEL_CUBE_SHADOW3)
    if (light == 3) return qelCubeVisibility(qelCubeShadow3, qelShadows[3], position);
#endif
    return 1.0;
}

// What arrives at a point from one light, after distance, cone and shadow.
struct QelLight {
    vec3 toLight;
    vec3 color;
    vec3 specularColor;
};

// `index` is below QEL_LIGHT_COUNT.
QelLight qelLight(int index, vec3 position) {
#ifdef QEL_LIGHT_VECTORS
    int first = index * (QEL_LIGHT_VECTORS / QEL_LIGHT_COUNT);
    vec4 direction = qelLights[first + 1], color = qelLights[first + 2], specular = qelLights[first + 3];
    vec3 toLight = -direction.xyz;
    float strength = qelVisibility(index, position);
#ifdef QEL_POSITIONAL_LIGHTS
    if (qelLights[first].w != 0) {
        vec3 offset = qelLights[first].xyz - position;
        float reach = max(length(offset), 1e-12);
        toLight = offset / reach;
        strength *= step(reach, direction.w) * smoothstep(specular.w, color.w, -dot(toLight, direction.xyz)) /
                    max(dot(qelLights[first + 4].xyz, vec3(1, reach, reach * reach)), 1e-12);
    }
#endif
    return QelLight(toLight, color.rgb * strength, specular.rgb * strength);
#else
    return QelLight(vec3(0), vec3(0), vec3(0));
#endif
}

#ifdef QEL_ENVIRONMENT
// A texel of these maps holds the direction of its top left corner: row 0 is straight up, and column 0 looks along -z.
vec2 qelLatLong(vec3 direction, vec2 size) {
    const float pi = 3.14159265;
    vec3 d = direction * mat3(qelEnvironment[0].xyz, qelEnvironment[1].xyz, qelEnvironment[2].xyz);
    vec2 uv = vec2(d.xz == vec2(0) ? 0.0 : atan(-d.x, -d.z) / (2 * pi), acos(clamp(d.y, -1, 1)) / pi);
    return vec2(uv.x, min(uv.y, 1 - 1 / size.y)) + 0.5 / size;
}
#endif

// The light of the environment on a matt surface.
vec3 qelEnvironmentDiffuse(vec3 normal) {
#ifdef QEL_DIFFUSE_ENVIRONMENT
    return textureLod(qelDiffuseMap, qelLatLong(normal, textureSize(qelDiffuseMap, 0)), 0).rgb * qelEnvironment[3].rgb;
#else
    return vec3(0);
#endif
}

// The environment in a direction, blurred by a Phong lobe.
vec3 qelEnvironmentGlossy(vec3 direction, float shininess) {
#ifdef QEL_GLOSSY_ENVIRONMENT
    vec3 size = textureSize(qelGlossyMap, 0);
    float lowest = qelEnvironment[3].w, highest = qelEnvironment[4].w;
    float slice = clamp((log2(max(shininess, 1)) - lowest) / max(highest - lowest, 1e-6), 0, 1) * (size.z - 1);
    vec3 place = vec3(qelLatLong(direction, size.xy), (slice + 0.5) / size.z);
    return textureLod(qelGlossyMap, place, 0).rgb * qelEnvironment[4].rgb;
#else
    return vec3(0);
#endif
}

// Sums the Lambert and the Blinn-Phong terms of all lights, and those of the environment.
// What the caller does not read is not computed.
void qelIlluminate(vec3 position, vec3 normal, float shininess, out vec3 diffuse, out vec3 specular) {
    diffuse = qelEnvironmentDiffuse(normal);
    specular = qelEnvironmentGlossy(reflect(-qelToEye(position), normal), shininess);
    for (int i = 0; i < QEL_LIGHT_COUNT; ++i) {
        QelLight light = qelLight(i, position);
        float facing = dot(normal, light.toLight);
        float highlight = dot(normal, normalize(light.toLight + qelToEye(position)));
        diffuse += light.color * max(facing, 0);
        specular += facing > 0 && highlight > 0 ? light.specularColor * pow(highlight, shininess) : vec3(0);
    }
}
}
