#include <qel/platform/devices/context/ADrawContext.h>

#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/meshes/IRenderGeom.h>
#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/platform/devices/picking/ISelectionRegion.h>
#include <qel/platform/devices/picking/SelectionRegions.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/platform/objects/math/ALocale.h>
#include <qel/platform/objects/support/CodePlacement.h>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <mutex>

namespace QEL::Devices {
namespace {

using enum EContextState;

constexpr std::wstring_view kNoView = L"get view matrix without set";
constexpr std::wstring_view kNoViewLocale = L"get view locale without set";
constexpr std::wstring_view kNoProjection = L"get projection matrix without set";

std::uint64_t NextViewStamp() {
    static std::atomic<std::uint64_t> sLast = 0;
    return sLast.fetch_add(1, std::memory_order_relaxed) + 1;
}

constexpr EContextState WithDependants(EContextState changed) {
    if (HasAny(changed, View)) changed |= EffectiveView | ViewPlanes;
    if (HasAny(changed, Projection)) changed |= ViewProjection | ViewPlanes;
    if (HasAny(changed, EffectiveView)) changed |= InverseView | ViewProjection;
    if (HasAny(changed, ViewProjection)) changed |= InverseViewProjection;
    return changed;
}

SharedMatrix* OrIdentity(const AutoPtr<SharedMatrix>& matrix) {
    return matrix ? matrix.Get() : SharedMatrix::Identity();
}

SharedMatrix* OrReportedIdentity(const AutoPtr<SharedMatrix>& matrix, std::wstring_view complaint) {
    if (!matrix) Sys::Error(complaint);
    return OrIdentity(matrix);
}

/// Reuses the matrix object unless somebody has kept it.
void Store(AutoPtr<SharedMatrix>& slot, const mat4f& values) {
    if (slot && slot->RefCount() == 1)
        *slot = values;
    else
        slot = Make<SharedMatrix>(values);
}

/// A world-to-eye matrix made to take the coordinates of `locale`.
mat4d InLocale(const mat4d& view, const ALocale* locale) {
    return locale ? mat4d::Translation(locale->Origin()) * view : view;
}

} // namespace

ADrawContext::ADrawContext(AVirtualDevice* device)
    : mDevice(device), mAbort(Make<AbortFlag>()), mDefaultScheme(Make<GraphicScheme>()), mViewStamp(NextViewStamp()) {}

ADrawContext::ADrawContext(const ADrawContext& other)
    : Prototype(other),
      mNode(other.mNode),
      mItem(other.mItem),
      mEffect(other.mEffect),
      mGeometry(other.mGeometry),
      mLocalScheme(other.mLocalScheme),
      mDevice(other.mDevice),
      mPass(other.mPass),
      mAbort(other.mAbort),
      mOverrideEffect(other.mOverrideEffect),
      mOverrideDrawMethod(other.mOverrideDrawMethod),
      mClippingPlanes(other.mClippingPlanes),
      mSelectionRegion(other.mSelectionRegion),
      mDepthPeelingTexture(other.mDepthPeelingTexture),
      mGlobalScheme(other.mGlobalScheme),
      mDefaultScheme(other.mDefaultScheme),
      mView(other.mView),
      mViewLocale(other.mViewLocale),
      mProjection(other.mProjection),
      mViewStamp(other.mViewStamp) {}

ADrawContext::~ADrawContext() = default;

void ADrawContext::VirtualDevice(AVirtualDevice* device) {
    mDevice = device;
}

QEL_PICK_ROAD vec2i ADrawContext::ViewportSize() const {
    // A point region's pixels are those of its own target, which is what its position and aperture are measured in;
    // the device's viewport is whatever the last frame left it, often none.
    constexpr float kPastIntRange = 2147483648.0f;
    const auto* point = mSelectionRegion ? InterfaceCast<PointRegion>(mSelectionRegion.Get()) : nullptr;
    const vec2f target = point ? point->TargetSize() : vec2f();
    const bool isPicture = target.x >= 1 && target.y >= 1 && target.x < kPastIntRange && target.y < kPastIntRange;
    const vec2f size = isPicture ? target : mDevice ? mDevice->Viewport().Size() : vec2f();
    return Max(vec2i(size + vec2f(0.5f, 0.5f)), vec2i(1, 1));
}

void ADrawContext::DetachAbortFlag() {
    mAbort = Make<AbortFlag>();
}

void ADrawContext::OverrideEffect(EffectInstance* instance) {
    mOverrideEffect = instance;
    mEffect.Reset();
}

QEL_PICK_ROAD void ADrawContext::SelectionRegion(ISelectionRegion* region) {
    mSelectionRegion = region;
}

void ADrawContext::DepthPeelingTexture(TextureInstance* texture) {
    mDepthPeelingTexture = texture;
}

void ADrawContext::GlobalGraphicScheme(GraphicScheme* scheme) {
    mGlobalScheme = scheme;
}

void ADrawContext::LocalGraphicScheme(GraphicScheme* scheme) {
    if (mLocalScheme != scheme) mLocalScheme = scheme;
}

GraphicScheme* ADrawContext::ActiveGraphicScheme() const {
    if (mLocalScheme) return mLocalScheme.Get();
    return mGlobalScheme ? mGlobalScheme.Get() : mDefaultScheme.Get();
}

void ADrawContext::CurrentItem(IRenderItem* item) {
    if (mItem != item) mItem = item;
    if (mEffect) mEffect.Reset();
    if (mGeometry) mGeometry.Reset();
}

EffectInstance* ADrawContext::EffectInst() const {
    if (mEffect) return mEffect.Get();
    if (mOverrideEffect) return mOverrideEffect.Get();
    return mItem ? mItem->EffectInst() : nullptr;
}

void ADrawContext::EffectInst(EffectInstance* instance) {
    mEffect = instance;
}

IRenderGeom* ADrawContext::Geometry() const {
    if (mGeometry) return mGeometry.Get();
    return mItem ? mItem->RenderGeometry() : nullptr;
}

void ADrawContext::Geometry(IRenderGeom* geometry) {
    mGeometry = geometry;
}

DrawMethodCallback ADrawContext::DrawMethod() const {
    if (mOverrideDrawMethod) return mOverrideDrawMethod;
    return mItem ? mItem->DrawMethodCB() : nullptr;
}

void ADrawContext::ViewMatrix(SharedMatrix* view, ALocale* viewLocale) {
    SetView(view, viewLocale, View);
}

namespace {

/// Sixteen floats, no padding, compared in line: a call of the library's comparison of memory costs as much again.
bool IsSameBits(const mat4f& a, const mat4f& b) {
    static_assert(sizeof(mat4f) == 16 * sizeof(float));
#if defined(__x86_64__)
    const auto* lanesA = reinterpret_cast<const __m128i*>(&a);
    const auto* lanesB = reinterpret_cast<const __m128i*>(&b);
    const auto row = [&](int i) { return _mm_cmpeq_epi32(_mm_loadu_si128(lanesA + i), _mm_loadu_si128(lanesB + i)); };
    return _mm_movemask_epi8(_mm_and_si128(_mm_and_si128(row(0), row(1)), _mm_and_si128(row(2), row(3)))) == 0xFFFF;
#else
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): the representation is what is compared.
    return std::memcmp(&a, &b, sizeof(mat4f)) == 0;
#endif
}

} // namespace

QEL_PICK_ROAD void ADrawContext::ViewAndProjection(SharedMatrix* view, ALocale* viewLocale, SharedMatrix* projection) {
    // A camera activated again for each pick mostly gives the same two matrices holding the same values: nothing that
    // was made from them is stale then, and the stamp stays, as equal stamps mean equal matrices.
    if (HoldsGivenValues(view, viewLocale, projection)) return;

    if (mProjection.matrix != projection) mProjection.matrix = projection;
    mProjection.exact.reset();
    // What the projection makes stale is also made stale by the view, but for the view's own values.
    SetView(view, viewLocale, View | Projection);
    if (view && projection) mGiven = {view->Values(), projection->Values(), true};
}

QEL_PICK_ROAD bool ADrawContext::HoldsGivenValues(const SharedMatrix* view, const ALocale* viewLocale,
                                                  const SharedMatrix* projection) const {
    if (!mGiven.isHeld || !view || !projection || mView.matrix != view || mProjection.matrix != projection ||
        mViewLocale != viewLocale || mView.exact || mProjection.exact)
        return false;
    // To the bit, as `MadeEffectiveViewOf` compares.
    return IsSameBits(view->Values(), mGiven.view) && IsSameBits(projection->Values(), mGiven.projection);
}

void ADrawContext::SetView(SharedMatrix* view, ALocale* viewLocale, EContextState changed) {
    mGiven.isHeld = false;
    // A camera activated again for each pass or pick mostly gives the same view, whose inverse need not be made again.
    const bool keepsEffectiveView = view && MadeEffectiveViewOf(*view, viewLocale);
    // The reference is kept where the matrix is the same object, as it mostly is for a camera activated for each pass
    // or pick.
    if (mView.matrix != view) mView.matrix = view;
    mView.exact.reset();
    mViewLocale = view ? viewLocale : nullptr;
    Invalidate(changed);
    if (keepsEffectiveView)
        mValid.store(mValid.load(std::memory_order_relaxed) | EffectiveView | InverseView, std::memory_order_relaxed);
}

bool ADrawContext::MadeEffectiveViewOf(const SharedMatrix& view, ALocale* viewLocale) const {
    const EContextState valid = mValid.load(std::memory_order_acquire);
    if (!HasAny(valid, EffectiveView) || !HasAny(valid, InverseView) || mView.exact || viewLocale != mViewLocale)
        return false;
    // To the bit, since equal values of other signs of zero need not make the same inverse; sixteen floats, no padding.
    const mat4f& values = view.Values();
    static_assert(sizeof(values) == 16 * sizeof(float));
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): the representation is what is compared.
    return std::memcmp(&values, &mDerived.viewSource, sizeof(values)) == 0;
}

void ADrawContext::ViewMatrix(const mat4d& view, ALocale* viewLocale) {
    mView = {Make<SharedMatrix>(mat4f(InLocale(view, viewLocale))), view};
    mViewLocale = viewLocale;
    mGiven.isHeld = false;
    Invalidate(View);
}

void ADrawContext::ProjMatrix(SharedMatrix* projection) {
    if (mProjection.matrix != projection) mProjection.matrix = projection;
    mProjection.exact.reset();
    mGiven.isHeld = false;
    Invalidate(Projection);
}

void ADrawContext::ProjMatrix(const mat4d& projection) {
    mProjection = {Make<SharedMatrix>(mat4f(projection)), projection};
    mGiven.isHeld = false;
    Invalidate(Projection);
}

QEL_PICK_ROAD ALocale* ADrawContext::ViewLocale() const {
    if (!HasView()) Sys::Error(kNoViewLocale);
    return mViewLocale;
}

QEL_PICK_ROAD SharedMatrix* ADrawContext::ViewLocaleMatrix() const {
    return OrReportedIdentity(mView.matrix, kNoView);
}

QEL_PICK_ROAD SharedMatrix* ADrawContext::ProjMatrix() const {
    return OrReportedIdentity(mProjection.matrix, kNoProjection);
}

bool ADrawContext::IsPerspective() const {
    return ProjMatrix()->Column(3).XYZ() != vec3f();
}

vec3f ADrawContext::ViewDirection() const {
    const vec3f axis = Normalized(ViewMatrix()->Column(2).XYZ());
    return (*ProjMatrix())[2][2] < 0 ? -axis : axis;
}

void ADrawContext::Invalidate(EContextState changed) {
    const EContextState stale = WithDependants(changed);
    if (!HasAny(stale, ViewProjection | InverseView | InverseViewProjection | ViewPlanes)) return;

    mValid.store(mValid.load(std::memory_order_relaxed) & ~stale, std::memory_order_relaxed);
    mViewStamp = NextViewStamp();
}

void ADrawContext::Derive(EContextState value) const {
    // What a value is made from comes first, so that the lock is never taken twice.
    if (HasAny(value, InverseView | ViewProjection)) Derived(EffectiveView);
    if (value == InverseViewProjection) Derived(ViewProjection);

    // Outside the lock, since a report handler may look at this context.
    if (HasAny(value, EffectiveView | ViewPlanes) && !HasView()) Sys::Error(kNoView);
    if (HasAny(value, ViewProjection | ViewPlanes) && !HasProjection()) Sys::Error(kNoProjection);

    const std::lock_guard lock(mMatrixLock);
    const EContextState valid = mValid.load(std::memory_order_relaxed);
    if (HasAny(valid, value)) return;

    // What is made now from a matrix edited in place since it was given no longer stands for the values given.
    if (mGiven.isHeld && !HoldsGivenValues(mView.matrix.Get(), mViewLocale, mProjection.matrix.Get()))
        mGiven.isHeld = false;

    if (value == EffectiveView) {
        mDerived.viewSource = OrIdentity(mView.matrix)->Values();
        Store(mDerived.effectiveView, MakeEffectiveView());
    }
    if (value == InverseView) Store(mDerived.inverseView, ADevMatrix::Invert(*mDerived.effectiveView));
    if (value == ViewProjection) Store(mDerived.viewProjection, MakeViewProjection());
    if (value == InverseViewProjection)
        Store(mDerived.inverseViewProjection, mat4f(Inverse(mat4d(*mDerived.viewProjection))));
    if (value == ViewPlanes) mDerived.viewPlanes = MakeViewPlanes();
    mValid.store(valid | value, std::memory_order_release);
}

ADevMatrix ADrawContext::MakeEffectiveView() const {
    if (mView.exact) return mat4f(InLocale(*mView.exact, Locale()));

    const mat4f& view = *OrIdentity(mView.matrix);
    return Locale() == mViewLocale ? ADevMatrix(view) : ALocaleStrategy::ConvertViewMatrix(view, mViewLocale, Locale());
}

ADevMatrix ADrawContext::MakeViewProjection() const {
    if (mView.exact && mProjection.exact) return mat4f(InLocale(*mView.exact, Locale()) * *mProjection.exact);
    return ADevMatrix::Multiply(*mDerived.effectiveView, *OrIdentity(mProjection.matrix));
}

AutoPtr<XPlaneSet<float>> ADrawContext::MakeViewPlanes() const {
    const mat4d toClip = mat4d(*OrIdentity(mView.matrix)) * mat4d(*OrIdentity(mProjection.matrix));
    const vec4d x = toClip.Column(0);
    const vec4d y = toClip.Column(1);
    const vec4d z = toClip.Column(2);
    const vec4d w = toClip.Column(3);

    const auto planes = Make<XPlaneSet<float>>();
    for (const vec4d& side : {z, w - z, w + x, w - x, w + y, w - y})
        planes->Add(Plane<float>(Plane<double>(side).Normalized()));
    return planes;
}

} // namespace QEL::Devices
