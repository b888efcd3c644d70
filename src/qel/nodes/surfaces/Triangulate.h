#pragma once

#include <qel/platform/objects/models/APrimitive.h>
#include <qel/toolkit/Forward.h>

#include <span>

namespace QEL::Objects {
template <class T>
class Curve;
}

namespace QEL::Graphics {

template <class T>
class ALineNode;

/// Fills an outline with triangles by ear clipping, as it is seen along z: z is carried along and decides nothing.
/// The cost is quadratic in the number of points, or worse.
template <class T>
class Triangulate {
public:
    Triangulate() = delete;

    /// Positive for a counter-clockwise outline.
    static T Area(const ListOfPoints3D<T>& outline);

    /// Whether p lies within or on the counter-clockwise triangle.
    static bool InsideTriangle(const vec2<T>& a, const vec2<T>& b, const vec2<T>& c, const vec2<T>& p);

    /// Whether the positions u, v and w of `ring`, which lists the points still in play, make an ear with its tip at v.
    static bool Snip(const ListOfPoints3D<T>& outline, int u, int v, int w, std::span<const int> ring);

    /// Appends three points for each triangle, counter-clockwise whichever way the outline runs. A point that adds no
    /// area (one repeated, or one on the line between its neighbours) is passed over, and an ear is judged by its shape
    /// alone, whatever the outline's size. False for fewer than three points, when no ear is left, and when there is no
    /// triangle at all; the triangles found until then stay.
    static bool Process(const ListOfPoints3D<T>& outline, ListOfPoints3D<T>& triangles);

    /// The area within a closed curve, sampled for the context's level of detail, with positions relative to `offset`.
    /// Null when there is no curve or no triangle.
    static AutoPtr<IRenderGeom> Tessellate(const ADrawContext& context, const Curve<T>* curve, const vec3d& offset);

    /// Replaces the node's base data by such a mesh, for the state's level of detail. False leaves the node as it was.
    static bool Tessellate(const ADrawContext& context, const TraversalState& state, ALineNode<T>* node);
};

} // namespace QEL::Graphics
