#pragma once

#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/math/ALocale.h>
#include <qel/platform/objects/math/SBox3.h>
#include <qel/platform/objects/math/SharedMatrix.h>

#include <span>
#include <vector>

namespace QEL::Devices {

class ADrawContext;

/// A view and a projection, in the conventions of `ADevMatrix`. Everything else is read off the two matrices when it
/// is asked for, so it follows a matrix that is replaced or written in place. Not synchronised.
class IRenderCamera : public Identified<IRenderCamera, ARefCounted, "IRenderCamera"> {
public:
    /// Never null. A matrix that is given is shared, not copied; null gives a new identity. A view that mirrors turns
    /// the picture over: front faces stay clockwise in the picture, so solids show their inner faces through it.
    virtual SharedMatrix* ViewMatrix() const = 0;
    virtual void ViewMatrix(SharedMatrix* view) = 0;

    /// A view of world coordinates far from the origin, kept in double precision. `Activate` hands it to the draw
    /// context whole, so that each node's view is exact in the node's own locale, while culling and picking work in
    /// `viewLocale` (best the locale that holds the eye; null for the world's frame). `ViewMatrix()` then answers the
    /// view rounded to single precision, for what reads the camera in single precision. This base keeps only that
    /// rounding; `ARenderCamera` keeps the view itself.
    virtual void ViewMatrix(const mat4d& view, ALocale* viewLocale = nullptr);
    /// The view in double precision while it is in force: null when none was given, or when `ViewMatrix()` has since
    /// been replaced or written in place (the single-precision matrix then holds the view).
    virtual const mat4d* ExactViewMatrix() const { return nullptr; }
    /// Where culling and picking work under the exact view.
    virtual ALocale* ViewLocale() const { return nullptr; }
    virtual SharedMatrix* ProjectionMatrix() const = 0;
    virtual void ProjectionMatrix(SharedMatrix* projection) = 0;

    /// How far ahead the point of interest lies.
    virtual float TargetDistance() const = 0;
    virtual void TargetDistance(float distance) = 0;

    /// Makes this the camera of `context`: its exact view where it has one.
    virtual void Activate(ADrawContext& context) const;

    /// Takes the values of `source`, its exact view among them, sharing no matrix with it.
    void Copy(const IRenderCamera& source);

    /// From view space to the world.
    ADevMatrix InverseViewMatrix() const { return ADevMatrix::Invert(*ViewMatrix()); }
    ADevMatrix WorldMatrix() const { return InverseViewMatrix(); }

    vec3f Position() const { return InverseViewMatrix().Origin(); }
    /// The three directions have unit length, and ViewDirection x SideVector = -UpVector.
    vec3f ViewDirection() const { return Normalized(ViewMatrix()->Column(2).XYZ()); }
    vec3f UpVector() const { return Normalized(ViewMatrix()->Column(1).XYZ()); }
    vec3f SideVector() const { return Cross(ViewDirection(), UpVector()); }

    bool IsPerspective() const;
    bool IsLeftHanded() const;
    float NearDistance() const;
    /// Infinite for a perspective whose far plane lies at infinity, or so far that single precision holds it there.
    float FarDistance() const;
    /// Width over height.
    float AspectRatio() const { return OrthoWidth() / OrthoHeight(); }
    /// The extent of the view; for a perspective camera, at distance 1.
    float OrthoWidth() const;
    float OrthoHeight() const;
    /// Full angles in radians. The vertical one is what a projection is built from.
    float VerticalFOV() const;
    float HorizontalFOV() const;

    /// Divides the range from near to far into `boundaries.size() - 1` slices. Those of a perspective camera grow with
    /// distance, so that each covers a similar share of the picture's detail. A far plane at infinity is split as far
    /// as the depth tells distances apart: to where it comes within 2^-24 of 1.
    void SplitDepthRange(std::span<float> boundaries) const;

    /// The box, in the frame into which `worldToFrame` maps, of what the camera sees between two distances.
    SBox3 SliceBox(const mat4f& worldToFrame, float nearDistance, float farDistance) const;
};

using CameraList = std::vector<AutoPtr<IRenderCamera>>;

/// `projection` with its picture scaled about the centre and then moved by `offset`, in device coordinates.
ADevMatrix ReframedProjection(const mat4f& projection, const vec2d& scale, const vec2d& offset);

} // namespace QEL::Devices
