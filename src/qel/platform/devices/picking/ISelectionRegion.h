#pragma once

#include <qel/platform/devices/picking/RegionFaceQuads.h>
#include <qel/platform/devices/picking/RegionShape.h>
#include <qel/platform/devices/picking/SelectionContext.h>
#include <qel/platform/objects/math/SharedMatrix.h>
#include <qel/platform/objects/system/Processor.h>

#include <span>

namespace QEL::Objects {
class ALocale;
struct SBox3;
} // namespace QEL::Objects

namespace QEL::Devices {

class ADrawContext;
class IIntersectionList;
class IRenderGeom;

/// The low 28 bits name the class of a region; the upper four are flags.
enum class ERegionKind : std::uint32_t {
    Point = 0x2,
    Cube = 0x40,
    Sphere = 0x80,
    Cylinder = 0x100,
    ClassMask = 0x0FFFFFFF,

    HasDepth = 0x10000000, ///< Its hits have a depth.
};
QEL_FLAGS(ERegionKind);

enum class EBoxContainment { Outside = 0, Partly = 1, Inside = 2 };

/// How many of some points a region holds.
enum class EPointSetContainment {
    Apart = 0, ///< None, nor anything between them.
    Some = 1,
    Around = 2, ///< None, but what they span may meet the region.
    All = 3,
};

/// Where model coordinates lie: a matrix (null for the identity) that maps into a locale (null for the world).
struct Placement {
    const mat4f* matrix = nullptr;
    const ALocale* locale = nullptr;
    /// The draw shows both sides of the triangles there where back faces are culled (`ADrawContext::DrawsBothSides`).
    bool drawsBothSides = false;
};

/// The part of space in which a pick looks. Make one with `Make`, since a draw context holds a reference.
///
/// The tests need `Setup`, and again after the region or the view has changed; before it the region holds nothing.
/// They may then run on any number of threads.
///
/// Where a test takes `depth`, it comes in as the limit beyond which nothing counts and goes out as the depth of the
/// nearest hit. A region without `HasDepth` neither reads nor changes it, and its first hit counts as the nearest.
class ISelectionRegion : public Identified<ISelectionRegion, ARefCounted, "QEL.Devices.ISelectionRegion"> {
public:
    virtual ERegionKind Kind() const = 0;
    ERegionKind KindWithoutFlags() const { return Kind() & ERegionKind::ClassMask; }
    bool HasDepth() const { return HasAny(Kind(), ERegionKind::HasDepth); }

    void Setup(const ADrawContext& context, const SelectionContext& selection);
    const RegionShape& Shape() const { return mShape; }
    /// Carries model coordinates to the space of `Shape()`.
    mat4d ToShape(const Placement& placement) const;

    /// `box` is in the view locale. May answer `Partly` for a box just outside. A point region never answers `Inside`,
    /// so that whatever it picks is tested and gets a depth.
    EBoxContainment TestBox(const SBox3& box) const {
        // A walk asks this of every cell that it meets: the lanes are chosen here, and the test is one call.
        return mUsesWideLanes ? TestBoxInWideLanes(box) : TestBoxInPairs(box);
    }
    /// The same for a box that `toShape` carries to the space of `Shape()`.
    EBoxContainment TestBox(const SBox3& box, const mat4d& toShape) const;
    /// Whether the first test judges a box against four faces at a time, the second four of its corners at a time, and
    /// `ToShape` makes four columns of its product at a time, where the processor can; otherwise two faces and two
    /// coordinates, and one column. Either way the answers are the same.
    void UseWideLanes(bool wide);

    /// For a walk that tests many boxes in a row and takes the first test in line: the faces that `TestBox` judges a
    /// box against, four at a time, where it does so (wide lanes, and a shape that holds something); null otherwise.
    /// `TestBox` answers `Outside` for an empty box or one beyond a face (`IsBeyondAFaceInWideLanes`), and
    /// `TestBoxWithinFaces` for any other. Valid until the next `Setup` or `UseWideLanes`.
    const RegionFaceQuads* FaceQuadsInWideLanes() const {
        return mUsesWideLanes && mShape.form != RegionShape::EForm::Nothing ? &mFaceQuads : nullptr;
    }
    /// `TestBox` for a box that is not empty and of which no corner lies beyond the faces: `Partly` for a region with
    /// depth, the second test otherwise.
    EBoxContainment TestBoxWithinFaces(const SBox3& box) const;

    /// Whether the region holds one of the points; `index` becomes that of the nearest.
    bool TestPoints(std::span<const vec3f> points, const Placement& placement, float& depth, int& index) const;
    EPointSetContainment ClassifyPoints(std::span<const vec3f> points, const Placement& placement, float& depth,
                                        int& index) const;

    /// Whether the region meets one of the triangles, each given by three of `indices`.
    bool TestTriangles(std::span<const vec3f> points, std::span<const int> indices, const Placement& placement,
                       float& depth) const;

    /// Reports a vertex record, located by `node`, for each of the points that the region holds.
    bool CollectVertices(std::span<const vec3f> points, const Placement& placement, const ADrawContext& context,
                         const SelectionContext& selection, NodeState& node, IIntersectionList& hits) const;

    /// The point, in model space, that stands for a geometry which lies wholly inside: the centre of its box.
    static vec3f HitPoint(const IRenderGeom& geometry);

    /// From model space to the space of the context's `mHitPointDetail`; null when that is model space itself.
    /// A null `world` stands for the draw context's world matrix and locale.
    static AutoPtr<SharedMatrix> ComputeTransformMatrix(const SelectionContext& selection, const ADrawContext& context,
                                                        const Placement* world = nullptr);
    /// A model point through such a matrix, which may be null.
    static vec3f TransformHitPoint(const vec3f& point, const SharedMatrix* transform,
                                   const SelectionContext& selection);

protected:
    virtual RegionShape MakeShape(const ADrawContext& context, const SelectionContext& selection) const = 0;
    /// The shape into `shape`, which holds what the last set-up made. True where only the first two columns of its
    /// matrix changed, as for a region that only moved across the picture; by default false, the shape made anew.
    virtual bool RemakeShape(const ADrawContext& context, const SelectionContext& selection, RegionShape& shape) const {
        shape = MakeShape(context, selection);
        return false;
    }

private:
    /// Two values worked on together, each with the arithmetic of one value at a time.
    using Pair = double __attribute__((vector_size(16)));

    /// Two faces of the shape in the view locale, lane by lane, with the coordinates of the box corner that lies
    /// farthest inward of each.
    struct FacePair {
        Pair normalX{}, normalY{}, normalZ{}, d{};
        /// Into a box's minimum and maximum, taken as six numbers in a row: x, y and z of the first face, then of the
        /// second. Only the two-lane test reads them, so they are found only while it is in use.
        std::array<std::uint8_t, 6> farthest{};
    };
    /// The faces of the axis's minimum and maximum, from `mViewToShape` and the shape's bounds.
    void MakeFacePair(int axis);
    /// The face pairs' `farthest`, from their normals.
    void FindFarthestCorners();
    /// The face pairs, four faces at a time, from the first quad up to `quadCount`.
    void ArrangeFaceQuads(std::size_t quadCount = std::tuple_size_v<decltype(RegionFaceQuads::quads)>);
    /// Whether the farthest corner inward of some face lies beyond it, the faces taken two at a time.
    bool IsBeyondAFace(const SBox3& box) const;
    /// `TestBox`, the faces four at a time; only where the processor has wide lanes.
    EBoxContainment TestBoxInWideLanes(const SBox3& box) const;
    /// `TestBox`, the faces two at a time.
    EBoxContainment TestBoxInPairs(const SBox3& box) const;
    /// The second `TestBox` for a finite box, its corners four at a time; only where the processor has wide lanes.
    /// None when every corner lies within every face and the round surface decides.
    std::optional<EBoxContainment> TestCornersInWideLanes(const SBox3& box, const mat4d& toShape) const;

    RegionShape mShape;
    /// From the view locale to the space of the shape.
    mat4d mViewToShape;
    /// Whether the last set-up found the view locale at the world's origin, so that `mViewToShape` is the shape's own
    /// matrix.
    bool mViewIsWorld = false;
    std::array<FacePair, RegionShape::kFaceCount / 2> mFacePairs;
    /// The face pairs, lane by lane, four faces at a time.
    RegionFaceQuads mFaceQuads;
    bool mUsesWideLanes = Objects::HasWideLanes();
};

} // namespace QEL::Devices
