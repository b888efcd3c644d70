#include <qel/platform/devices/picking/ISelectionRegion.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/meshes/IRenderGeom.h>
#include <qel/platform/devices/picking/IIntersectionList.h>
#include <qel/platform/objects/math/ALocale.h>
#include <qel/platform/objects/support/CodePlacement.h>

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace QEL::Devices {
namespace {

vec4d Carry(const vec3f& point, const mat4d& matrix) {
    return vec4d(vec3d(point), 1) * matrix;
}

/// From model coordinates to those of `locale`; none for the identity.
std::optional<mat4d> ToLocaleUnlessSame(const Placement& placement, const ALocale* locale) {
    const vec3d offset = ALocaleStrategy::Offset(placement.locale, locale);
    // Most placements need no shift, and a product with the identity would only cost time.
    if (offset == vec3d()) return placement.matrix ? std::optional(mat4d(*placement.matrix)) : std::nullopt;

    const mat4d shift = mat4d::Translation(offset);
    return placement.matrix ? mat4d(*placement.matrix) * shift : shift;
}

mat4d ToLocale(const Placement& placement, const ALocale* locale) {
    return ToLocaleUnlessSame(placement, locale).value_or(mat4d());
}

#if defined(__x86_64__)
/// `mat4d(inner) * outer`, a row at a time: only where the processor has wide lanes. Each lane sums the products in the
/// order of the plain product, and a float converts to a double exactly, so that the product is the same to the bit.
QEL_PICK_ROAD __attribute__((target("avx2"))) mat4d ProductInWideLanes(const mat4f& inner, const mat4d& outer) {
    const __m256d row0 = _mm256_loadu_pd(outer[0]), row1 = _mm256_loadu_pd(outer[1]);
    const __m256d row2 = _mm256_loadu_pd(outer[2]), row3 = _mm256_loadu_pd(outer[3]);
    mat4d product;
#pragma GCC unroll 4
    for (int row = 0; row < 4; ++row) {
        const auto share = [&](int column, const __m256d& of) __attribute__((always_inline, target("avx2"))) {
            return _mm256_mul_pd(_mm256_set1_pd(static_cast<double>(inner[row][column])), of);
        };
        const __m256d sum =
            _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(share(0, row0), share(1, row1)), share(2, row2)), share(3, row3));
        _mm256_storeu_pd(product[row], sum);
    }
    return product;
}
#else
mat4d ProductInWideLanes(const mat4f& inner, const mat4d& outer) {
    return mat4d(inner) * outer;
}
#endif

/// Finds the nearest of several contacts; without depths, the first.
class NearestContact {
public:
    NearestContact(bool hasDepth, float& depth) : mHasDepth(hasDepth), mDepth(depth) {}

    /// Whether the contact counts at all: it exists, and is not beyond the limit.
    bool Offer(const std::optional<RegionShape::Contact>& contact, std::size_t index) {
        if (!contact) return false;

        const float depth = static_cast<float>(contact->depth);
        if (mHasDepth && depth > mLimit) return false;

        if (!mIndex || (mHasDepth && depth < mDepth)) {
            mIndex = static_cast<int>(index);
            mDepth = mHasDepth ? depth : mDepth;
        }
        return true;
    }

    const std::optional<int>& Index() const { return mIndex; }

private:
    bool mHasDepth;
    float& mDepth;
    float mLimit = mDepth;
    std::optional<int> mIndex;
};

} // namespace

[[gnu::always_inline]] inline void ISelectionRegion::MakeFacePair(int axis) {
    // The faces that `RegionShape::Faces` gives, made here two at a time: those of an axis's minimum and maximum, each
    // lane with the one product and the one difference of its face.
    const Pair bounds{mShape.min[axis], mShape.max[axis]};
    // A point lies inside the minimum's face where x - min·w is not negative, and inside the maximum's where max·w - x
    // is not: row by row of the matrix, the first lane takes the coordinate's factor less the minimum's share of w's,
    // the second the maximum's share less the coordinate's.
    const auto term = [&](int row) {
        const double along = mViewToShape[row][axis];
        const Pair scaled = bounds * mViewToShape[row][3];
        return Pair{along, scaled[1]} - Pair{scaled[0], along};
    };
    FacePair& faces = mFacePairs[static_cast<std::size_t>(axis)];
    faces.normalX = term(0);
    faces.normalY = term(1);
    faces.normalZ = term(2);
    faces.d = term(3);
}

[[gnu::always_inline]] inline void ISelectionRegion::ArrangeFaceQuads(std::size_t quadCount) {
    // The second quad's last two lanes stay zero: no corner lies beyond a plane whose normal and offset are zero, since
    // its distance is zero, or NaN.
    const auto arrange = [](std::array<double, 4>& quad, const Pair& first, const Pair* second) {
        std::memcpy(quad.data(), &first, sizeof first);
        if (second) std::memcpy(quad.data() + 2, second, sizeof *second);
    };
    for (std::size_t quad = 0; quad < quadCount; ++quad) {
        RegionFaceQuads::Quad& faces = mFaceQuads.quads[quad];
        const FacePair& first = mFacePairs[2 * quad];
        const FacePair* second = 2 * quad + 1 < mFacePairs.size() ? &mFacePairs[2 * quad + 1] : nullptr;
        arrange(faces.normalX, first.normalX, second ? &second->normalX : nullptr);
        arrange(faces.normalY, first.normalY, second ? &second->normalY : nullptr);
        arrange(faces.normalZ, first.normalZ, second ? &second->normalZ : nullptr);
        arrange(faces.d, first.d, second ? &second->d : nullptr);
    }
}

QEL_PICK_ROAD void ISelectionRegion::Setup(const ADrawContext& context, const SelectionContext& selection) {
    const bool movedAcross = RemakeShape(context, selection, mShape);
    // As `ToShape` carries the view locale, without a copy of the matrix in between.
    const vec3d offset = ALocaleStrategy::Offset(context.HasView() ? context.ViewLocale() : nullptr, nullptr);
    const bool viewIsWorld = offset == vec3d();
    if (movedAcross && viewIsWorld && mViewIsWorld) {
        // Most picks only move the point: the faces of z, which the last two columns give, stay as they were, and so
        // does the second quad, which holds them.
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 2; ++column)
                mViewToShape[row][column] = mShape.fromWorld[row][column];
        MakeFacePair(0);
        MakeFacePair(1);
        ArrangeFaceQuads(1);
    } else {
        mViewToShape = viewIsWorld ? mShape.fromWorld : mat4d::Translation(offset) * mShape.fromWorld;
        for (int axis = 0; axis < 3; ++axis)
            MakeFacePair(axis);
        ArrangeFaceQuads();
    }
    mViewIsWorld = viewIsWorld;
    if (!mUsesWideLanes) FindFarthestCorners();
}

void ISelectionRegion::FindFarthestCorners() {
    // Of the box's minimum and maximum, the one that lies farther along the normal, coordinate by coordinate: a lane of
    // the comparison is all ones where the normal is not negative, and NaN is not. The six bounds are kept as the
    // minimum's x, y, z and then the maximum's, so the maximum's coordinate lies 3 places on.
    const auto pick = [](const Pair& normal, int coordinate) {
        const auto inward = normal >= Pair{};
        return std::array{static_cast<std::uint8_t>((inward[0] & 3) + coordinate),
                          static_cast<std::uint8_t>((inward[1] & 3) + coordinate)};
    };
    for (FacePair& faces : mFacePairs) {
        const auto x = pick(faces.normalX, 0);
        const auto y = pick(faces.normalY, 1);
        const auto z = pick(faces.normalZ, 2);
        faces.farthest = {x[0], y[0], z[0], x[1], y[1], z[1]};
    }
}

QEL_PICK_ROAD mat4d ISelectionRegion::ToShape(const Placement& placement) const {
    // Most placements are a matrix in the world, which every test of a geometry asks for.
    if (placement.matrix && mUsesWideLanes && ALocaleStrategy::Offset(placement.locale, nullptr) == vec3d())
        return ProductInWideLanes(*placement.matrix, mShape.fromWorld);
    const std::optional<mat4d> toWorld = ToLocaleUnlessSame(placement, nullptr);
    return toWorld ? *toWorld * mShape.fromWorld : mShape.fromWorld;
}

EBoxContainment ISelectionRegion::TestBoxInPairs(const SBox3& box) const {
    // One corner for each face nearly always settles it.
    if (box.IsEmpty() || mShape.form == RegionShape::EForm::Nothing || IsBeyondAFace(box))
        return EBoxContainment::Outside;
    return TestBoxWithinFaces(box);
}

// Apart, so that the faces' test, which settles most boxes, needs no frame of its own.
[[gnu::noinline]] EBoxContainment ISelectionRegion::TestBoxWithinFaces(const SBox3& box) const {
    return HasDepth() ? EBoxContainment::Partly : TestBox(box, mViewToShape);
}

void ISelectionRegion::UseWideLanes(bool wide) {
    mUsesWideLanes = wide && Objects::HasWideLanes();
    // A set-up for the wide test leaves them out.
    if (!mUsesWideLanes) FindFarthestCorners();
}

bool ISelectionRegion::IsBeyondAFace(const SBox3& box) const {
    // Two faces at a time, each lane summed in the order of a dot product and the plane's offset, as one face at a
    // time would.
    const std::array<double, 6> bounds{box.mMin.x, box.mMin.y, box.mMin.z, box.mMax.x, box.mMax.y, box.mMax.z};
    for (const FacePair& faces : mFacePairs) {
        const auto& at = faces.farthest;
        const Pair x{bounds[at[0]], bounds[at[3]]};
        const Pair y{bounds[at[1]], bounds[at[4]]};
        const Pair z{bounds[at[2]], bounds[at[5]]};
        const Pair distance = faces.normalX * x + faces.normalY * y + faces.normalZ * z + faces.d;
        const auto beyond = distance < Pair{};
        if ((beyond[0] | beyond[1]) != 0) return true;
    }
    return false;
}

// Only called where the processor has the lanes.
#if defined(__x86_64__)
__attribute__((target("avx2"))) EBoxContainment ISelectionRegion::TestBoxInWideLanes(const SBox3& box) const {
    if (box.IsEmpty() || mShape.form == RegionShape::EForm::Nothing) return EBoxContainment::Outside;

    if (IsBeyondAFaceInWideLanes(mFaceQuads, box)) return EBoxContainment::Outside;
    return TestBoxWithinFaces(box);
}

// The lanes are four corners, first those of the least z and then those of the greatest. Each coordinate of a corner
// sums the products in the order of the carrier's, and each distance to a face is made as the carrier makes it, so
// that a corner lies within a face where the carrier finds it so; only the round surface is left to the carrier.
__attribute__((target("avx2"))) std::optional<EBoxContainment>
ISelectionRegion::TestCornersInWideLanes(const SBox3& box, const mat4d& toShape) const {
    const __m256d x = _mm256_setr_pd(box.mMin.x, box.mMax.x, box.mMin.x, box.mMax.x);
    const __m256d y = _mm256_setr_pd(box.mMin.y, box.mMin.y, box.mMax.y, box.mMax.y);
    // Written out, which spares the loops' steps: the shares of x and y of a coordinate, which both halves have in
    // common, and then the coordinate of the half at `z`.
    const auto shareXY = [&](int coordinate) __attribute__((always_inline, target("avx2"))) {
        return _mm256_add_pd(_mm256_mul_pd(x, _mm256_set1_pd(toShape[0][coordinate])),
                             _mm256_mul_pd(y, _mm256_set1_pd(toShape[1][coordinate])));
    };
    const __m256d xyOfX = shareXY(0), xyOfY = shareXY(1), xyOfZ = shareXY(2), xyOfW = shareXY(3);
    const auto along = [&](const __m256d& xy, double z, int coordinate) __attribute__((always_inline, target("avx2"))) {
        return _mm256_add_pd(_mm256_add_pd(xy, _mm256_set1_pd(z * toShape[2][coordinate])),
                             _mm256_set1_pd(toShape[3][coordinate]));
    };

    const __m256d zero = _mm256_setzero_pd();
    // Lane by lane, all ones where the corner lies within the face; NaN is not within.
    const auto fromLeast = [&](const __m256d& coordinate, const __m256d& w, int axis)
                               __attribute__((always_inline, target("avx2"))) {
                                   const __m256d bound = _mm256_mul_pd(_mm256_set1_pd(mShape.min[axis]), w);
                                   return _mm256_cmp_pd(_mm256_sub_pd(coordinate, bound), zero, _CMP_GE_OQ);
                               };
    const auto toGreatest = [&](const __m256d& coordinate, const __m256d& w, int axis)
                                __attribute__((always_inline, target("avx2"))) {
                                    const __m256d bound = _mm256_mul_pd(_mm256_set1_pd(mShape.max[axis]), w);
                                    return _mm256_cmp_pd(_mm256_sub_pd(bound, coordinate), zero, _CMP_GE_OQ);
                                };
    const auto half = [&](double z, __m256d* within) __attribute__((always_inline, target("avx2"))) {
        const __m256d w = along(xyOfW, z, 3);
        const __m256d px = along(xyOfX, z, 0), py = along(xyOfY, z, 1), pz = along(xyOfZ, z, 2);
        within[0] = fromLeast(px, w, 0);
        within[1] = toGreatest(px, w, 0);
        within[2] = fromLeast(py, w, 1);
        within[3] = toGreatest(py, w, 1);
        within[4] = fromLeast(pz, w, 2);
        within[5] = toGreatest(pz, w, 2);
    };
    __m256d low[RegionShape::kFaceCount], high[RegionShape::kFaceCount];
    half(box.mMin.z, low);
    half(box.mMax.z, high);

    // All corners beyond one face; some corner beyond some face; none beyond any.
    int withinAll = 0xF;
    for (int face = 0; face < RegionShape::kFaceCount; ++face) {
        if (_mm256_movemask_pd(_mm256_or_pd(low[face], high[face])) == 0) return EBoxContainment::Outside;
        withinAll &= _mm256_movemask_pd(_mm256_and_pd(low[face], high[face]));
    }
    if (withinAll != 0xF || HasDepth()) return EBoxContainment::Partly;
    return std::nullopt;
}
#else
EBoxContainment ISelectionRegion::TestBoxInWideLanes(const SBox3& box) const {
    return TestBoxInPairs(box);
}

std::optional<EBoxContainment> ISelectionRegion::TestCornersInWideLanes(const SBox3&, const mat4d&) const {
    return std::nullopt;
}
#endif

EBoxContainment ISelectionRegion::TestBox(const SBox3& box, const mat4d& toShape) const {
    if (box.IsEmpty()) return EBoxContainment::Outside;
    if (!IsFinite(box.Size())) return EBoxContainment::Partly;
    // A shape that holds nothing classifies every corner by itself.
    if (mUsesWideLanes && mShape.form != RegionShape::EForm::Nothing)
        if (const auto judged = TestCornersInWideLanes(box, toShape)) return *judged;

    std::array<ShapeCarrier::Carried, SBox3::kCornerCount> carried;
    ShapeCarrier(mShape, toShape).CarryCorners(box.mMin, box.mMax, carried.data());

    RegionShape::Outcode any = 0;
    RegionShape::Outcode all = RegionShape::kFaceBits;
    for (const auto& [point, code] : carried) {
        any |= code;
        all &= code;
    }

    if (all != 0) return EBoxContainment::Outside;
    return any == 0 && !HasDepth() ? EBoxContainment::Inside : EBoxContainment::Partly;
}

bool ISelectionRegion::TestPoints(std::span<const vec3f> points, const Placement& placement, float& depth,
                                  int& index) const {
    const EPointSetContainment held = ClassifyPoints(points, placement, depth, index);
    return held == EPointSetContainment::Some || held == EPointSetContainment::All;
}

EPointSetContainment ISelectionRegion::ClassifyPoints(std::span<const vec3f> points, const Placement& placement,
                                                      float& depth, int& index) const {
    const mat4d toShape = ToShape(placement);
    NearestContact nearest(HasDepth(), depth);
    RegionShape::Outcode all = RegionShape::kFaceBits;
    std::size_t held = 0;

    for (std::size_t i = 0; i < points.size(); ++i) {
        const vec4d point = Carry(points[i], toShape);
        const RegionShape::Outcode code = mShape.Classify(point);
        all &= code;
        if (code == 0 && nearest.Offer(mShape.Touch(point), i)) ++held;
    }

    if (held == 0) return all != 0 ? EPointSetContainment::Apart : EPointSetContainment::Around;

    index = *nearest.Index(); // NOLINT(bugprone-unchecked-optional-access): one point at least was held.
    return held == points.size() ? EPointSetContainment::All : EPointSetContainment::Some;
}

bool ISelectionRegion::TestTriangles(std::span<const vec3f> points, std::span<const int> indices,
                                     const Placement& placement, float& depth) const {
    const mat4d toShape = ToShape(placement);
    const auto corner = [&](std::size_t i) { return Carry(points[static_cast<std::size_t>(indices[i])], toShape); };

    NearestContact nearest(HasDepth(), depth);
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3)
        nearest.Offer(mShape.Touch(corner(i), corner(i + 1), corner(i + 2)), i);
    return nearest.Index().has_value();
}

bool ISelectionRegion::CollectVertices(std::span<const vec3f> points, const Placement& placement,
                                       const ADrawContext& context, const SelectionContext& selection, NodeState& node,
                                       IIntersectionList& hits) const {
    const auto transform =
        node.mpTransformMatrix ? node.mpTransformMatrix : ComputeTransformMatrix(selection, context, &placement);

    const auto report = [&](std::size_t index, float depth) {
        const auto hit = hits.Creator().NewVertexIntersection();
        hit->Locate(node);
        hit->Index(static_cast<int>(index));
        hit->Depth(HasDepth() ? depth : IIntersection::kNoDepth);
        hit->IntersectionPoint(TransformHitPoint(points[index], transform.Get(), selection));
        hits.Report(hit, selection, &node);
    };

    if (selection.NearestOnly() && HasDepth()) {
        float depth = hits.DepthLimit(selection);
        int nearest = -1;
        if (TestPoints(points, placement, depth, nearest)) report(static_cast<std::size_t>(nearest), depth);
        return nearest >= 0;
    }

    const mat4d toShape = ToShape(placement);
    bool found = false;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto contact = mShape.Touch(Carry(points[i], toShape));
        if (!contact) continue;

        report(i, static_cast<float>(contact->depth));
        found = true;
        if (selection.mStopAtFirstHit || node.HasAny(ENodeStateFlags::Stop)) break;
    }
    return found;
}

vec3f ISelectionRegion::HitPoint(const IRenderGeom& geometry) {
    return vec3f(geometry.ModelBox().Center());
}

AutoPtr<SharedMatrix> ISelectionRegion::ComputeTransformMatrix(const SelectionContext& selection,
                                                               const ADrawContext& context, const Placement* world) {
    if (!selection.TransformsHitPoint()) return nullptr;

    const Placement placement = world ? *world : Placement{&context.WorldMatrix(), context.Locale()};
    if (!selection.ProjectsHitPoint()) return Make<SharedMatrix>(mat4f(ToLocale(placement, nullptr)));

    const mat4d view(context.ViewLocaleMatrix()->Values());
    const mat4d projection(context.ProjMatrix()->Values());
    return Make<SharedMatrix>(mat4f(ToLocale(placement, context.ViewLocale()) * view * projection));
}

vec3f ISelectionRegion::TransformHitPoint(const vec3f& point, const SharedMatrix* transform,
                                          const SelectionContext& selection) {
    if (!transform) return point;

    const mat4f& matrix = transform->Values();
    return selection.ProjectsHitPoint() ? ProjectPoint(point, matrix) : TransformPoint(point, matrix);
}

} // namespace QEL::Devices
