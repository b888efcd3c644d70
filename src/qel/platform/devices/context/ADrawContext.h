#pragma once

#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/math/SharedMatrix.h>
#include <qel/platform/objects/math/XPlaneSet.h>
#include <qel/platform/objects/threads/Mutex.h>
#include <qel/platform/objects/worlds/IWorldIterator.h>

#include <atomic>
#include <optional>

namespace QEL::Objects {
class ALocale;
}

namespace QEL::Devices {

class ADrawContext;
class AVirtualDevice;
class EffectInstance;
class GraphicScheme;
class IRenderGeom;
class IRenderItem;
class ISelectionRegion;
class TextureInstance;

/// Draws the context's current item.
using DrawMethodCallback = void (*)(ADrawContext&);

/// The parts of a draw context from which it derives others, and those others.
enum class EContextState : std::uint64_t {
    Item = 0x1,
    Effect = 0x2,
    DrawMethod = 0x10,
    WorldMatrix = 0x200,
    EyePosition = 0x2000,
    EffectiveView = 0x20000,
    InverseView = 0x80000,
    Projection = 0x200000,
    ViewProjection = 0x2000000,
    InverseViewProjection = 0x8000000,
    ViewPlanes = 0x40000000,
    View = 0x4000000000000,
};
QEL_FLAGS(EContextState);

/// What a pass decides once and every draw and agent of it reads.
struct PassSettings {
    /// In seconds.
    double time = 0.0;
    ESceneFilter sceneFilter = ESceneFilter::All;
    /// The walk runs on several threads, each with a clone of this context.
    bool multiThreaded = false;
    /// No other walk visits the same nodes at the same time, so a serial walk need not mark them busy.
    bool exclusiveWalk = false;
    /// The pass draws the back faces of what another pass draws the front faces of, so that a draw that shows both
    /// sides (`ADrawContext::DrawsBothSides`) is left to the other.
    bool backFacesOnly = false;
    /// Half the projection's scale along the larger side of the viewport.
    float lodScale = 1.0f;
    /// That side, in pixels.
    float lodScreenSize = 1.0f;
    /// Scale x, scale y, offset x and offset y of the tile being drawn, as fractions of the whole picture.
    vec4f tileTransform{1, 1, 0, 0};
};

/// Everything that a draw or an agent needs besides the node: device, view, pass settings and the current item.
///
/// Every setter drops what was derived from the old value, so `Invalidate` is needed only after a matrix was edited in
/// place. Getters lend their result. One thread at a time changes a context; while none does, any number may read it,
/// the derived matrices included. `IsAborted` may be set from any thread. A clone carries everything but `IsAborted`,
/// which it shares with its source.
class ADrawContext : public Prototype<ADrawContext, ARefCounted, "ADrawContext"> {
public:
    static constexpr int kFinestLOD = 15;
    /// The order of the view planes.
    enum EViewPlane { NearPlane, FarPlane, LeftPlane, RightPlane, BottomPlane, TopPlane, ViewPlaneCount };

    /// Without a device it serves to measure and realize nodes.
    explicit ADrawContext(AVirtualDevice* device = nullptr);
    ADrawContext(const ADrawContext& other);
    ADrawContext& operator=(const ADrawContext&) = delete;
    ~ADrawContext() override;

    AVirtualDevice* VirtualDevice() const { return mDevice.Get(); }
    void VirtualDevice(AVirtualDevice* device);

    /// In pixels: while the selection region is a point region whose target has an area, that target's size, else
    /// the device's viewport. With no device or no target bound it is 1 x 1, so that it can always be divided by.
    vec2i ViewportSize() const;

    // The pass.

    double Time() const { return mPass.time; }
    void Time(double seconds) { mPass.time = seconds; }
    ESceneFilter SceneFilter() const { return mPass.sceneFilter; }
    void SceneFilter(ESceneFilter filter) { mPass.sceneFilter = filter; }
    bool MultiThreaded() const { return mPass.multiThreaded; }
    void MultiThreaded(bool on) { mPass.multiThreaded = on; }
    bool ExclusiveWalk() const { return mPass.exclusiveWalk; }
    void ExclusiveWalk(bool on) { mPass.exclusiveWalk = on; }
    bool BackFacesOnly() const { return mPass.backFacesOnly; }
    void BackFacesOnly(bool on) { mPass.backFacesOnly = on; }
    float LODScale() const { return mPass.lodScale; }
    void LODScale(float scale) { mPass.lodScale = scale; }
    float LODScreenSize() const { return mPass.lodScreenSize; }
    void LODScreenSize(float pixels) { mPass.lodScreenSize = pixels; }
    const vec4f& TileTransform() const { return mPass.tileTransform; }
    void TileTransform(const vec4f& transform) { mPass.tileTransform = transform; }

    bool IsAborted() const { return mAbort->raised.load(std::memory_order_relaxed); }
    void IsAborted(bool aborted) { mAbort->raised.store(aborted, std::memory_order_relaxed); }
    /// Gives a clone a lowered flag of its own, for work that outlives the frame.
    void DetachAbortFlag();

    /// Replaces the effect of every item.
    EffectInstance* OverrideEffect() const { return mOverrideEffect.Get(); }
    void OverrideEffect(EffectInstance* instance);

    /// Replaces the draw method of every item.
    DrawMethodCallback OverrideDrawMethod() const { return mOverrideDrawMethod; }
    void OverrideDrawMethod(DrawMethodCallback method) { mOverrideDrawMethod = method; }

    /// In world coordinates; may be null.
    XPlaneSet<float>* ClippingPlanes() const { return mClippingPlanes.Get(); }
    void ClippingPlanes(XPlaneSet<float>* planes) { mClippingPlanes = planes; }

    ISelectionRegion* SelectionRegion() const { return mSelectionRegion.Get(); }
    void SelectionRegion(ISelectionRegion* region);

    /// The depth of the layers peeled so far; may be null.
    TextureInstance* DepthPeelingTexture() const { return mDepthPeelingTexture.Get(); }
    void DepthPeelingTexture(TextureInstance* texture);

    GraphicScheme* GlobalGraphicScheme() const { return mGlobalScheme.Get(); }
    void GlobalGraphicScheme(GraphicScheme* scheme);

    // The node being drawn.

    GraphicScheme* LocalGraphicScheme() const { return mLocalScheme.Get(); }
    void LocalGraphicScheme(GraphicScheme* scheme);
    /// The local scheme, else the global one, else an empty one that the context shares with its clones; never null.
    GraphicScheme* ActiveGraphicScheme() const;

    /// Kept here rather than in the scheme, which threads share.
    bool ReceiveShadows() const { return mNode.receiveShadows; }
    void ReceiveShadows(bool on) { mNode.receiveShadows = on; }

    int CurrentLOD() const { return mNode.currentLOD; }
    void CurrentLOD(int lod) { mNode.currentLOD = lod; }
    int SchemaLOD() const { return mNode.schemaLOD; }
    void SchemaLOD(int lod) { mNode.schemaLOD = lod; }
    int RawLOD() const { return mNode.rawLOD; }
    void RawLOD(int lod) { mNode.rawLOD = lod; }
    int Priority() const { return mNode.priority; }
    void Priority(int priority) { mNode.priority = priority; }

    /// Null for none.
    const vec4f* OverrideColor() const { return mNode.overrideColor ? &*mNode.overrideColor : nullptr; }
    void OverrideColor(const std::optional<vec4f>& color) { mNode.overrideColor = color; }

    // The item being drawn.

    /// Setting it ends what `EffectInst` and `Geometry` were told.
    IRenderItem* CurrentItem() const { return mItem.Get(); }
    void CurrentItem(IRenderItem* item);

    /// The instance given here, else the override effect, else the current item's; may be null.
    EffectInstance* EffectInst() const;
    void EffectInst(EffectInstance* instance);

    /// The geometry given here, else the current item's; may be null.
    IRenderGeom* Geometry() const;
    void Geometry(IRenderGeom* geometry);

    /// The override, else the current item's; may be null.
    DrawMethodCallback DrawMethod() const;

    /// Maps into the current locale. Copied, so a product needs no shared matrix.
    const ADevMatrix& WorldMatrix() const { return mNode.worldMatrix; }
    /// `turnsZToTheViewer` as `SharedMatrix::TurnsZToTheViewer` says of a matrix that this one is a product of.
    void WorldMatrix(const mat4f& matrix, bool turnsZToTheViewer = false) {
        mNode.worldMatrix = matrix;
        mNode.worldIsIdentity = false;
        mNode.worldTurnsZToTheViewer = turnsZToTheViewer;
    }
    /// Null is the identity.
    void WorldMatrix(const SharedMatrix* matrix) {
        mNode.worldMatrix = SharedMatrix::ValuesOf(matrix);
        mNode.worldIsIdentity = SharedMatrix::IsNullOrIdentity(matrix);
        mNode.worldTurnsZToTheViewer = matrix && matrix->TurnsZToTheViewer();
    }
    /// Whether the world matrix mirrors, and so turns the winding of triangles in the picture over. The shared identity
    /// is known not to, without a look at its values.
    bool WorldMirrors() const { return !mNode.worldIsIdentity && Mirrors(mNode.worldMatrix); }
    /// Whether what is drawn shows both sides of its triangles where back faces would be culled: under a world matrix
    /// that turns its node's z towards the viewer (`SharedMatrix::TurnsZToTheViewer`), the side of a flat face that
    /// looks at the viewer is its back.
    bool DrawsBothSides() const { return mNode.worldTurnsZToTheViewer; }

    /// The frame in which drawing happens; null is the world.
    ALocale* Locale() const { return mNode.locale; }
    void Locale(ALocale* locale) {
        if (locale == mNode.locale) return;
        mNode.locale = locale;
        Invalidate(EContextState::EffectiveView);
    }

    // The view. Asking for a matrix that was never given, or for what needs it, reports an error and takes the
    // identity.

    /// `view` takes the coordinates of `viewLocale`. Null makes the view unset again.
    void ViewMatrix(SharedMatrix* view, ALocale* viewLocale = nullptr);
    /// `view` takes world coordinates and stays exact in every locale; culling happens in `viewLocale`.
    void ViewMatrix(const mat4d& view, ALocale* viewLocale = nullptr);
    void ProjMatrix(SharedMatrix* projection);
    void ProjMatrix(const mat4d& projection);
    /// Both at once, as `ViewMatrix(view, viewLocale)` and then `ProjMatrix(projection)` would set them, with one new
    /// view stamp: a camera's activation.
    void ViewAndProjection(SharedMatrix* view, ALocale* viewLocale, SharedMatrix* projection);

    bool HasView() const { return mView.matrix != nullptr; }
    bool HasProjection() const { return mProjection.matrix != nullptr; }

    ALocale* ViewLocale() const;
    /// The view as it was given: it takes the coordinates of the view locale.
    SharedMatrix* ViewLocaleMatrix() const;
    SharedMatrix* ProjMatrix() const;
    bool IsPerspective() const;

    /// These take or give the coordinates of the current locale. A matrix on which the caller keeps a reference never
    /// changes.
    SharedMatrix* ViewMatrix() const { return Derived(EContextState::EffectiveView).effectiveView.Get(); }
    SharedMatrix* InverseViewMatrix() const { return Derived(EContextState::InverseView).inverseView.Get(); }
    SharedMatrix* ViewProjMatrix() const { return Derived(EContextState::ViewProjection).viewProjection.Get(); }
    SharedMatrix* InverseViewProjMatrix() const {
        return Derived(EContextState::InverseViewProjection).inverseViewProjection.Get();
    }
    vec3f EyePosition() const { return InverseViewMatrix()->Origin(); }
    /// Of unit length, away from the eye.
    vec3f ViewDirection() const;
    ADevMatrix WorldViewProjMatrix() const { return ADevMatrix::Multiply(WorldMatrix(), *ViewProjMatrix()); }

    /// The six planes of `EViewPlane` in the view locale, with unit normals that point inward. Computed once per view.
    const XPlaneSet<float>& ComputeViewPlanes() const { return *Derived(EContextState::ViewPlanes).viewPlanes; }

    /// Changes with the view, the projection and the current locale. Equal stamps mean equal matrices, also between
    /// contexts, so whatever is computed from those may be kept under it. Never 0.
    std::uint64_t ViewStamp() const { return mViewStamp; }

    /// Drops all that was derived from the named parts.
    void Invalidate(EContextState changed);

private:
    struct NodeSettings {
        ADevMatrix worldMatrix;
        ALocale* locale = nullptr;
        int currentLOD = kFinestLOD;
        int schemaLOD = kFinestLOD;
        int rawLOD = kFinestLOD;
        int priority = 0;
        bool receiveShadows = true;
        /// The world matrix is the shared identity (or was given as null).
        bool worldIsIdentity = true;
        bool worldTurnsZToTheViewer = false;
        std::optional<vec4f> overrideColor;
    };

    struct GivenMatrix {
        AutoPtr<SharedMatrix> matrix;
        std::optional<mat4d> exact;
    };

    struct DerivedValues {
        /// The values of the given view that `effectiveView` was made from.
        mat4f viewSource;
        AutoPtr<SharedMatrix> effectiveView;
        AutoPtr<SharedMatrix> inverseView;
        AutoPtr<SharedMatrix> viewProjection;
        AutoPtr<SharedMatrix> inverseViewProjection;
        AutoPtr<XPlaneSet<float>> viewPlanes;
    };

    /// The values that the view and the projection held when `ViewAndProjection` last set them, while everything
    /// derived since has been made from those values.
    struct GivenValues {
        mat4f view;
        mat4f projection;
        bool isHeld = false;
    };

    struct AbortFlag : ARefCounted {
        std::atomic<bool> raised = false;
    };

    const DerivedValues& Derived(EContextState value) const {
        if (!HasAny(mValid.load(std::memory_order_acquire), value)) Derive(value);
        return mDerived;
    }
    void Derive(EContextState value) const;
    /// Sets the view as `ViewMatrix` does, and makes stale what `changed` makes stale.
    void SetView(SharedMatrix* view, ALocale* viewLocale, EContextState changed);
    /// The effective view and its inverse, as made, stand for this view too.
    bool MadeEffectiveViewOf(const SharedMatrix& view, ALocale* viewLocale) const;
    /// The context holds these objects as the view and the projection, given by `ViewAndProjection`, and they hold the
    /// values that they held then.
    bool HoldsGivenValues(const SharedMatrix* view, const ALocale* viewLocale, const SharedMatrix* projection) const;
    ADevMatrix MakeEffectiveView() const;
    ADevMatrix MakeViewProjection() const;
    AutoPtr<XPlaneSet<float>> MakeViewPlanes() const;

    NodeSettings mNode;
    AutoPtr<IRenderItem> mItem;
    AutoPtr<EffectInstance> mEffect;
    AutoPtr<IRenderGeom> mGeometry;
    AutoPtr<GraphicScheme> mLocalScheme;

    AutoPtr<AVirtualDevice> mDevice;
    PassSettings mPass;
    AutoPtr<AbortFlag> mAbort;
    AutoPtr<EffectInstance> mOverrideEffect;
    DrawMethodCallback mOverrideDrawMethod = nullptr;
    AutoPtr<XPlaneSet<float>> mClippingPlanes;
    AutoPtr<ISelectionRegion> mSelectionRegion;
    AutoPtr<TextureInstance> mDepthPeelingTexture;
    AutoPtr<GraphicScheme> mGlobalScheme;
    AutoPtr<GraphicScheme> mDefaultScheme;

    GivenMatrix mView;
    ALocale* mViewLocale = nullptr;
    GivenMatrix mProjection;
    std::uint64_t mViewStamp;

    mutable std::atomic<EContextState> mValid{};
    mutable Threads::SpinMutex mMatrixLock;
    mutable DerivedValues mDerived;
    mutable GivenValues mGiven;
};

} // namespace QEL::Devices
