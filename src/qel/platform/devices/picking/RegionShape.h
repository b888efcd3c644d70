#pragma once

#include <qel/platform/objects/math/Plane.h>

#include <array>
#include <cstdint>
#include <optional>

namespace QEL::Devices {

/// The convex solid behind a selection region, and the exact tests against it.
///
/// It has a homogeneous space of its own, in which it fills, or is inscribed in, the box from `min` to `max`. Callers
/// carry points there once, with `fromWorld`; every test takes such points.
struct RegionShape {
    enum class EForm {
        Nothing, ///< Holds no point.
        Beam,    ///< The box, seen through a camera: x and y in pixels from the pick position, z the depth.
        Box,
        Ball, ///< About the origin, of radius `max.x`.
        Tube, ///< About the y axis, of radius `max.x`.
    };

    /// One bit for each face of the box that a point lies beyond, and one for the round surface. 0 is inside.
    using Outcode = std::uint8_t;
    /// Points that share one of these bits span nothing that meets the shape.
    static constexpr Outcode kFaceBits = 0x3F;

    static constexpr int kFaceCount = 6;

    /// The point of a primitive, inside the shape, that is closest to the shape's axis or centre.
    struct Contact {
        /// Of the primitive's vertices.
        vec3d weights{1, 0, 0};
        /// Meaningful for a beam only.
        double depth = 0;
        /// The square of the distance from that axis or centre.
        double offset = 0;
    };

    /// The faces of the box, in the frame that `toShape` carries to the shape's space. Their normals point inward.
    std::array<Objects::Plane<double>, kFaceCount> Faces(const mat4d& toShape) const;

    Outcode Classify(const vec4d& point) const;

    std::optional<Contact> Touch(const vec4d& point) const;
    std::optional<Contact> Touch(const vec4d& a, const vec4d& b) const;
    std::optional<Contact> Touch(const vec4d& a, const vec4d& b, const vec4d& c) const;
    /// The two halves of the triangle's test: where the axis or centre meets its inside, else along its sides.
    std::optional<Contact> TouchInside(const vec4d& a, const vec4d& b, const vec4d& c) const;
    std::optional<Contact> TouchSides(const vec4d& a, const vec4d& b, const vec4d& c) const;

    EForm form = EForm::Nothing;
    mat4d fromWorld;
    vec3d min;
    vec3d max;
};

} // namespace QEL::Devices
