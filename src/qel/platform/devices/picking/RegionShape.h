#pragma once

#include <qel/platform/objects/math/Plane.h>
#include <qel/platform/objects/system/Processor.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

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

/// Carries model points to the space of a shape and classifies them, as `vec4d(point, 1) * toShape` and
/// `RegionShape::Classify` do, to the bit: two coordinates at a time, or a run of points four at a time where the
/// processor has wide lanes, each lane with the arithmetic of the plain product and of the faces' distances, in their
/// order. A test of a mesh carries every vertex this way.
class ShapeCarrier {
public:
    struct Carried {
        vec4d point;
        RegionShape::Outcode code;
    };

    ShapeCarrier(const RegionShape& shape, const mat4d& toShape) : mShape(shape) {
        for (int row = 0; row < 4; ++row) {
            mRows[row][0] = Pair{toShape[row][0], toShape[row][1]};
            mRows[row][1] = Pair{toShape[row][2], toShape[row][3]};
        }
        mMinXY = Pair{shape.min.x, shape.min.y};
        mMaxXY = Pair{shape.max.x, shape.max.y};
        mBoundsZ = Pair{shape.min.z, shape.max.z};
        mLeast = {shape.min.x, shape.min.y, shape.min.z, 0};
        mGreatest = {shape.max.x, shape.max.y, shape.max.z, 0};
    }

    /// Points of three floats, `stride` bytes apart, as a buffer may keep them.
    struct FloatPoints {
        const std::byte* first = nullptr;
        std::size_t stride = 0;
        std::size_t count = 0;
    };

    /// Each of `positions` into the same place of `carried`, as `Carry` would.
    void CarryAll(std::span<const vec3d> positions, Carried* carried) const;
    void CarryAll(const FloatPoints& positions, Carried* carried) const;
    /// The eight corners of a box, corner i taking the greatest x, y and z where bits 0, 1 and 2 of i are set.
    void CarryCorners(const vec3d& least, const vec3d& greatest, Carried* carried) const;

    /// Whether `CarryAll` takes four coordinates at a time, where the processor can; either way the points and their
    /// codes are the same.
    void UseWideLanes(bool wide) { mUsesWideLanes = wide && Objects::HasWideLanes(); }
    bool UsesWideLanes() const { return mUsesWideLanes; }

    Carried Carry(const vec3d& position) const {
        const Pair x{position.x, position.x}, y{position.y, position.y}, z{position.z, position.z};
        // The fourth coordinate is 1, and a product with 1 is the other factor.
        const Pair xy = x * mRows[0][0] + y * mRows[1][0] + z * mRows[2][0] + mRows[3][0];
        const Pair zw = x * mRows[0][1] + y * mRows[1][1] + z * mRows[2][1] + mRows[3][1];
        Carried carried;
        std::memcpy(&carried.point.x, &xy, sizeof xy);
        std::memcpy(&carried.point.z, &zw, sizeof zw);

        // The faces' distances, not negative on the inner side: x and y from their least bounds, then to their
        // greatest, then z both ways. A point lies beyond a face where its distance is not at least 0, NaN too.
        const Pair w{zw[1], zw[1]};
        const Pair boundsZ = mBoundsZ * w;
        const int fromLeast = Lanes(xy - mMinXY * w >= Pair{});
        const int toGreatest = Lanes(mMaxXY * w - xy >= Pair{});
        const int alongZ = Lanes(Pair{zw[0], boundsZ[1]} - Pair{boundsZ[0], zw[0]} >= Pair{});
        const int within =
            (fromLeast & 1) | (toGreatest & 1) << 1 | (fromLeast & 2) << 1 | (toGreatest & 2) << 2 | alongZ << 4;
        carried.code = static_cast<RegionShape::Outcode>(~within & RegionShape::kFaceBits);

        // Inside the faces the round surface decides, as do shapes that hold nothing; both are rare.
        if (carried.code == 0 || mShape.form == RegionShape::EForm::Nothing)
            carried.code = mShape.Classify(carried.point);
        return carried;
    }

private:
    using Pair = double __attribute__((vector_size(16)));
    using Mask = std::int64_t __attribute__((vector_size(16)));

    /// Bit i is set where lane i of the comparison holds.
    static int Lanes(const Mask& holds) {
#if defined(__SSE2__)
        return __builtin_ia32_movmskpd(reinterpret_cast<Pair>(holds));
#else
        return static_cast<int>((holds[0] & 1) | (holds[1] & 1) << 1);
#endif
    }

    template <class Points>
    void CarryAllInWideLanes(const Points& positions, Carried* carried) const;
    template <class Points>
    void CarryAllInPairs(const Points& positions, Carried* carried) const;
    void CarryCornersInWideLanes(const vec3d& least, const vec3d& greatest, Carried* carried) const;
    /// As `CarryAllInWideLanes`, four points at a time, a lane for each.
    void CarryFloatsInWideLanes(const FloatPoints& positions, Carried* carried) const;

    const RegionShape& mShape;
    /// Each row of the matrix as two pairs.
    std::array<std::array<Pair, 2>, 4> mRows;
    Pair mMinXY, mMaxXY, mBoundsZ;
    /// The bounds of x, y and z, and 0 for w.
    std::array<double, 4> mLeast, mGreatest;
    bool mUsesWideLanes = Objects::HasWideLanes();
};

} // namespace QEL::Devices
