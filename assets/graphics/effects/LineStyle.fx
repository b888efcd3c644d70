// Widened lines in one colour. On triangles that TriInfo marks as round, all outside the unit circle of UV is
// transparent. The depth priority and the clipping planes are applied by qelProject, as for every effect.

uniform vec3 gColor : Color <UIName = "Color"; UIWidget = "Color"> = vec3(1);
uniform float gOpacity : Opacity <UIName = "Opacity"; UIMin = 0; UIMax = 1; UIStep = 0.1> = 1;

attribute vec3 position : POSITION;
attribute vec2 UV : TEXCOORD0;
attribute vec2 TriInfo : TEXCOORD1;

varying vec2 vUV;
flat varying float vRounded;
output vec4 color : COLOR0;

vertex Place {
void main() {
    gl_Position = qelProject(position);
    vUV = UV;
    vRounded = TriInfo.x;
}
}

pixel Fill {
void main() {
    bool outside = vRounded > 0.000001 && dot(vUV, vUV) > 1.0;
    color = vec4(gColor, outside ? 0.0 : gOpacity);
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
