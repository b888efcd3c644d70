#pragma once

#include <qel/nodes/solids/BoxNode.h>
#include <qel/nodes/solids/RoundNodes.h>
#include <qel/nodes/surfaces/PlaneNodes.h>
#include <qel/nodes/surfaces/SurfaceNodes.h>
#include <qel/platform/devices/picking/ISelectionRegion.h>

#include <algorithm>
#include <functional>
#include <string>

/// One node of each class in each precision, with the equation of its shape written out apart from the models.
namespace QEL::Graphics::Shapes {

/// Where every shape lies, in model coordinates. None but the plane reaches farther than 2.5 from it.
inline constexpr vec3d kCenter(3, -2, 1);

/// The frame of the shapes, at right angles. The round ones are round about `kW`.
inline constexpr vec3d kU(0.8, 0, -0.6);
inline constexpr vec3d kV(0.36, 0.8, 0.48);
inline constexpr vec3d kW(0.48, -0.6, 0.64);

struct Shape {
    /// Negative within a solid. Exact, except for the splines, of which it only tells the surface.
    double Distance(const vec3d& modelPoint) const {
        const vec3d p = modelPoint - kCenter;
        return distanceInFrame({Dot(p, kU), Dot(p, kV), Dot(p, kW)});
    }
    bool Handles(ERegionKind kind) const { return HasAny(exactKinds, kind); }

    std::string Name() const { return ToUTF8(node->ClassName()->View()); }

    AutoPtr<APrimitiveNode> node;
    std::function<double(const vec3d&)> distanceInFrame;
    ERegionKind exactKinds{};
};

inline double ToBox(const vec3d& p, const vec3d& half) {
    const vec3d beyond = Abs(p) - half;
    return Length(Max(beyond, vec3d())) + std::min(std::max({beyond.x, beyond.y, beyond.z}), 0.0);
}

inline double ToCylinder(const vec3d& p, double radius, double height) {
    return ToBox({Length(p.XY()), 0, p.z}, {radius, 1e9, height / 2});
}

/// Of radius 1, from z = 0 to its tip at z = 2.
inline double ToCone(const vec3d& p) {
    const vec2d q(Length(p.XY()), p.z);
    const auto toSide = [&](const vec2d& a, const vec2d& b) {
        return Length(q - Lerp(a, b, std::clamp(Dot(q - a, b - a) / LengthSquared(b - a), 0.0, 1.0)));
    };
    const double distance = std::min(toSide({0, 0}, {1, 0}), toSide({1, 0}, {0, 2}));
    return q.y > 0 && q.x < 1 - q.y / 2 ? -distance : distance;
}

template <class T>
void AddShapes(std::vector<Shape>& shapes) {
    using enum ERegionKind;
    const ERegionKind all = Point | Cube | Sphere | Cylinder;
    const auto at = [](double u, double v, double w) { return vec3<T>(kCenter + kU * u + kV * v + kW * w); };
    const vec3<T> center(kCenter), u(kU), v(kV), w(kW);

    shapes.push_back({Make<SphereNode<T>>(Make<Objects::Sphere<T>>(center, T(1.5))),
                      [](const vec3d& p) { return Length(p) - 1.5; }, all});
    shapes.push_back({Make<ConeNode<T>>(Make<Cone<T>>(T(1), T(2), w * T(3), center)), ToCone, Point | Sphere});
    shapes.push_back({Make<CylinderNode<T>>(Make<Objects::Cylinder<T>>(T(-1), T(2), w, at(0, 0, -1))),
                      [](const vec3d& p) { return ToCylinder(p, 1, 2); }, Point | Sphere});
    shapes.push_back({Make<TorusNode<T>>(Make<Torus<T>>(center, T(1.5), T(0.5), w)),
                      [](const vec3d& p) { return std::hypot(Length(p.XY()) - 1.5, p.z) - 0.5; }, Sphere});
    shapes.push_back({Make<Graphics::BoxNode<T>>(Make<Box<T>>(center, std::array{u, v * T(2), w}, vec3<T>(1, 2, 3))),
                      [](const vec3d& p) { return ToBox(p, {0.5, 1, 1.5}); }, Point | Cube | Sphere});
    shapes.push_back({Make<BoundedPlaneNode<T>>(Make<BoundedPlane<T>>(at(-1, -1.5, 0), v * T(3), u * T(2))),
                      [](const vec3d& p) { return ToBox(p, {1, 1.5, 0}); }, all});
    shapes.push_back({Make<PlaneNode<T>>(Make<XPlane<T>>(Plane<T>::Through(center, w * T(-2)))),
                      [](const vec3d& p) { return std::abs(p.z); }, all});
    shapes.push_back(
        {Make<DiskNode<T>>(Make<Disk<T>>(center, T(1), w)), [](const vec3d& p) { return ToCylinder(p, 1, 0); }});

    // Both are z = x y: a polynomial that splines reproduce from its values at the knot averages.
    const auto saddle = [&](std::initializer_list<double> steps) {
        ListOfPoints3D<T> points;
        for (const double y : steps)
            for (const double x : steps)
                points.push_back(at(x, y, x * y));
        return points;
    };
    const auto toSaddle = [](const vec3d& p) { return p.z - p.x * p.y; };
    const SplineBasis quadratic(2, {-1, -1, -1, 0, 1, 1, 1});
    shapes.push_back({Make<BezierSurfaceNode<T>>(Make<BezierSurface<T>>(3, 3, saddle({-1, 0, 1}))), toSaddle});
    shapes.push_back(
        {Make<BSplineSurfaceNode<T>>(Make<BSplineSurface<T>>(quadratic, quadratic, saddle({-1, -0.5, 0.5, 1}))),
         toSaddle});

    const T corner = std::sqrt(T(0.5));
    const auto quarterTube = Make<NurbsSurface<T>>(
        SplineBasis::Bezier(3), SplineBasis::Bezier(2),
        ListOfPoints3D<T>{at(1, 0, 0), at(1, 1, 0), at(0, 1, 0), at(1, 0, 2), at(1, 1, 2), at(0, 1, 2)},
        std::vector<T>{1, corner, 1, 1, corner, 1});
    shapes.push_back({Make<NurbsSurfaceNode<T>>(quarterTube), [](const vec3d& p) { return Length(p.XY()) - 1; }});
}

inline std::vector<Shape> All() {
    std::vector<Shape> shapes;
    AddShapes<float>(shapes);
    AddShapes<double>(shapes);
    return shapes;
}

/// Brings the shape's centre to the origin, then applies `placement`. Answers the way back to model coordinates.
inline mat4d Place(const Shape& shape, const mat4d& placement) {
    const mat4d toWorld = mat4d::Translation(-kCenter) * placement;
    shape.node->WorldMatrix(toWorld, nullptr);
    return Inverse(toWorld);
}

} // namespace QEL::Graphics::Shapes
