#pragma once

#include <qel/platform/objects/math/ADevMatrix.h>

namespace QEL::Objects {

class ALocaleStrategy;
struct SBox3;

/// A frame parallel to the world's whose origin lies near some geometry, so that single precision suffices inside it
/// however far from the world's origin it is. A matrix "in a locale" maps to that locale's coordinates; a null locale
/// stands for the world.
///
/// Immutable, owned by its strategy and unique there: pointers to it are never counted and may serve as keys.
class ALocale {
public:
    ALocale(ALocaleStrategy& strategy, const vec3d& origin) : mStrategy(strategy), mOrigin(origin) {}
    ALocale(const ALocale&) = delete;
    ALocale& operator=(const ALocale&) = delete;

    ALocaleStrategy* Strategy() const { return &mStrategy; }

    /// In world coordinates.
    const vec3d& Origin() const { return mOrigin; }

    vec3d LocalPoint(const vec3d& worldPoint) const { return worldPoint - mOrigin; }

    /// The matrix in this locale for vertices that are stored relative to `geometryOrigin` and placed by `world`.
    ADevMatrix LocalMatrix(const mat4d& world, const vec3d& geometryOrigin = {}) const;

    /// A world-to-eye matrix made to take this locale's coordinates.
    ADevMatrix LocalViewMatrix(const mat4d& view) const;

private:
    ALocaleStrategy& mStrategy;
    const vec3d mOrigin;
};

/// A single-precision matrix and the locale it maps into.
struct LocalizedMatrix {
    ADevMatrix matrix;
    ALocale* locale = nullptr;
};

/// Divides space into locales. A subclass only chooses the locale of a point; it must do so from any thread, and
/// must outlive every node, state and context that names one of its locales.
///
/// The arithmetic is static and takes null locales, so that callers need no special case for the world frame.
class ALocaleStrategy {
public:
    virtual ~ALocaleStrategy() = default;

    /// Never null.
    virtual ALocale* GetLocale(const vec3d& worldPoint) = 0;

    /// The locale of the place to which `world` carries the geometry's origin.
    ALocale* GetLocale(const mat4d& world, const vec3d& geometryOrigin) {
        return GetLocale(TransformPoint(geometryOrigin, world));
    }

    /// GetLocale and that locale's LocalMatrix in one.
    LocalizedMatrix Localize(const mat4d& world, const vec3d& geometryOrigin = {});

    /// Inner, then outer; a null matrix is the identity. The inner locale's strategy, or else the outer one's, chooses
    /// the locale of the result. Without any locale this is the plain product.
    static LocalizedMatrix Combine(const mat4f* inner, const ALocale* innerLocale, const mat4f* outer,
                                   const ALocale* outerLocale);

    static LocalizedMatrix Invert(const mat4f& matrix, const ALocale* locale);

    /// The whole placement in world coordinates.
    static mat4d WorldMatrix(const mat4f& matrix, const ALocale* locale);

    /// What to add to coordinates in `from` to have them in `to`.
    static vec3d Offset(const ALocale* from, const ALocale* to) {
        return (from ? from->Origin() : vec3d()) - (to ? to->Origin() : vec3d());
    }

    static vec3d ConvertPoint(const vec3d& point, const ALocale* from, const ALocale* to) {
        return point + Offset(from, to);
    }

    static void ConvertBox(SBox3& box, const ALocale* from, const ALocale* to);

    /// A placement that maps into `from`, made to map into `to`.
    static ADevMatrix ConvertMatrix(const mat4f& matrix, const ALocale* from, const ALocale* to);

    /// A view matrix that takes coordinates of `from`, made to take those of `to`.
    static ADevMatrix ConvertViewMatrix(const mat4f& view, const ALocale* from, const ALocale* to);
};

} // namespace QEL::Objects
