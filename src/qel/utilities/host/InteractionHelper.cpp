#include <qel/utilities/host/InteractionHelper.h>

#include <qel/platform/devices/context/ADrawContext.h>

#include <algorithm>

namespace QEL::Utilities {

namespace {

using EResult = InteractionHelper::EResult;

bool IsPerspective(const ADrawContext& context) {
    return context.ProjMatrix()->Column(3).XYZ() != vec3f();
}

vec3f ViewDirection(const ADrawContext& context) {
    return Normalized(context.ViewMatrix()->Column(2).XYZ());
}

/// The part of the eye ray that the view shows: from the near to the far plane. The ray that `GetEyeRay` answers is as
/// long as the depth range, which off the axis of a perspective view ends before the far plane, and would leave points
/// that are seen there out of reach.
struct EyeRay {
    EyeRay(ADrawContext& context, const vec2f& pixel) {
        InteractionHelper::GetEyeRay(context, pixel, start, end);
        if (!IsPerspective(context)) return;
        const vec3f along = end - start;
        const float depth = Dot(along, ViewDirection(context));
        if (depth > 0) end = start + along * (Length(along) / depth);
    }

    std::optional<vec3f> Hit(const vec3f& normal, const vec3f& onPlane) const {
        vec3f hit;
        float t = 0;
        const EResult result = InteractionHelper::IntersectLineAndPlane(start, end, normal, onPlane, hit, t);
        return result == EResult::WithinSegment ? std::optional(hit) : std::nullopt;
    }

    vec3f start, end;
};

/// In the frame of the eye rays, the context's current locale, so that a point dragged in a locale stays under the
/// mouse.
vec2f PixelOf(const ADrawContext& context, const vec3f& point) {
    const vec3f device = ProjectPoint(point, *context.ViewProjMatrix());
    const vec2f size(context.ViewportSize());
    return {(device.x + 1) / 2 * size.x, (1 - device.y) / 2 * size.y};
}

/// The ray through where the point is seen, once that has moved with the mouse.
EyeRay DraggedRay(ADrawContext& context, const vec2f& from, const vec2f& to, const vec3f& point) {
    return {context, PixelOf(context, point) - from + to};
}

} // namespace

EResult InteractionHelper::ComputeLineLineClosestApproach(const vec3f& p, const vec3f& d, const vec3f& q,
                                                          const vec3f& e, float& s, float& t) {
    if (LengthSquared(d) < EPSILON || LengthSquared(e) < EPSILON) return EResult::NoDirection;

    // Parallel by the sine of their angle, which EPSILON bounds, whatever the lengths of the two directions.
    const vec3f across = Cross(d, e);
    const float determinant = LengthSquared(across);
    if (determinant < EPSILON * EPSILON * LengthSquared(d) * LengthSquared(e)) return EResult::Parallel;

    s = Dot(Cross(q - p, e), across) / determinant;
    t = Dot(Cross(q - p, d), across) / determinant;
    return EResult::Done;
}

EResult InteractionHelper::ComputeLineLineClosestApproach(const vec3f& a0, const vec3f& a1, const vec3f& b0,
                                                          const vec3f& b1, vec3f& onA, float& s, vec3f& onB, float& t) {
    const EResult result = ComputeLineLineClosestApproach(a0, a1 - a0, b0, b1 - b0, s, t);
    if (result == EResult::Done) {
        onA = Lerp(a0, a1, s);
        onB = Lerp(b0, b1, t);
    }
    return result;
}

EResult InteractionHelper::IntersectLineAndPlane(const vec3f& p0, const vec3f& p1, const vec3f& normal, float constant,
                                                 vec3f& hit, float& t) {
    const float approach = Dot(normal, p1 - p0);
    const float gap = -(Dot(normal, p0) + constant);
    if (std::abs(approach) < EPSILON) return std::abs(gap) < EPSILON ? EResult::Degenerate : EResult::Parallel;

    const float share = gap / approach;
    if (!(share >= 0 && share <= 1)) return EResult::BeyondSegment;

    t = share;
    hit = Lerp(p0, p1, share);
    return EResult::WithinSegment;
}

EResult InteractionHelper::ComputeAngleOnPlane(const vec3f& point, const vec3f& vertex, const vec3f& direction,
                                               float& angle) {
    const vec3f side = point - vertex;
    if (LengthSquared(side) < EPSILON || LengthSquared(direction) < EPSILON) return EResult::Degenerate;

    angle = std::atan2(Length(Cross(side, direction)), Dot(side, direction)); // Exact also for small angles.
    return EResult::Done;
}

void InteractionHelper::GetEyeRay(ADrawContext& context, const vec2f& pixel, vec3f& nearPoint, vec3f& farPoint) {
    const mat4f& projection = *context.ProjMatrix();
    const vec2f size(context.ViewportSize());
    // Where the axis of the view lands on the screen: off the centre for a tile of a poster or a jittered frame, whose
    // projection moves the picture by the depth terms in perspective and by the translation in a parallel view.
    const int centreRow = IsPerspective(context) ? 2 : 3;
    const vec2f centre(projection[centreRow][0], projection[centreRow][1]);
    const vec2f slope((2 * pixel.x / size.x - 1 - centre.x) / projection[0][0],
                      (1 - 2 * pixel.y / size.y - centre.y) / projection[1][1]);
    const float nearZ = -projection[3][2] / projection[2][2];

    vec3f start(slope, nearZ);
    vec3f ray(0, 0, 1 / projection[2][2]);
    if (IsPerspective(context)) {
        start = vec3f(slope, 1) * nearZ;
        ray = Normalized(start) * (nearZ / (projection[2][2] - 1));
    }

    const mat4f viewToWorld = Inverse(*context.ViewMatrix());
    nearPoint = TransformPoint(start, viewToWorld);
    farPoint = TransformPoint(start + ray, viewToWorld);
}

bool InteractionHelper::MouseAxisRotation(ADrawContext& context, const vec2f& from, const vec2f& to,
                                          const vec3f& center, const vec3f& axis, float& angle) {
    const vec2f hub = PixelOf(context, center);
    if (DistanceSquared(hub, from) < SQUARE_RADIUS || DistanceSquared(hub, to) < SQUARE_RADIUS) return false;

    const auto start = EyeRay(context, from).Hit(axis, center);
    const auto end = EyeRay(context, to).Hit(axis, center);
    if (!start || !end || ComputeAngleOnPlane(*end, center, *start - center, angle) != EResult::Done) return false;

    if (Dot(axis, Cross(*start - center, *end - center)) < 0) angle = -angle;
    return true;
}

bool InteractionHelper::MousePlaneTranslation(ADrawContext& context, const vec2f& from, const vec2f& to,
                                              const vec3f& point, const vec3f& normal, vec3f& translation) {
    const auto hit = DraggedRay(context, from, to, point).Hit(normal, point);
    if (!hit) return false;

    float scale = 1;
    translation = *hit - point;
    ClipTranslationByNearPlane(context, point, translation, scale);
    return true;
}

bool InteractionHelper::MousePanTranslation(ADrawContext& context, const vec2f& from, const vec2f& to,
                                            const vec3f& point, vec3f& translation) {
    return MousePlaneTranslation(context, from, to, point, ViewDirection(context), translation);
}

bool InteractionHelper::MouseAxisTranslation(ADrawContext& context, const vec2f& from, const vec2f& to,
                                             const vec3f& point, const vec3f& axis, const vec2f& range,
                                             vec3f& translation, float& t) {
    const EyeRay ray = DraggedRay(context, from, to, point);
    float alongRay = 0;
    if (ComputeLineLineClosestApproach(ray.start, ray.end - ray.start, point, axis, alongRay, t) != EResult::Done)
        return false;
    if (!(t >= range.x && t <= range.y)) return false;

    float scale = 1;
    translation = axis * t;
    if (ClipTranslationByNearPlane(context, point, translation, scale)) t *= scale;
    return true;
}

bool InteractionHelper::ClipTranslationByNearPlane(ADrawContext& context, const vec3f& point, vec3f& translation,
                                                   float& scale) {
    const mat4f& projection = *context.ProjMatrix();
    const float limit = (IsPerspective(context) ? 0 : -projection[3][2] / projection[2][2]) + DELTA;
    const vec3f eye = TransformPoint(vec3f(), Inverse(*context.ViewMatrix()));
    const float clearance = Dot(point - eye, ViewDirection(context)) - limit;
    const float advance = Dot(translation, ViewDirection(context));

    const bool isInFront = clearance >= EPSILON;
    if (isInFront ? advance >= -clearance : advance >= EPSILON) return false;

    scale = isInFront ? -clearance / advance : 0;
    translation *= scale;
    return true;
}

} // namespace QEL::Utilities
