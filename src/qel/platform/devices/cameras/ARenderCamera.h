#pragma once

#include <qel/platform/devices/cameras/IRenderCamera.h>

namespace QEL::Devices {

/// The ordinary camera: it holds its two matrices. A clone has copies of its own.
class ARenderCamera : public Prototype<ARenderCamera, IRenderCamera, "ARenderCamera"> {
public:
    /// Two identities: such a camera draws in device coordinates.
    ARenderCamera() : ARenderCamera(nullptr, nullptr) {}
    ARenderCamera(SharedMatrix* view, SharedMatrix* projection);
    ARenderCamera(const mat4f& view, const mat4f& projection);
    ARenderCamera(const ARenderCamera& other);
    ARenderCamera& operator=(const ARenderCamera&) = delete;

    SharedMatrix* ViewMatrix() const final { return mView.Get(); }
    void ViewMatrix(SharedMatrix* view) final;
    SharedMatrix* ProjectionMatrix() const final { return mProjection.Get(); }
    void ProjectionMatrix(SharedMatrix* projection) final;
    float TargetDistance() const final { return mTargetDistance; }
    void TargetDistance(float distance) final { mTargetDistance = distance; }

private:
    AutoPtr<SharedMatrix> mView;
    AutoPtr<SharedMatrix> mProjection;
    float mTargetDistance = 1.0f;
};

} // namespace QEL::Devices
