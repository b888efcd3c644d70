#include <qel/platform/devices/cameras/ARenderCamera.h>

namespace QEL::Devices {
namespace {

/// Not the shared identity, since a camera's matrices may be written in place.
AutoPtr<SharedMatrix> OrNewIdentity(SharedMatrix* matrix) {
    return matrix ? AutoPtr(matrix) : Make<SharedMatrix>();
}

} // namespace

ARenderCamera::ARenderCamera(SharedMatrix* view, SharedMatrix* projection)
    : mView(OrNewIdentity(view)), mProjection(OrNewIdentity(projection)) {}

ARenderCamera::ARenderCamera(const mat4f& view, const mat4f& projection)
    : mView(Make<SharedMatrix>(view)), mProjection(Make<SharedMatrix>(projection)) {}

ARenderCamera::ARenderCamera(const ARenderCamera& other) : Prototype(other) {
    Copy(other);
}

void ARenderCamera::ViewMatrix(SharedMatrix* view) {
    mView = OrNewIdentity(view);
}

void ARenderCamera::ProjectionMatrix(SharedMatrix* projection) {
    mProjection = OrNewIdentity(projection);
}

} // namespace QEL::Devices
