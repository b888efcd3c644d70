// Black where the next pixel to the right or below belongs to another object.

#include "qel/ScreenQuad.fxh"
#include "fragments/ImagePass.fxh"

uniform sampler2D gObjid;

pixel Fill {
void main() {
    vec4 id = Tap(gObjid);
    bool isInside = id == Tap(gObjid, ivec2(1, 0)) && id == Tap(gObjid, ivec2(0, 1));
    color = vec4(vec3(isInside), 1);
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Fill; }
}
