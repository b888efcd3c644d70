// Depth of field: from the sharp picture to the blurred one, by the distance from the plane in focus.

#include "qel/ScreenQuad.fxh"

uniform sampler2D sharpScene <DefaultSampler = "PointClamp">;
uniform sampler2D blurredScene <DefaultSampler = "PointClamp">;
uniform sampler2D sceneZ <DefaultSampler = "PointClamp">; // As zPass.fx writes it.

uniform float centerOfFocus; // 0: whatever lies at the centre of the picture.
uniform float depthOfFocus;  // How far from that all is blurred; 0: half its distance.

pixel Fill {
float distanceAt(vec2 place) {
    const float infinitelyFar = 1e30;
    float distance = texture(sceneZ, place).r;
    return distance > 0 ? distance : infinitelyFar;
}

void main() {
    float center = centerOfFocus > 0 ? centerOfFocus : distanceAt(vec2(0.5));
    float depth = depthOfFocus > 0 ? depthOfFocus : center / 2;
    float blur = smoothstep(0, 1, abs(distanceAt(vUV) - center) / depth);
    color = mix(texture(sharpScene, vUV), texture(blurredScene, vUV), blur);
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
