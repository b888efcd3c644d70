// What image passes want to know of the surface at each pixel, for float targets that are cleared to 0:
//
//     place    the position in view space as (depth, x, y), and the size of a pixel there
//     facing   the normal in the same axes, turned towards the eye
//     id       the bytes of the object id, each plus 1, so that object 0 differs from the background
//
// Drawn as the instanced effect, it takes each copy's id from its record's colour: the low 16 bits in red, the high
// in green, each a whole number (as the imposters' boxes give it).

uniform mat4 gView : View;
uniform mat4 gProjection : Projection;
uniform vec2 gViewport : ViewportPixelSize;
uniform vec4 gObjectID;
uniform bool gLineList;

attribute vec3 position : POSITION;
attribute vec3 normal : NORMAL;
varying vec4 vPlace;
varying vec3 vNormal;
varying vec3 vToEye;
flat varying vec4 vID;
output vec4 place : COLOR0;
output vec4 facing : COLOR1;
output vec4 id : COLOR2;

vertex Place {
void main() {
#ifdef QEL_INSTANCE_COLOR
    uvec2 halves = uvec2(qelInstanceColor.xy);
    vID = vec4(halves.x & 255u, halves.x >> 8, halves.y & 255u, halves.y >> 8) / 255 + 1;
    bool isLine = false;
#else
    vID = gObjectID + 1;
    bool isLine = gLineList;
#endif
    // Lines have no surface, and are moved out of sight.
    gl_Position = isLine ? vec4(2, 2, 2, 1) : qelProject(position);

    // A right-handed view looks along -z.
    float forward = sign((vec4(0, 0, 1, 0) * gProjection).z);
    vec3 flip = vec3(forward, 1, 1);
    bool isPerspective = (vec4(0, 0, 1, 0) * gProjection).w != 0;
    float pixelSize = 2 * gl_Position.w / (abs((vec4(0, 1, 0, 0) * gProjection).y) * gViewport.y);

    vPlace = vec4((vec4(qelWorldPosition(position), 1) * gView).zxy * flip, pixelSize);
    vNormal = (vec4(qelWorldNormal(normal), 0) * gView).zxy * flip;
    vToEye = isPerspective ? -vPlace.xyz : vec3(-1, 0, 0);
}
}

pixel Measure {
void main() {
    vec3 face = cross(dFdx(vPlace.xyz), dFdy(vPlace.xyz));
    face = dot(face, face) > 0 ? faceforward(face, -vToEye, face) : vToEye;
    vec3 surface = dot(vNormal, vNormal) > 0 ? faceforward(vNormal, -face, vNormal) : face;

    place = vPlace;
    facing = vec4(normalize(surface), 1);
    id = vID;
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Measure; }
}
