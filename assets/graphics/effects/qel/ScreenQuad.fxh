// What every effect for a quad over the viewport has: the vertex stage "Place", the coordinates and one output.

attribute vec3 position : POSITION;
attribute vec2 uv : TEXCOORD0;
varying vec2 vUV;
output vec4 color : COLOR0;

vertex Place {
void main() {
    gl_Position = qelProject(position);
    vUV = uv;
}
}
