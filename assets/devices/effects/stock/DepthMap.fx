// Depth as a colour, for shadow maps. DepthMapEffectInstance knows the parameters by their order.

uniform bool gSlopeBias <UIName = "SlopeBiasFlag"> = true;
uniform float gConstantBias <UIName = "ConstantBias"> = 0.001;
uniform bool gOmnidirectional <UIName = "OmnidirectionalFlag"; Macro = "OMNIDIRECTIONAL">;
uniform vec2 gRange <UIName = "Range"> = vec2(0, 1);

uniform vec4 gEye : Eye;

attribute vec3 position : POSITION;
varying vec3 vFromEye <When = "OMNIDIRECTIONAL">;
output vec4 color : COLOR0;

vertex Place {
void main() {
    gl_Position = qelProject(position);
#ifdef OMNIDIRECTIONAL
    vFromEye = qelWorldPosition(position) - gEye.xyz;
#endif
}
}

pixel Measure {
void main() {
#ifdef OMNIDIRECTIONAL
    float depth = (length(vFromEye) - gRange.x) / (gRange.y - gRange.x);
#else
    float depth = gl_FragCoord.z;
#endif
    depth += gConstantBias + (gSlopeBias ? fwidth(depth) : 0.0);
    color = vec4(depth, depth * depth, depth, 1);
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Measure; }
}
