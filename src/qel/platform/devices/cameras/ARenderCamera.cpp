/*
 * Stores a camera's view and projection as shared float matrices, with an optional
 * double-precision view beside them. The exact view and its locale count only while the float
 * matrix still equals the rounding recorded with them, which InForce checks on each request.
 */
#include <qel/platform/devices/cameras/ARenderCamera.h>
#include <qel/platform/objects/support/CodePlacement.h>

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
    // Goes through the setters of this class, which fill both matrices with clones and carry over
    // an exact view that is in force.
    Copy(other);
}

void ARenderCamera::ViewMatrix(SharedMatrix* view) {
    mView = OrNewIdentity(view);
    // Without this, a new matrix that happened to equal the old rounding would bring the old exact
    // view and locale back.
    mExactView.reset();
}

void ARenderCamera::ViewMatrix(const mat4d& view, ALocale* viewLocale) {
    const mat4f rounded(view);
    mView = Make<SharedMatrix>(rounded);
    mExactView = ExactView{view, rounded, viewLocale};
}

QEL_PICK_ROAD const ARenderCamera::ExactView* ARenderCamera::InForce() const {
    // Compares by value, because whoever holds the shared matrix can write to it without calling
    // the camera.
    return mExactView && mat4f(*mView) == mExactView->rounded ? &*mExactView : nullptr;
}

QEL_PICK_ROAD const mat4d* ARenderCamera::ExactViewMatrix() const {
    const ExactView* exact = InForce();
    return exact ? &exact->view : nullptr;
}

ALocale* ARenderCamera::ViewLocale() const {
    const ExactView* exact = InForce();
    return exact ? exact->locale : nullptr;
}

void ARenderCamera::ProjectionMatrix(SharedMatrix* projection) {
    mProjection = OrNewIdentity(projection);
}

} // namespace QEL::Devices
