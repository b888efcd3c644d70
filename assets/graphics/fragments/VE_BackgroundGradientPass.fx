// Vertex colours on a mesh that lies in clip space. No clipping plane cuts a background.

attribute vec3 position : POSITION;
attribute vec4 tint : COLOR;
varying vec4 vColor;
output vec4 color : COLOR0;

vertex Place {
void main() {
    gl_Position = vec4(position, 1);
    vColor = tint;
}
}

pixel Fill {
void main() {
    color = vColor;
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
