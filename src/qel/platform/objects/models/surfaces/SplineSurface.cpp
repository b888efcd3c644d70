/*
 * Evaluates a weighted spline patch over a grid of control points and feeds position, normal and
 * texture coordinate to the mesher. IsDegenerate() checks the sizes and values that Evaluate()
 * relies on without checking them again, so it has to pass before any sampling. Tessellate() calls
 * Evaluate() for each sample, and a second time further inward where the normal vanishes.
 */
#include <qel/platform/objects/models/surfaces/SplineSurface.h>

#include <qel/platform/objects/models/surfaces/SurfaceMesher.h>

#include <algorithm>

namespace QEL::Objects {
namespace {

constexpr vec2i kFewestCounts(2, 2);

/// Below this share of the tangents' squared lengths, their cross product is only rounding.
constexpr double kSingularShare = 1e-12;
/// How far towards the middle of the patch a normal is taken for a point that has none.
constexpr double kInwardStep = 1e-5;

int DefaultCount(const SplineBasis& basis) {
    constexpr int kStepsPerPatch = 16;
    constexpr int kStepsPerPiece = 8;
    if (!basis.IsValid()) return kFewestCounts.x;

    const int pieces = int(basis.Breaks().size()) - 1;
    // One or two pieces give 16 steps and 17 samples, three give 24 and 25.
    return std::max(kStepsPerPatch, kStepsPerPiece * pieces) + 1;
}

} // namespace

// The counts are read from the bases before these are moved from, because the base class is
// initialized ahead of the members.
template <class T>
SplineSurface<T>::SplineSurface(SplineBasis basisU, SplineBasis basisV, ListOfPoints3D<T> points,
                                std::vector<T> weights)
    : Surface<T>({DefaultCount(basisU), DefaultCount(basisV)}, kFewestCounts),
      mBasisU(std::move(basisU)),
      mBasisV(std::move(basisV)),
      mPoints(std::move(points)),
      mWeights(std::move(weights)) {}

template <class T>
bool SplineSurface<T>::IsDegenerate() const {
    // An empty weight list is valid and means 1 throughout; otherwise there must be one weight per
    // point. Positive weights keep the divisor in Evaluate() above zero.
    const std::size_t count = std::size_t(mBasisU.ControlCount()) * mBasisV.ControlCount();
    if (count == 0 || mPoints.size() != count || (!mWeights.empty() && mWeights.size() != count)) return true;

    return !std::ranges::all_of(mPoints, [](const vec3<T>& point) { return IsFinite(point); }) ||
           !std::ranges::all_of(mWeights, [](T weight) { return weight > 0 && std::isfinite(weight); });
}

template <class T>
SBox3 SplineSurface<T>::BoundingBox() const {
    if (IsDegenerate()) return {};

    SBox3 box;
    // With positive weights the patch stays within the hull of its control points, so this box
    // encloses it but may be larger than needed.
    for (const vec3<T>& point : mPoints)
        box.IncludePoint(point);
    return box;
}

template <class T>
void SplineSurface<T>::Tessellate(SurfaceMesher& mesher, const SampleRange& u, const SampleRange& v) const {
    mesher.AddGrid(u, v, [this](double s, double t) {
        // Comparing with exact zero works because Evaluate() returns a zero vector for a singular
        // point. At s = 0 the substitute is taken at 0.000005.
        SurfaceSample sample = Evaluate(s, t);
        // An edge that has collapsed to a point, as at a pole.
        if (sample.normal == vec3d())
            sample.normal = Evaluate(std::lerp(s, 0.5, kInwardStep), std::lerp(t, 0.5, kInwardStep)).normal;
        return sample;
    });
}

template <class T>
SurfaceSample SplineSurface<T>::Evaluate(double u, double v) const {
    const SplineBasis::Weights inU = mBasisU.Evaluate(u);
    const SplineBasis::Weights inV = mBasisV.Evaluate(v);
    const vec3d offset = GeometryOffset();

    // In homogeneous coordinates: the point and its two derivatives.
    vec4d point, alongU, alongV;
    for (int j = 0; j < inV.count; ++j) {
        for (int i = 0; i < inU.count; ++i) {
            // Points are stored with u running fastest: with 4 controls along u, row 2 and column
            // 1 are at 2 * 4 + 1 = 9.
            const std::size_t index = std::size_t(inV.first + j) * mBasisU.ControlCount() + inU.first + i;
            const vec4d control = vec4d(vec3d(mPoints[index]) - offset, 1) * (mWeights.empty() ? 1 : mWeights[index]);
            point += control * (inU.value[i] * inV.value[j]);
            alongU += control * (inU.derivative[i] * inV.value[j]);
            alongV += control * (inU.value[i] * inV.derivative[j]);
        }
    }

    const vec3d position = point.XYZ() / point.w;
    // The quotient rule without its final division by w, which is positive and so changes only the
    // tangent's length, not the normal's direction.
    const vec3d tangentU = alongU.XYZ() - position * alongU.w;
    const vec3d tangentV = alongV.XYZ() - position * alongV.w;
    const vec3d normal = Cross(tangentU, tangentV);
    // Relative to the tangents, so the patch's size does not matter; equality covers the case
    // where both are zero.
    const bool singular = Length(normal) <= kSingularShare * (LengthSquared(tangentU) + LengthSquared(tangentV));
    return {position, singular ? vec3d() : normal, UprightTexCoord(u, v)};
}

// T decides only how points and weights are stored; both versions evaluate in double.
template class SplineSurface<float>;
template class SplineSurface<double>;

} // namespace QEL::Objects
