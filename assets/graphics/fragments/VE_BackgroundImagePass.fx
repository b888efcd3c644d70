// An image on a mesh that lies in clip space.

uniform sampler2D gImage;

attribute vec3 position : POSITION;
attribute vec2 uv : TEXCOORD0;
varying vec2 vUV;
output vec4 color : COLOR0;

vertex Place {
void main() {
    gl_Position = vec4(position, 1);
    vUV = uv;
}
}

pixel Fill {
void main() {
    color = texture(gImage, vUV);
}
}

technique Textured {
    pass P0 { vertex = Place; pixel = Fill; }
}
