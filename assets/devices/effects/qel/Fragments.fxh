// The frame of every effect that is generated from shade fragments. The generated text defines FRAG_<STAGE> and the
// function frag<Stage> for each stage that has a fragment, and FRAG_USES_<CHANNEL> for each channel that one reads.

uniform mat4 fragViewProjection : ViewProjection <When = "FRAG_GEOMETRY">;

attribute vec3 fragInPosition : POSITION;
attribute vec3 fragInNormal : NORMAL <When = "FRAG_USES_NORMAL">;
attribute vec4 fragInColor : COLOR <When = "FRAG_USES_COLOR">;
attribute vec2 fragInUV : TEXCOORD0 <When = "FRAG_USES_UV">;

varying vec3 fragPosition;
varying vec3 fragModelNormal;
varying vec3 fragWorldPosition;
varying vec3 fragWorldNormal;
varying vec4 fragColor : COLOR;
varying vec2 fragUV;
output vec4 fragResult : COLOR0;

code {
struct FragSurface {
    vec3 position;
    vec3 normal;
    vec3 worldPosition;
    vec3 worldNormal;
    vec3 toEye;
    vec3 faceNormal;
    vec4 color;
    vec2 uv;
    float gloss;
};

FragSurface fragSurface(vec3 position, vec3 normal, vec3 worldPosition, vec3 worldNormal, vec4 color, vec2 uv) {
    vec3 toEye = qelToEye(worldPosition);
    worldNormal = worldNormal == vec3(0) ? toEye : normalize(worldNormal);
    return FragSurface(position, normal, worldPosition, worldNormal, toEye, worldNormal, color, uv, 0);
}
}

vertex FragPlace {
void main() {
    fragPosition = fragInPosition;
    fragModelNormal = vec3(0);
    fragColor = vec4(1);
    fragUV = vec2(0);
#ifdef FRAG_USES_NORMAL
    fragModelNormal = fragInNormal;
#endif
#ifdef FRAG_USES_COLOR
    fragColor = fragInColor;
#endif
#ifdef FRAG_USES_UV
    fragUV = fragInUV;
#endif
    fragWorldNormal = qelWorldNormal(fragModelNormal);

#ifdef FRAG_VERTEX
    fragPosition = fragVertex(
        fragSurface(fragPosition, fragModelNormal, qelWorldPosition(fragPosition), fragWorldNormal, fragColor, fragUV));
#endif
    fragWorldPosition = qelWorldPosition(fragPosition);
    gl_Position = qelProject(fragPosition);
}
}

#ifdef FRAG_GEOMETRY
geometry FragMove {
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;

void main() {
    vec3 first = vertices[0].fragWorldPosition;
    vec3 face = cross(vertices[1].fragWorldPosition - first, vertices[2].fragWorldPosition - first);

    for (int i = 0; i < 3; ++i) {
        fragPosition = vertices[i].fragPosition;
        fragModelNormal = vertices[i].fragModelNormal;
        fragWorldNormal = vertices[i].fragWorldNormal;
        fragColor = vertices[i].fragColor;
        fragUV = vertices[i].fragUV;

        FragSurface surface =
            fragSurface(fragPosition, fragModelNormal, vertices[i].fragWorldPosition, fragWorldNormal, fragColor, fragUV);
        if (face != vec3(0)) surface.faceNormal = normalize(dot(face, surface.worldNormal) < 0 ? -face : face);

        // Only the move is projected here, so that the depth priority of the vertex stage is kept.
        fragWorldPosition = fragGeometry(surface);
        qelEmit(gl_in[i].gl_Position + vec4(fragWorldPosition - surface.worldPosition, 0) * fragViewProjection, i);
    }
}
}
#endif

pixel FragShade {
void main() {
    FragSurface surface =
        fragSurface(fragPosition, fragModelNormal, fragWorldPosition, fragWorldNormal, fragColor, fragUV);

    // Along the outline of a coarse mesh the normals turn a little away from the eye; that is not yet the back.
    if (dot(surface.worldNormal, surface.toEye) < -0.1) surface.worldNormal = -surface.worldNormal;

    vec3 face = cross(dFdx(fragWorldPosition), dFdy(fragWorldPosition));
    surface.faceNormal = face == vec3(0) ? surface.toEye : normalize(dot(face, surface.toEye) < 0 ? -face : face);

#ifdef FRAG_NORMAL
    surface.worldNormal = normalize(fragNormal(surface));
#endif
#ifdef FRAG_GLOSS
    surface.gloss = fragGloss(surface);
#endif
#ifdef FRAG_PIXEL
    fragResult = fragPixel(surface);
#else
    fragResult = vec4(vec3(abs(dot(surface.worldNormal, surface.toEye))), 1);
#endif
}
}

#ifdef FRAG_GEOMETRY
technique Main { pass P0 { vertex = FragPlace; geometry = FragMove; pixel = FragShade; } }
#else
technique Main { pass P0 { vertex = FragPlace; pixel = FragShade; } }
#endif
