// A symmetric filter along one axis.

#include "qel/ScreenQuad.fxh"

uniform sampler2D gInput <UIName = "input"; DefaultSampler = "PointClamp">;
uniform vec2 passScale = vec2(1, 0); // The step from tap to tap, in texels.

// From the centre outward. The default is a Gaussian that reaches eight texels to each side, and sums to 1.
uniform float filterCoeffs[9] = {0.1256, 0.1196, 0.1033, 0.0809, 0.0575, 0.0371, 0.0217, 0.0115, 0.0056};

pixel Fill {
void main() {
    vec2 stride = passScale / textureSize(gInput, 0);

    color = filterCoeffs[0] * texture(gInput, vUV);
    for (int i = 1; i < filterCoeffs.length(); ++i)
        color += filterCoeffs[i] * (texture(gInput, vUV - i * stride) + texture(gInput, vUV + i * stride));
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
