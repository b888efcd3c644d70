/*
 * Gives each kind of deforming particle its 3x3 matrix by overload, chosen through `std::visit` on
 * the variant.
 */
#include <qel/text/richtext/PlacementParticles.h>

#include <cmath>

namespace RichText::ZOKA {

namespace {

Matrix Affine(float xx, float xy, float yx, float yy, float x = 0, float y = 0) {
    return {{xx, xy, x}, {yx, yy, y}, {0, 0, 1}};
}

Matrix MatrixOf(const ScaleTransformParticle& p) {
    return Affine(p.scaleX, 0, 0, p.scaleY);
}
Matrix MatrixOf(const SkewTransformParticle& p) {
    // Sends the point (0, 1) to (tan skewX, 1): skewX slants verticals, skewY tilts horizontals.
    return Affine(1, std::tan(p.skewX), std::tan(p.skewY), 1);
}
Matrix MatrixOf(const TranslationTransformParticle& p) {
    return Affine(1, 0, 0, 1, p.translationX, p.translationY);
}
Matrix MatrixOf(const ArbitraryTransformParticle& p) {
    return p.arbitrary;
}

Matrix MatrixOf(const RotationTransformParticle& p) {
    return Affine(std::cos(p.rotation), -std::sin(p.rotation), std::sin(p.rotation), std::cos(p.rotation));
}

} // namespace

// Compares parameters with a default particle, not matrices: a rotation by a full turn is no
// identity here.
bool TransformParticle::IsIdentity() const {
    return std::visit([]<class Particle>(const Particle& particle) { return particle == Particle(); }, value);
}

Matrix TransformParticle::AsMatrix() const {
    return std::visit([](const auto& particle) { return MatrixOf(particle); }, value);
}

} // namespace RichText::ZOKA
