// The sky of SunAndSkyTexture.cpp, on a quad that lies in clip space. Keep the two alike. All that depends only on the
// sun is worked out in the vertex stage.

uniform mat4 gProjection : Projection;
uniform mat4 gViewInverse : ViewInverse;

uniform bool gOn;
uniform float gMultiplier;
uniform vec4 gRGBUnitConversion;
uniform float gHaze;
uniform float gRedBlueShift;
uniform float gSaturation;
uniform float gHorizonHeight;
uniform float gHorizonBlur;
uniform vec4 gGroundColor;
uniform vec4 gNightColor;
uniform vec3 gSunDirection;
uniform float gSunDiskIntensity;
uniform float gSunDiskScale;
uniform float gSunGlowIntensity;
uniform vec4 gSunColor;
uniform bool gYIsUp;

attribute vec3 position : POSITION;
varying vec3 vDirection;
flat varying vec3 vSun;
flat varying vec3 vSunlight;
flat varying vec3 vZenith; // Chromaticity and luminance, each over its distribution at the zenith.
output vec4 color : COLOR0;

code {
const float kPi = 3.14159265;
const float kClearTurbidity = 2;

float Turbidity() {
    return kClearTurbidity + max(gHaze, 0);
}

float AngleOf(float cosine) {
    return acos(clamp(cosine, -1, 1));
}

vec3 Adjusted(vec3 direction) {
    return normalize(gYIsUp ? direction.xzy : direction) - vec3(0, 0, gHorizonHeight / 10);
}

vec3 AboveHorizon(vec3 direction) {
    return normalize(vec3(direction.xy, max(direction.z, 0.001)));
}

// A set sun stays on the horizon at its bearing, lengthened to half a unit at least; straight below it takes x.
vec3 SunOnHorizon(vec3 sun) {
    if (!(sun.z < 0)) return AboveHorizon(sun);
    float bearing = length(sun.xy);
    vec2 level = bearing > 0 ? sun.xy * max(1, 0.5 / bearing) : vec2(0.5, 0);
    return normalize(vec3(level, 0.001));
}

// Perez's distributions of x, y and luminance.
vec3 Distribution(float height, float toSun, float sunHeight) {
    float t = Turbidity();
    vec3 a = vec3(-0.019257, -0.016698, 0.178721) * t + vec3(0.09 * sqrt(sunHeight) - 0.29, -0.260787, -1.463037);
    vec3 b = vec3(-0.066513, -0.094958, -0.355402) * t + vec3(0.000818, 0.009213, 0.427494);
    vec3 c = vec3(-0.000417, -0.007928, -0.022669) * t + vec3(0.212479, 0.21023, 5.325056);
    vec3 d = vec3(-0.064097, -0.04405, 0.120647) * t + vec3(-0.898875, -1.653694, -2.577052);
    vec3 e = vec3(-0.003251, -0.010922, -0.066967) * t + vec3(0.045178, 0.052919, 0.370275);

    vec3 cosines = vec3(toSun, toSun, max(toSun, 0));
    return (1 + a * exp(b / height)) * (1 + c * exp(d * acos(clamp(cosines, -1, 1))) + e * cosines * cosines);
}
}

vertex Place {
vec3 Zenith(float sunAngle, float t) {
    vec4 powers = vec4(sunAngle * sunAngle * sunAngle, sunAngle * sunAngle, sunAngle, 1);
    vec4 x = vec4(0.00165, -0.003742, 0.002088, 0) * t * t + vec4(-0.029028, 0.063773, -0.03202, 0.003948) * t +
             vec4(0.116936, -0.21196, 0.060523, 0.258852);
    vec4 y = vec4(0.002759, -0.006105, 0.003162, 0) * t * t + vec4(-0.042149, 0.089701, -0.041536, 0.005158) * t +
             vec4(0.153467, -0.267568, 0.066698, 0.266881);

    float chi = (0.4444444 - t / 120) * (kPi - 2 * sunAngle);
    return vec3(dot(powers, x), dot(powers, y), 1000 * (4.0453 * t - 4.971) * tan(chi) - 0.2155 * t + 2.4192);
}

vec3 Sunlight(float height, float t) {
    const vec3 kMicrometres = vec3(0.61, 0.55, 0.47);
    const vec3 kOzone = vec3(12, 8.5, 0.9);

    float opticalMass = 1 / (height + 0.15 * pow(93.885 - degrees(AngleOf(height)), -1.253));
    vec3 depth = 0.008735 * pow(kMicrometres, vec3(-4.08)) + (0.04608 * t - 0.04586) * pow(kMicrometres, vec3(-1.3)) +
                 0.0035 * kOzone;
    return exp(-opticalMass * depth) * vec3(129074.71, 128042.12, 117587.06);
}

vec3 InView(float depth) {
    vec4 point = vec4(position.xy, depth, 1) * inverse(gProjection);
    return point.xyz / point.w;
}

void main() {
    gl_Position = vec4(position, 1);
    vDirection = (vec4(InView(0.5) - InView(0), 0) * gViewInverse).xyz;

    vec3 sun = normalize(Adjusted(gSunDirection));
    float fade = 1 + min(sun.z, 0);
    vSun = SunOnHorizon(sun);
    vSunlight = Sunlight(vSun.z, Turbidity()) * gSunColor.rgb;
    vZenith = Zenith(AngleOf(vSun.z), Turbidity()) / Distribution(1, vSun.z, vSun.z) * vec3(1, 1, fade);
}
}

pixel Fill {
vec3 SkyColor(vec3 view) {
    const mat3 kXYZToRGB = mat3(3.241, -1.537, -0.499, -0.969, 1.876, 0.042, 0.056, -0.204, 1.057);

    vec3 xyY = vZenith * Distribution(view.z, dot(vSun, view), vSun.z);
    return vec3(xyY.x, xyY.y, 1 - xyY.x - xyY.y) * kXYZToRGB * (kPi * xyY.z / xyY.y);
}

float SunStrength(vec3 view) {
    if (gSunDiskIntensity <= 0 || gSunDiskScale <= 0) return 0;

    const float kGlowRadius = 0.0465;
    float nearness = max(1 - max(AngleOf(dot(vSun, view)), 0.01) / (gSunDiskScale * kGlowRadius), 0);
    float disk = 100 * smoothstep(0, 1 + Turbidity() / 50, 10 * nearness - 8.5);
    return disk * gSunDiskIntensity + 2 * nearness * nearness * nearness * gSunGlowIntensity;
}

float GroundShare(float height) {
    if (height > 0) return 0;
    return gHorizonBlur > 0 ? smoothstep(0, gHorizonBlur / 10, -height) : 1;
}

vec3 Shifted(vec3 rgb) {
    float haze = clamp((Turbidity() - kClearTurbidity) / 15, 0, 1);
    float s = gSaturation;
    if (s <= 1) s = mix(s, s * s * s, haze * haze * haze);

    vec3 saturated = mix(vec3(dot(rgb, vec3(0.212671, 0.71516, 0.072169))), max(rgb, 0), max(s, 0));
    return (s > 1 ? max(saturated, 0) : saturated) * vec3(1 + gRedBlueShift, 1, 1 - gRedBlueShift);
}

void main() {
    color = vec4(0, 0, 0, 1);
    if (!gOn || gMultiplier <= 0) return;

    vec3 direction = Adjusted(vDirection);
    vec3 view = AboveHorizon(direction);
    vec3 conversion = gRGBUnitConversion.x < 0 ? vec3(1.25e-5) : gRGBUnitConversion.rgb;
    vec3 sky = (SkyColor(view) + vSunlight * SunStrength(view)) * conversion * gMultiplier;

    float groundShare = GroundShare(direction.z);
    color.rgb = Shifted(mix(sky, gGroundColor.rgb * dot(sky, vec3(0.3, 0.59, 0.11)), groundShare));
    if (groundShare < 1) color.rgb = max(color.rgb, gNightColor.rgb * (1 - groundShare));
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
