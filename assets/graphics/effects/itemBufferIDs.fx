// Lines in the colour of their id, whose lowest byte is the red.

attribute vec3 position : POSITION;
attribute vec2 id : TEXCOORD0;
flat varying vec4 vColor;
output vec4 color : COLOR0;

vertex Place {
void main() {
    // An edge must not be hidden by the faces that it bounds.
    const float depthOffset = 1.0 / 65536.0;

    gl_Position = qelProject(position);
    gl_Position.z -= depthOffset * gl_Position.w;
    vColor = unpackUnorm4x8(uint(id.x));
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
