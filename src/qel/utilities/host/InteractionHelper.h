#pragma once

#include <qel/platform/objects/math/Vector.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Utilities {

using namespace Graphics;

/// The geometry of direct manipulation: what a movement of the mouse means in the world, under a context's camera.
/// Pixels are those of the context's viewport, from its top left corner. Points, directions and results are in the
/// context's current locale, which is the world when none is set. Results are written only on success.
class InteractionHelper {
public:
    InteractionHelper() = delete;

    enum class EResult : int {
        Done = 1,
        Parallel = 2,
        /// The segment lies in the plane, or a side of the angle has no length.
        Degenerate = 3,
        WithinSegment = 4,
        BeyondSegment = 5,
        NoDirection = 6,
    };

    // Tolerances, which a host may change while nothing is being manipulated.

    /// What counts as zero: of a squared length, or of the sine of the angle between two lines.
    static inline float EPSILON = 1e-6f;
    /// In pixels, and its square: a mouse nearer than this to the centre of a rotation gives no angle.
    static inline float RADIUS = 1.0f;
    static inline float SQUARE_RADIUS = 1.0f;
    /// The gap that a moved point keeps in front of the viewer.
    static inline float DELTA = 1e-4f;

    /// p + s d and q + t e are the closest points of the two lines.
    static EResult ComputeLineLineClosestApproach(const vec3f& p, const vec3f& d, const vec3f& q, const vec3f& e,
                                                  float& s, float& t);
    /// The same for the lines from a0 to a1 and from b0 to b1.
    static EResult ComputeLineLineClosestApproach(const vec3f& a0, const vec3f& a1, const vec3f& b0, const vec3f& b1,
                                                  vec3f& onA, float& s, vec3f& onB, float& t);

    /// With the plane normal . x + constant = 0. Success is `WithinSegment`.
    static EResult IntersectLineAndPlane(const vec3f& p0, const vec3f& p1, const vec3f& normal, float constant,
                                         vec3f& hit, float& t);
    static EResult IntersectLineAndPlane(const vec3f& p0, const vec3f& p1, const vec3f& normal, const vec3f& onPlane,
                                         vec3f& hit, float& t) {
        return IntersectLineAndPlane(p0, p1, normal, -Dot(normal, onPlane), hit, t);
    }

    static float ComputeDistance(const vec3f& a, const vec3f& b) { return Distance(a, b); }
    static vec3f ComputeLineLocation(const vec3f& a, const vec3f& b, float t) { return a * (1 - t) + b * t; }
    /// Between `point` - `vertex` and `direction`, from 0 to pi.
    static EResult ComputeAngleOnPlane(const vec3f& point, const vec3f& vertex, const vec3f& direction, float& angle);

    /// The ray under a pixel: from the near plane, and as long as the depth range.
    static void GetEyeRay(ADrawContext& context, const vec2f& pixel, vec3f& nearPoint, vec3f& farPoint);

    // Each turns a movement of the mouse between two pixels into the movement that keeps up with it. Translations end
    // in front of the viewer.

    /// The angle is positive when (from - center) x (to - center) points along the axis.
    static bool MouseAxisRotation(ADrawContext& context, const vec2f& from, const vec2f& to, const vec3f& center,
                                  const vec3f& axis, float& angle);
    static bool MousePlaneTranslation(ADrawContext& context, const vec2f& from, const vec2f& to, const vec3f& point,
                                      const vec3f& normal, vec3f& translation);
    /// Parallel to the screen.
    static bool MousePanTranslation(ADrawContext& context, const vec2f& from, const vec2f& to, const vec3f& point,
                                    vec3f& translation);
    /// By `t` times the axis. False when `t`, which is written all the same, lies outside `range`.
    static bool MouseAxisTranslation(ADrawContext& context, const vec2f& from, const vec2f& to, const vec3f& point,
                                     const vec3f& axis, const vec2f& range, vec3f& translation, float& t);

    /// Shortens a translation that would take the point behind the eye or, in a parallel view, behind the near plane.
    /// True, with the share that is left, when it did.
    static bool ClipTranslationByNearPlane(ADrawContext& context, const vec3f& point, vec3f& translation, float& scale);
};

} // namespace QEL::Utilities
