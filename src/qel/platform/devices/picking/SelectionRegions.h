#pragma once

#include <qel/platform/devices/picking/ISelectionRegion.h>

namespace QEL::Devices {

/// From the near plane away from the eye. The direction is of unit length.
template <class T>
struct BasicPickRay {
    vec3<T> origin;
    vec3<T> direction;
};
using PickRay = BasicPickRay<float>;
/// Exact enough for a near plane far from what is picked, as an orthographic view may have it.
using ExactPickRay = BasicPickRay<double>;

/// What lies under a small square of the picture.
class PointRegion : public Prototype<PointRegion, ISelectionRegion, "QEL.Devices.PointRegion"> {
public:
    static constexpr float kDefaultAperture = 5;

    /// All in pixels. (0, 0) is the top left corner of the target, so the centre of its first pixel is (0.5, 0.5).
    /// The aperture is the side of the square.
    PointRegion(const vec2f& position, const vec2f& targetSize, float aperture = kDefaultAperture)
        : mPosition(position), mTargetSize(targetSize), mAperture(aperture) {}

    ERegionKind Kind() const override { return ERegionKind::Point | ERegionKind::HasDepth; }

    const vec2f& Position() const { return mPosition; }
    void Position(const vec2f& pixel) { mPosition = pixel; }
    const vec2f& TargetSize() const { return mTargetSize; }
    void TargetSize(const vec2f& pixels) { mTargetSize = pixels; }
    float Aperture() const { return mAperture; }
    void Aperture(float pixels) { mAperture = pixels; }

    /// Through the centre of the square, in the coordinates of the context's current locale.
    PickRay GetRay(const ADrawContext& context) const;
    ExactPickRay GetExactRay(const ADrawContext& context) const;

    /// Whether a point in those coordinates lies under the square, within the depth range and not beyond
    /// `depthLimit`. If so `projected` becomes the point in device coordinates, its z being the depth.
    bool IntersectPoint(const vec3f& point, const ADrawContext& context, const SelectionContext& selection,
                        vec3f& projected, float depthLimit) const;

private:
    /// What the beam's matrix takes from the view, the projection and the target's size, which a pick that only moves
    /// the point finds as the last set-up left it. Its inputs are compared to the bit.
    struct BeamFrame {
        /// Whether it was made from these.
        bool IsOf(const mat4f& view, const mat4f& projection, const vec3d& offset, const vec2f& targetSize) const;

        bool isMade = false;
        mat4f view;
        mat4f projection;
        vec3d offset;
        vec2f targetSize;
        /// Into the clip space of the view locale.
        mat4d viewProjection;
        /// `viewProjection * ClipToPixelOffsets()` without the terms that follow the position: in the first two
        /// columns the sum of each row's first three products, in the last two the whole sum.
        mat4d toPixels;
    };

    RegionShape MakeShape(const ADrawContext& context, const SelectionContext& selection) const override;
    /// Through the kept frame: a pick that only moved the point moves the shape.
    bool RemakeShape(const ADrawContext& context, const SelectionContext& selection, RegionShape& shape) const override;
    /// The beam into `shape`, through `frame`, which it makes anew where it was made from other inputs; true where
    /// `shape` was the beam that `frame` made last, of the same aperture and depths, and only its first two columns
    /// changed.
    bool MakeBeam(BeamFrame& frame, const ADrawContext& context, const SelectionContext& selection,
                  RegionShape& shape) const;
    RegionShape Beam(const mat4d& viewProjection, const SelectionContext& selection) const;
    /// Where the matrix below moves the position: into the origin.
    vec2d PixelShift() const;
    mat4d ClipToPixelOffsets() const;

    vec2f mPosition;
    vec2f mTargetSize;
    float mAperture;
    /// Set up from one thread at a time, as the region is.
    mutable BeamFrame mFrame;
};

/// A solid with a frame of its own, whatever the view.
class AVolumeRegion : public ISelectionRegion {
public:
    /// From the region's frame to the world; never null. It starts as, and null stands for, the shared identity.
    SharedMatrix* Matrix() const { return mMatrix.Get(); }
    void Matrix(SharedMatrix* matrix) { mMatrix = matrix ? matrix : SharedMatrix::Identity(); }

protected:
    mat4d WorldToFrame() const { return Inverse(mat4d(mMatrix->Values())); }

private:
    AutoPtr<SharedMatrix> mMatrix = SharedMatrix::Identity();
};

class CubeRegion : public Prototype<CubeRegion, AVolumeRegion, "QEL.Devices.CubeRegion"> {
public:
    CubeRegion(const vec3f& min, const vec3f& max) : mMin(min), mMax(max) {}

    ERegionKind Kind() const override { return ERegionKind::Cube; }

    const vec3f& Min() const { return mMin; }
    void Min(const vec3f& corner) { mMin = corner; }
    const vec3f& Max() const { return mMax; }
    void Max(const vec3f& corner) { mMax = corner; }

private:
    RegionShape MakeShape(const ADrawContext& context, const SelectionContext& selection) const override;

    vec3f mMin;
    vec3f mMax;
};

/// Of its matrix only two things count: the translation moves the centre, and element (0, 0) scales the radius.
class SphereRegion : public Prototype<SphereRegion, AVolumeRegion, "QEL.Devices.SphereRegion"> {
public:
    SphereRegion(const vec3f& center, float radius) : mCenter(center), mRadius(radius) {}

    ERegionKind Kind() const override { return ERegionKind::Sphere; }

    const vec3f& Center() const { return mCenter; }
    void Center(const vec3f& center) { mCenter = center; }
    float Radius() const { return mRadius; }
    void Radius(float radius) { mRadius = radius; }

    vec3f WorldCenter() const { return mCenter + Matrix()->Origin(); }
    float WorldRadius() const { return mRadius * Matrix()->Values()[0][0]; }

private:
    RegionShape MakeShape(const ADrawContext& context, const SelectionContext& selection) const override;

    vec3f mCenter;
    float mRadius;
};

/// Centred on the origin of its frame, with its axis along y.
class CylinderRegion : public Prototype<CylinderRegion, AVolumeRegion, "QEL.Devices.CylinderRegion"> {
public:
    CylinderRegion(float height, float diameter) : mHeight(height), mDiameter(diameter) {}

    ERegionKind Kind() const override { return ERegionKind::Cylinder; }

    float Height() const { return mHeight; }
    void Height(float height) { mHeight = height; }
    float Diameter() const { return mDiameter; }
    void Diameter(float diameter) { mDiameter = diameter; }

private:
    RegionShape MakeShape(const ADrawContext& context, const SelectionContext& selection) const override;

    float mHeight;
    float mDiameter;
};

} // namespace QEL::Devices
