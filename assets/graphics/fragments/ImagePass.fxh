// What the passes over an image share. Their images have the size of the target, and are read pixel by pixel.

uniform vec4 gTile : TileTransform;

code {
#ifdef QEL_PIXEL
// Beyond the border lies the border: that of the picture, also where a tile's image reaches past it, so that a
// picture drawn in tiles is the one drawn whole.
vec4 Tap(sampler2D image, ivec2 offset) {
    ivec2 size = textureSize(image, 0);
    ivec2 first = ivec2(round(-gTile.zw / gTile.xy * size));
    ivec2 last = first + ivec2(round(size / gTile.xy)) - 1;
    return texelFetch(image, clamp(ivec2(gl_FragCoord.xy) + offset, max(first, 0), min(last, size - 1)), 0);
}

vec4 Tap(sampler2D image) {
    return Tap(image, ivec2(0));
}

// Interpolated between the four pixels around `offset`.
vec4 TapBetween(sampler2D image, vec2 offset) {
    ivec2 corner = ivec2(floor(offset));
    vec2 share = offset - corner;
    return mix(mix(Tap(image, corner), Tap(image, corner + ivec2(1, 0)), share.x),
               mix(Tap(image, corner + ivec2(0, 1)), Tap(image, corner + 1), share.x), share.y);
}

// This pixel's place in the whole picture, so that a pattern runs on from tile to tile.
vec2 PicturePixel(sampler2D image) {
    return floor(gl_FragCoord.xy) + round(gTile.zw / gTile.xy * textureSize(image, 0));
}

float Luma(vec3 rgb) {
    return dot(rgb, vec3(0.299, 0.587, 0.114));
}

// Hue, saturation and value all run from 0 to 1.
vec3 ToHSV(vec3 rgb) {
    float value = max(rgb.r, max(rgb.g, rgb.b));
    float chroma = value - min(rgb.r, min(rgb.g, rgb.b));
    if (chroma <= 0 || value <= 0) return vec3(0, 0, value);

    vec3 sextants = (rgb.gbr - rgb.brg) / chroma + vec3(0, 2, 4);
    float sextant = value == rgb.r ? sextants.r : value == rgb.g ? sextants.g : sextants.b;
    return vec3(fract(sextant / 6), chroma / value, value);
}

vec3 ToRGB(vec3 hsv) {
    vec3 pure = clamp(abs(mod(hsv.x * 6 + vec3(0, 4, 2), 6) - 3) - 1, 0, 1);
    return hsv.z * mix(vec3(1), pure, hsv.y);
}

// From 0 to 1; in integers, so that every device draws the same grain.
float Random(vec2 cell) {
    uint bits = uint(int(cell.x)) * 0x9E3779B1u + uint(int(cell.y)) * 0x85EBCA77u;
    bits = (bits ^ (bits >> 15)) * 0x2C1B3C6Du;
    bits = (bits ^ (bits >> 12)) * 0x297A2D39u;
    return float(bits >> 8) / 16777216.0;
}

// From 0 to 1, with one bump to the unit.
float Noise(vec2 p) {
    vec2 cell = floor(p);
    vec2 share = smoothstep(0, 1, p - cell);
    return mix(mix(Random(cell), Random(cell + vec2(1, 0)), share.x),
               mix(Random(cell + vec2(0, 1)), Random(cell + 1), share.x), share.y);
}

// As (along, across) a stroke in that direction.
vec2 Turned(vec2 p, float angle) {
    return mat2(cos(angle), -sin(angle), sin(angle), cos(angle)) * p;
}

// How high the paper stands at a pixel. Its peaks take up pigment first.
float Tooth(vec2 p) {
    return mix(Noise(p * 0.6), Random(p), 0.4);
}

// How much a layer of parallel pencil strokes covers. Each wavers, and fades in and out along its length.
float Hatching(vec2 p, float angle, float spacing) {
    vec2 q = Turned(p, angle);
    float across = q.y / spacing + 0.9 * Noise(q / vec2(70, 14));
    float pressure = Noise(vec2(q.x / 28 + 9 * Random(vec2(floor(across), spacing)), floor(across)));
    return smoothstep(0.5, 0.05, abs(fract(across) - 0.5)) * smoothstep(0.05, 0.75, pressure);
}

// The cover with which a pencil renders a darkness: the darker, the more layers cross.
float CrossHatching(vec2 p, float darkness) {
    vec4 layers = vec4(Hatching(p, -0.9, 4.0), Hatching(p, -0.65, 3.3), Hatching(p, 0.7, 3.7), Hatching(p, 0.15, 3.0));
    vec4 pressures = clamp((darkness - vec4(0.03, 0.22, 0.45, 0.68)) * 2.4, 0, 0.85);
    vec4 bare = 1 - layers * pressures;

    float smudge = 0.45 * darkness * darkness;
    float cover = 1 - bare.x * bare.y * bare.z * bare.w * (1 - smudge);
    return clamp(cover * (0.6 + 0.8 * Tooth(p)), 0, 1);
}
#endif
}
