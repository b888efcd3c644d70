/*
 * Collects the lines, circles and arcs drawn into it in separate lists, narrowed to floats, until
 * `Clear` empties them.
 */
#include <qel/text/fonts/QELSHDraw.h>

namespace QEL::Text {

void QELSHDraw::DrawVector(const vec3d& from, const vec3d& to) {
    mSegments.emplace_back(vec3f(from), vec3f(to));
}

void QELSHDraw::DrawCircle(const vec3d& center, double radius, const vec3d& normal) {
    mCircles.emplace_back(vec3f(center), static_cast<float>(radius), vec3f(normal));
}

void QELSHDraw::DrawCircularArc(const vec3d& center, const vec3d& startPoint, const vec3d& normal, double radius,
                                double startAngle, double endAngle) {
    // Adds whole turns until the end is no longer below the start: from 270 to 90 degrees, half a
    // turn rounds up to one, giving 450.
    if (endAngle < startAngle) endAngle += std::ceil((startAngle - endAngle) / kTwoPi<double>) * kTwoPi<double>;

    CircleArc<float> arc;
    // Arcs that `Set` rejects are dropped.
    if (arc.Set(static_cast<float>(std::abs(radius)), vec3f(center), vec3f(normal), static_cast<float>(startAngle),
                static_cast<float>(endAngle), vec3f(startPoint)))
        mArcs.push_back(arc);
}

void QELSHDraw::Clear() {
    mSegments.clear();
    mCircles.clear();
    mArcs.clear();
}

} // namespace QEL::Text
