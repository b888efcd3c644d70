#pragma once

#include <qel/platform/fonts/IFontDevice.h>
#include <qel/platform/objects/models/curves/Circle.h>
#include <qel/platform/objects/models/curves/Linear.h>

namespace QEL::Text {

using ListOfLineSegments = std::vector<LineSegment<float>>;
using ListOfCircles = std::vector<Circle<float>>;
using ListOfCircleArcs = std::vector<CircleArc<float>>;

/// Collects the strokes of a character as curves.
class QELSHDraw : public ASHDraw {
public:
    void DrawVector(const vec3d& from, const vec3d& to) override;
    void DrawCircle(const vec3d& center, double radius, const vec3d& normal) override;
    /// The end angle is raised by whole turns until it is not below the start. An arc without a plane is dropped.
    void DrawCircularArc(const vec3d& center, const vec3d& startPoint, const vec3d& normal, double radius,
                         double startAngle, double endAngle) override;
    void Clear();

    const ListOfLineSegments& Segments() const { return mSegments; }
    const ListOfCircles& Circles() const { return mCircles; }
    const ListOfCircleArcs& Arcs() const { return mArcs; }

private:
    ListOfLineSegments mSegments;
    ListOfCircles mCircles;
    ListOfCircleArcs mArcs;
};

} // namespace QEL::Text
