// An image on a mesh that lies in clip space and stands for the whole picture, also while that is drawn in tiles.

uniform sampler2D gImage;
uniform vec4 gTile : TileTransform;

attribute vec3 position : POSITION;
attribute vec2 uv : TEXCOORD0;
varying vec2 vUV;
output vec4 color : COLOR0;

vertex Place {
void main() {
    vec2 inPicture = position.xy * vec2(0.5, -0.5) + 0.5;
    vec2 inTile = (inPicture - gTile.zw) / gTile.xy;
    gl_Position = vec4((inTile - 0.5) * vec2(2, -2), position.z, 1);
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
