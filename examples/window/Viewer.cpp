#include "Viewer.h"

#include <qel/nodes/primitive/PrimitiveChangePacket.h>
#include <qel/nodes/solids/RoundNodes.h>
#include <qel/platform/devices/cameras/ARenderCamera.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/device/targets/ASwapChain.h>
#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/BasicMaterialEffectInstance.h>
#include <qel/platform/devices/picking/SelectionRegions.h>
#include <qel/selection/SelectionStage.h>
#include <qel/stages/renderers/StageRenderer.h>
#include <qel/stages/scene/Draw3dStage.h>
#include <qel/toolkit/changes/StandardObjectManager.h>
#include <qel/toolkit/worlds/BSPWorld.h>
#include <qel/utilities/host/InteractionHelper.h>
#include <qel/utilities/view/ViewHelper.h>

#include <cmath>

using namespace QEL;
using namespace QEL::Graphics;
using Utilities::InteractionHelper;
using Utilities::ViewHelper;

namespace {

constexpr float kFieldOfView = 0.6f;
constexpr float kRangeScale = 1.1f;
constexpr float kMaxFarOverNear = 1000;
/// The solids stand on the plane across this axis, and turn about it.
constexpr vec3f kUp(0, 1, 0);
/// How steeply the first view looks down, so that the plane the solids turn in is seen and not edge on.
constexpr float kFirstElevation = 0.5f;

class SolidsViewer final : public Viewer {
public:
    SolidsViewer(const AutoPtr<AVirtualDevice>& device, const AutoPtr<ASwapChain>& window)
        : mDevice(device), mWindow(window), mPlain(Material({0.2f, 0.45f, 0.85f})), mHighlight(Material({1, 0.5f, 0})) {
        Add(Make<SphereNode<float>>(Make<Sphere<float>>(vec3f(), 1.0f)));
        Add(Make<SphereNode<float>>(Make<Sphere<float>>(vec3f(-2.9f, 0, 0), 0.9f)));
        Add(Make<TorusNode<float>>(Make<Torus<float>>(vec3f(2.7f, 0, 0), 0.8f, 0.3f, vec3f(0, 0.5f, -1))));
        mManager.SyncChanges();

        mStage->Initialize(true);
        mStage->SetArgument("World"_id, mWorld);
        mStage->SetArgument("Camera"_id, mCamera);
        mStage->SetArgument("Target"_id, mWindow);
        mStage->Arguments()["BackgroundColor"_id]->AsFloat4({0.9f, 0.9f, 0.9f, 1});
        mHasProjection = FitTargetsAndProjection();
        SetUpPicks();

        mat4f view;
        ADevMatrix::ComputeViewMatrix(view, {}, {0, -std::sin(kFirstElevation), std::cos(kFirstElevation)}, kUp);
        SetView(view);
        const SBox3 box = SceneBox();
        ViewHelper::AdjustLocationToSeeEnclosingSphere(*mCamera, vec3f(box.mMin), vec3f(box.mMax), mDistanceScale,
                                                       kRangeScale, kMaxFarOverNear);
    }

    /// Whether the first projection could be built; a later size that gives none keeps the last one.
    bool HasProjection() const { return mHasProjection; }

    void Resize(const vec2i& size) override {
        if (size != Size() && mWindow->Resize(size.x, size.y)) FitTargetsAndProjection();
    }

    void Draw() override {
        mManager.SyncChanges();
        const SBox3 box = SceneBox();
        ViewHelper::AdjustEnclosingSphereNearAndFarClippingPlanes(*mCamera, vec3f(box.mMin), vec3f(box.mMax),
                                                                  kRangeScale, kMaxFarOverNear);
        mDevice->BeginFrame();
        Make<StageRenderer>(mDevice.Get(), mStage)->RenderFrame();
        mDevice->EndFrame();
        mWindow->Present();
    }

    /// The point of the plane under the mouse follows it about the upright through the point looked at.
    void Orbit(const vec2f& from, const vec2f& to) override {
        const vec3f target = Target();
        float angle = 0;
        if (InteractionHelper::MouseAxisRotation(*ViewContext(), from, to, target, kUp, angle))
            MoveScene(mat4f::Translation(-target) * mat4f::Rotation(kUp, angle) * mat4f::Translation(target));
    }

    /// The point under the mouse follows it across the screen.
    void Pan(const vec2f& from, const vec2f& to) override {
        vec3f shift;
        if (InteractionHelper::MousePanTranslation(*ViewContext(), from, to, Target(), shift))
            MoveScene(mat4f::Translation(shift));
    }

    /// The camera stands nearer or farther from the point looked at, as many times as far as the solids need.
    void Zoom(float factor) override {
        mDistanceScale *= factor;
        ViewHelper::AdjustLocationToSeeSphere(*mCamera, Target(), float(SceneBox().Radius()), mDistanceScale,
                                              kRangeScale, kMaxFarOverNear);
    }

    void Pick(const vec2f& position) override {
        if (mPicked) Paint(*mPicked, mPlain);
        mPicked = NodeAt(position);
        if (mPicked) Paint(*mPicked, mHighlight);
    }

private:
    vec2i Size() const { return mWindow->Dimension().XY(); }
    SBox3 SceneBox() const { return mWorld->WorldBox(0); }
    vec3f Target() const { return mCamera->Position() + mCamera->ViewDirection() * mCamera->TargetDistance(); }

    void SetView(const mat4f& view) { mCamera->ViewMatrix(Make<SharedMatrix>(view).Get()); }
    /// Shows the solids as if they had made the movement.
    void MoveScene(const mat4f& movement) { SetView(movement * *mCamera->ViewMatrix()); }

    /// What the interaction helpers read the window's view from.
    AutoPtr<ADrawContext> ViewContext() const {
        const auto context = Make<ADrawContext>(mDevice.Get());
        mDevice->SetTarget(mWindow.Get());
        mCamera->Activate(*context);
        return context;
    }

    AutoPtr<EffectInstance> Material(const vec3f& color) const {
        auto material =
            NewEffectInstance<BasicMaterialEffectInstance>(mDevice.Get(), StockEffectNames::BasicMaterial());
        material->DiffuseColor(color);
        return material;
    }

    void Add(const AutoPtr<APrimitiveNode>& node) {
        node->EffectInst(mPlain.Get());
        mManager.AddNode(node);
    }

    /// A node in a world is changed only by a packet, which waits for the next `SyncChanges`.
    void Paint(APrimitiveNode& node, const AutoPtr<EffectInstance>& material) {
        const auto packet = InterfaceCast<APrimitiveChangePacket>(node.NewChangePacket());
        packet->NewEffect(material.Get());
        packet->SetFlags(ChangeFlags::ModelEffect);
        mManager.ChangeNode(packet);
    }

    /// False, with the projection left as it was, where none can be built for the window.
    bool FitTargetsAndProjection() {
        mStage->SetArgument("DepthStencil"_id, mDevice->Targets().AcquireTarget(Size().x, Size().y, EFormat::D24S8));

        mat4f projection;
        if (!ADevMatrix::ComputeFOVProjection(projection, kFieldOfView, float(Size().x) / float(Size().y), 1.0f, 100.0f,
                                              true))
            return false;
        mCamera->ProjectionMatrix(Make<SharedMatrix>(projection).Get());
        return true;
    }

    /// A pick only moves the region of the stage that every pick runs: a stage made for each would set up its agents
    /// each time, which takes several times as long as the pick.
    APrimitiveNode* NodeAt(const vec2f& position) {
        mPickRegion->Position(position);
        mPickRegion->TargetSize(vec2f(Size()));
        mHits.Clear();
        return mPickStage->RunInternal() && mHits.Count() > 0 ? InterfaceCast<APrimitiveNode>(mHits[0]->HitNode())
                                                              : nullptr;
    }

    void SetUpPicks() {
        mPickStage->Initialize(true);
        mPickStage->SetArgument("World"_id, mWorld);
        mPickStage->SetArgument("Camera"_id, mCamera);
        mPickStage->SetArgument("Selection Region"_id, mPickRegion);
        mPickStage->SetArgument("Selection Context"_id, &mSelection);
        mPickStage->SetArgument("Intersection List"_id, &mHits);
    }

    AutoPtr<AVirtualDevice> mDevice;
    AutoPtr<ASwapChain> mWindow;
    AutoPtr<EffectInstance> mPlain;
    AutoPtr<EffectInstance> mHighlight;

    AutoPtr<BSPWorld> mWorld = Make<BSPWorld>();
    StandardObjectManager mManager{mWorld};
    AutoPtr<APrimitiveNode> mPicked;
    AutoPtr<ARenderCamera> mCamera = Make<ARenderCamera>();
    bool mHasProjection = false;
    /// How many times as far the camera stands as it must to see all of the solids.
    float mDistanceScale = 1;
    AutoPtr<Draw3dStage> mStage = Make<Draw3dStage>(mDevice.Get());

    AutoPtr<PointRegion> mPickRegion = Make<PointRegion>(vec2f(), vec2f(1, 1));
    const SelectionContext mSelection{.mRegionFlags = ESelectionFlags::NearestOnly};
    IIntersectionList mHits;
    AutoPtr<SelectionStage> mPickStage = Make<SelectionStage>(mDevice.Get());
};

} // namespace

std::unique_ptr<Viewer> Viewer::Create(void* display, unsigned long window, const vec2i& size) {
    const auto device = AVirtualDevice::Create({.display = display});
    const auto chain = device ? device->CreateSwapChain(window, size.x, size.y) : nullptr;
    auto viewer = chain ? std::make_unique<SolidsViewer>(device, chain) : nullptr;
    return viewer && viewer->HasProjection() ? std::move(viewer) : nullptr;
}
