#pragma once

#include <qel/platform/devices/cameras/IRenderCamera.h>

#include <optional>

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
    /// Keeps `view` in double, and `ViewMatrix()` becomes a new matrix of its rounding:
    ///
    ///     camera->ViewMatrix(mat4d::Translation(-eye), locales.GetLocale(eye));
    void ViewMatrix(const mat4d& view, ALocale* viewLocale = nullptr) final;
    const mat4d* ExactViewMatrix() const final;
    ALocale* ViewLocale() const final;
    SharedMatrix* ProjectionMatrix() const final { return mProjection.Get(); }
    void ProjectionMatrix(SharedMatrix* projection) final;
    float TargetDistance() const final { return mTargetDistance; }
    void TargetDistance(float distance) final { mTargetDistance = distance; }

private:
    /// The view in double, and the rounding that `mView` held when it was given: a matrix written in place since then
    /// no longer equals it.
    struct ExactView {
        mat4d view;
        mat4f rounded;
        ALocale* locale = nullptr;
    };
    const ExactView* InForce() const;

    AutoPtr<SharedMatrix> mView;
    std::optional<ExactView> mExactView;
    AutoPtr<SharedMatrix> mProjection;
    float mTargetDistance = 1.0f;
};

} // namespace QEL::Devices
