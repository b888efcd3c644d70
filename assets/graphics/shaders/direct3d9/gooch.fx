// Gooch shading: warm towards a light above and behind the viewer, cool away from it.

uniform vec3 warmColor <UIWidget = "Color"> = vec3(0.9, 0.75, 0.25);
uniform vec3 coolColor <UIWidget = "Color"> = vec3(0.15, 0.2, 0.6);

uniform vec4 gEye : Eye;
uniform mat4 gViewInverse : ViewInverse;

attribute vec3 position : POSITION;
attribute vec3 normal : NORMAL;
varying vec3 vNormal;
varying vec3 vToEye;
flat varying vec3 vUp;
output vec4 color : COLOR0;

vertex Place {
void main() {
    gl_Position = qelProject(position);
    vNormal = qelWorldNormal(normal);
    vToEye = gEye.xyz - gEye.w * qelWorldPosition(position);
    vUp = normalize((vec4(0, 1, 0, 0) * gViewInverse).xyz);
}
}

pixel Shade {
void main() {
    vec3 n = vNormal * inversesqrt(max(dot(vNormal, vNormal), 1e-12));
    vec3 toEye = normalize(vToEye);
    vec3 toLight = normalize(toEye + 1.5 * vUp);

    float highlight = pow(max(dot(n, normalize(toLight + toEye)), 0), 48);
    color = vec4(mix(coolColor, warmColor, 0.5 + 0.5 * dot(n, toLight)) + 0.5 * highlight, 1);
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Shade; }
}
