// The distance along the view direction, for a float target. A target cleared to 0 keeps that where nothing is.

uniform mat4 gView : View;

attribute vec3 position : POSITION;
varying float vDepth;
output vec4 color : COLOR0;

vertex Place {
void main() {
    gl_Position = qelProject(position);
    vDepth = (vec4(qelWorldPosition(position), 1) * gView).z;
}
}

pixel Measure {
void main() {
    color = vec4(vec3(abs(vDepth)), 1); // A right-handed view looks along -z.
}
}

technique Main {
    pass P0 { vertex = Place; pixel = Measure; }
}
