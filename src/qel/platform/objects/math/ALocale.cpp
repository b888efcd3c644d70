/*
 * Moves matrices between world and locale coordinates by adding or removing locale origins in
 * double precision, and narrows to float only after the large offsets have cancelled. Vectors are
 * rows, so a placement is shifted on its output side, after the matrix, and a view on its input
 * side, before it. Combining and inverting pass through world coordinates and let the strategy
 * choose the locale of the result.
 */
#include <qel/platform/objects/math/ALocale.h>

#include <qel/platform/objects/math/SBox3.h>

namespace QEL::Objects {
namespace {

/// Translation(offset) * matrix, without the full product.
mat4d ShiftedBefore(mat4d matrix, const vec3d& offset) {
    matrix.Row(3, vec4d(offset, 1) * matrix);
    return matrix;
}

/// matrix * Translation(offset), without the full product.
mat4d ShiftedAfter(mat4d matrix, const vec3d& offset) {
    // Weighted by the last column: in an affine matrix only row 3 moves.
    for (int row = 0; row < 4; ++row)
        matrix.Axis(row, matrix.Axis(row) + offset * matrix[row][3]);
    return matrix;
}

} // namespace

ADevMatrix ALocale::LocalMatrix(const mat4d& world, const vec3d& geometryOrigin) const {
    // With an identity world, a geometry origin at x = 1000010 and a locale origin at x = 1000000,
    // row 3 gets x = 1000010, then 10.
    return mat4f(ShiftedAfter(ShiftedBefore(world, geometryOrigin), -mOrigin));
}

ADevMatrix ALocale::LocalViewMatrix(const mat4d& view) const {
    return mat4f(ShiftedBefore(view, mOrigin));
}

LocalizedMatrix ALocaleStrategy::Localize(const mat4d& world, const vec3d& geometryOrigin) {
    ALocale* locale = GetLocale(world, geometryOrigin);
    return {locale->LocalMatrix(world, geometryOrigin), locale};
}

LocalizedMatrix ALocaleStrategy::Combine(const mat4f* inner, const ALocale* innerLocale, const mat4f* outer,
                                         const ALocale* outerLocale) {
    const mat4f& first = inner ? *inner : ADevMatrix::Identity();
    const mat4f& second = outer ? *outer : ADevMatrix::Identity();
    const ALocale* chooser = innerLocale ? innerLocale : outerLocale;
    if (!chooser) return {first * second};

    return chooser->Strategy()->Localize(WorldMatrix(first, innerLocale) * WorldMatrix(second, outerLocale));
}

LocalizedMatrix ALocaleStrategy::Invert(const mat4f& matrix, const ALocale* locale) {
    if (!locale) return {Inverse(matrix)};
    // The inverse takes locale coordinates, so world input must lose the origin first.
    return locale->Strategy()->Localize(ShiftedBefore(Inverse(mat4d(matrix)), -locale->Origin()));
}

mat4d ALocaleStrategy::WorldMatrix(const mat4f& matrix, const ALocale* locale) {
    return locale ? ShiftedAfter(mat4d(matrix), locale->Origin()) : mat4d(matrix);
}

void ALocaleStrategy::ConvertBox(SBox3& box, const ALocale* from, const ALocale* to) {
    if (from != to) box.Translate(Offset(from, to));
}

ADevMatrix ALocaleStrategy::ConvertMatrix(const mat4f& matrix, const ALocale* from, const ALocale* to) {
    return from == to ? matrix : mat4f(ShiftedAfter(mat4d(matrix), Offset(from, to)));
}

ADevMatrix ALocaleStrategy::ConvertViewMatrix(const mat4f& view, const ALocale* from, const ALocale* to) {
    // Offset is swapped against ConvertMatrix: points arrive in `to` and must reach `from` before
    // the view applies.
    return from == to ? view : mat4f(ShiftedBefore(mat4d(view), Offset(to, from)));
}

} // namespace QEL::Objects
