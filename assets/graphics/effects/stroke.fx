// A textured stroke: the dark of the atlas is ink.

uniform vec3 gColor;
uniform float gOpacity = 1;
uniform sampler2D gTex;
uniform mat4 gWVPXf : WorldViewProjection;
uniform float gDepthPriority : DepthPriority = 0;

attribute vec3 position : POSITION;
attribute vec2 uv : TEXCOORD0;
varying vec2 vUV;
output vec4 color : COLOR0;

vertex Place {
void main() {
    gl_Position = vec4(position, 1) * gWVPXf;
    gl_Position.z -= gl_Position.w * gDepthPriority;
    vUV = uv;
}
}

pixel Ink {
void main() {
    float ink = 1 - texture(gTex, vUV).r;
    if (ink < 1.0 / 512) discard;
    color = vec4(gColor, ink * gOpacity);
}
}

technique Main <Transparent = true> {
    pass P0 { vertex = Place; pixel = Ink; }
}
