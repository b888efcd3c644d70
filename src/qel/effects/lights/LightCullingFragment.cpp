#include <qel/effects/lights/LightCullingFragment.h>

#include <qel/effects/lights/LightOcclusionPass.h>
#include <qel/effects/lights/SimpleLightNode.h>
#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/cameras/IRenderCamera.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/lighting/PhotometricLight.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/objects/math/ALocale.h>
#include <qel/platform/objects/models/APrimitiveContext.h>
#include <qel/platform/objects/models/surfaces/Sphere.h>
#include <qel/platform/objects/models/surfaces/TruncatedCone.h>
#include <qel/scripting/ScriptInterpreter.h>
#include <qel/toolkit/worlds/ARenderList.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace QEL::Graphics {

namespace {

// Samples along each parameter, both ends included. A volume's vertices lie on its shape, so its box would fall short
// of the shape's unless the samples take in the extremes: 16 steps around and 16 from pole to pole reach the sphere's
// along every axis, and a cone's base is widened so that its 16 sides enclose the circle.
constexpr int kSamplesAround = 17;
constexpr int kSphereRings = 17;
constexpr int kConeRings = 4;

AutoPtr<IRenderGeom> VolumeMesh(const Surface<float>& shape, int rings) {
    VertexBufferBuilder vertices;
    IndexBufferBuilder indices;
    shape.GetSamplePoints(vertices, indices, kSamplesAround, rings, {}, GlobalPrimitiveSetting::mIsLeftHanded);
    return Make<SimpleMesh>(EPrimitiveType::TriangleList, vertices.ToVertexBuffer(),
                            indices.IndexCount() > 0 ? indices.ToIndexBuffer() : nullptr);
}

ECullState TestAgainstView(const ADrawContext& context, SBox3 box) {
    ALocaleStrategy::ConvertBox(box, nullptr, context.ViewLocale());

    int straddled = 0;
    for (int index = 0; index < ADrawContext::ViewPlaneCount; ++index) {
        const Plane<float>& plane = context.ComputeViewPlanes()[index];
        const int farthest = plane.FarthestCorner();

        if (plane.Distance(vec3f(box[farthest])) < 0) return ECullState::Culled;
        if (plane.Distance(vec3f(box[SBox3::kCornerCount - 1 - farthest])) < 0) straddled |= 1 << index;
    }
    return static_cast<ECullState>(straddled);
}

/// Calls `visit` with each light that a node of `lightWorld` stands for.
template <class Visit>
void ForEachLight(IWorld* lightWorld, Visit visit) {
    const IteratorPtr nodes = lightWorld ? lightWorld->GetIterator() : nullptr;
    if (!nodes) return;
    nodes->MoveFirst({});
    while (ISpatialNode* next = nodes->MoveNext())
        if (const auto* node = InterfaceCast<SimpleLightNode>(next->RenderNode()); node && node->GetLightInstance())
            visit(*node->GetLightInstance());
}

std::vector<AutoPtr<LightInstance>> LightsOf(IWorld* lightWorld) {
    std::vector<AutoPtr<LightInstance>> lights;
    ForEachLight(lightWorld, [&](LightInstance& light) { lights.emplace_back(&light); });
    return lights;
}

/// A closed mesh about what a point or spot light of this finite range reaches.
AutoPtr<IRenderGeom> VolumeOf(const LightInstance& light, float range) {
    const LightDescription& values = light.Description();
    const vec3f position = TransformPoint(values.mPosition.Get(), light.LightWorldTransform());
    const float cosine = std::min(values.mSpotlightCosCone.Get().y, 1.0f);
    // No cone holds a half-space or more.
    if (values.mType == ELightType::Point || cosine <= 0)
        return VolumeMesh(Sphere<float>(position, range), kSphereRings);

    const vec3f direction = Normalized(TransformVector(values.mDirection.Get(), light.LightWorldTransform()));
    const float sides = kSamplesAround - 1;
    const float radius = std::abs(std::tan(std::acos(cosine)) * range) / std::cos(std::numbers::pi_v<float> / sides);
    // The light reaches `range` along its axis, however long the stored direction is.
    const vec3f baseCenter = position + direction * range;
    return VolumeMesh(Cone<float>(radius, std::abs(range), -direction, baseCenter), kConeRings);
}

} // namespace

LightCullingFragment::LightCullingFragment() {
    using Type = EParameterType;

    Name("LightCullingFragment"_id);
    AddInput("final"_id, Type::Target);
    AddInput("world"_id, Type::World);
    AddInput("cullingGraphicScheme"_id, Type::Lighting);
    AddInput("camera"_id, Type::Camera);
    AddInput("lightVolumeInvalid"_id, Type::Bool)->AsBool(true);
    AddInput("lightCullingThreshold"_id, Type::Int)->AsInt(16);
    AddInput("lightCullingEnable"_id, Type::Bool)->AsBool(true);
    AddInput("lightOcclusionCullingEnable"_id, Type::Bool)->AsBool(false);
    AddInput("lightCullingCacheSize"_id, Type::Int)->AsInt(24);
    AddInput("enabledLightModulo"_id, Type::Int)->AsInt(8);
    AddInput("lightOcclusionCullingThreshold"_id, Type::Int)->AsInt(8);
    AddOutput("culledGraphicScheme"_id, Type::Lighting);
    AddOutput("dummy"_id, Type::Target);
}

LightCullingFragment::LightCullingFragment(const LightCullingFragment& source) : Prototype(source) {}

LightCullingFragment::~LightCullingFragment() {
    // A scheme outlives the graph that culled it: what the fragment switched off would stay dark in any other.
    for (const AutoPtr<LightInstance>& light : mSwitchedOff)
        LightCullingRecord{light, true}.Update(nullptr);
}

bool LightCullingFragment::Run(AnyPointer context) {
    const auto* interpreter = context.As<ScriptInterpreter>();
    if (!interpreter) return false;

    ADrawContext& drawContext = interpreter->DrawContext();
    const auto* camera = FindInputFromName("camera"_id)->AsObject<IRenderCamera>();
    if (camera) camera->Activate(drawContext);

    auto* scheme = FindInputFromName("cullingGraphicScheme"_id)->AsObject<GraphicScheme>();
    if (!scheme) scheme = drawContext.GlobalGraphicScheme();

    auto* world = FindInputFromName("world"_id)->AsObject<IWorld>();
    if (camera && world && scheme && scheme->LightCullingEnabled())
        Cull(drawContext, *scheme, *world);
    else
        SwitchBackOn(drawContext, {});

    EffectiveOutput(0)->AsObject(scheme);
    return true;
}

void LightCullingFragment::Cull(ADrawContext& context, GraphicScheme& scheme, IWorld& sceneWorld) {
    mCache.SetCapacity(Setting("lightCullingCacheSize"_id));
    mCache.SetVirtualDevice(context.VirtualDevice());
    mCache.Clear();

    const int threshold = Setting("lightCullingThreshold"_id);
    if (std::ssize(scheme.Lights()) <= threshold || !Setting("lightCullingEnable"_id)) return SwitchBackOn(context, {});

    UpdateLightWorld(context, scheme);
    if (mLightWorld->Count() <= threshold) return SwitchBackOn(context, {});

    // A listed light that is on again was switched on by someone else, and is no longer this fragment's: the list and
    // the lights that are on now are apart, so that no light is listed again, in a step for each light.
    const auto isOn = [](const AutoPtr<LightInstance>& light) { return light->LightEnabled(); };
    std::erase_if(mSwitchedOff, isOn);
    mWereOn.clear();
    ForEachLight(mLightWorld.Get(), [&](LightInstance& light) {
        if (light.LightEnabled()) mWereOn.push_back(&light);
    });
    int visibleCount = 0;
    LightFrustumCulling(context, *mLightWorld, sceneWorld, visibleCount);

    const bool testsOcclusion =
        Setting("lightOcclusionCullingEnable"_id) && visibleCount > Setting("lightOcclusionCullingThreshold"_id);
    // That pass counts the lights in view a second time.
    if (testsOcclusion && LightOcclusionCulling(context, *mLightWorld, sceneWorld))
        mCache.EnabledLightCount(mCache.EnabledLightCount() - visibleCount);

    SwitchOffCulledLights();
    std::erase_if(mSwitchedOff, isOn);
    for (LightInstance* light : mWereOn)
        if (!light->LightEnabled()) mSwitchedOff.emplace_back(light);
}

void LightCullingFragment::UpdateLightWorld(ADrawContext& context, GraphicScheme& scheme) {
    AParameter& isInvalid = *FindInputFromName("lightVolumeInvalid"_id);
    if (mScheme.Get() == &scheme && !isInvalid.AsBool()) return;

    mScheme = &scheme;
    ConstructLightWorld(context, scheme);
    SwitchBackOn(context, LightsOf(mLightWorld.Get()));
    isInvalid.AsBool(false);
}

void LightCullingFragment::SwitchBackOn(const ADrawContext& context,
                                        std::span<const AutoPtr<LightInstance>> stillDecided) {
    std::erase_if(mSwitchedOff, [&](const AutoPtr<LightInstance>& light) {
        if (std::ranges::find(stillDecided, light) != stillDecided.end()) return false;
        LightCullingRecord{light, true}.Update(context.VirtualDevice());
        return true;
    });
}

void LightCullingFragment::SwitchOffCulledLights() {
    const int modulo = std::max(Setting("enabledLightModulo"_id), 1);
    const int padding = (modulo - mCache.EnabledLightCount() % modulo) % modulo;
    if (padding <= mCache.Count()) mCache.Flush(mCache.Count() - padding);
}

bool LightCullingFragment::LightFrustumCulling(ADrawContext& context, IWorld& lightWorld, IWorld& sceneWorld,
                                               int& visibleCount) {
    const SBox3 sceneBox = sceneWorld.WorldBox(0.0);
    const IteratorPtr nodes = lightWorld.GetIterator();
    if (!nodes) return true;

    nodes->MoveFirst(context.EyePosition());
    while (ISpatialNode* next = nodes->MoveNext()) {
        if (next->IsCell()) continue;

        auto* node = InterfaceCast<SimpleLightNode>(next->RenderNode());
        if (!node || !node->GetLightInstance()) return false;

        const SBox3 box = node->WorldBox();
        const ECullState state = box.Intersects(sceneBox) ? TestAgainstView(context, box) : ECullState::Culled;
        node->SetCullingState(state);
        mCache.Add({node->GetLightInstance(), state != ECullState::Culled});
        if (state < ECullState::StraddlesAllPlanes) ++visibleCount;
    }
    return true;
}

bool LightCullingFragment::LightOcclusionCulling(ADrawContext& context, IWorld& lightWorld, IWorld& sceneWorld) {
    auto* target = FindInputFromName("final"_id)->AsObject<ATarget>();
    if (!target) return false;

    if (!mOcclusionPass)
        mOcclusionPass = std::make_unique<LightOcclusionPass>(mCache, OverrideEffectInstance(context.VirtualDevice()));
    return mOcclusionPass->Run(context, *target, lightWorld, sceneWorld);
}

AutoPtr<IRenderGeom> LightCullingFragment::CreateLightVolume(ADrawContext&, LightInstance& given) {
    LightInstance& light = DrawnLight(given);
    const LightDescription& values = light.Description();
    if (values.mType != ELightType::Point && values.mType != ELightType::Spot) return nullptr;
    // Its ambient colour reaches every surface, so switching it off would darken what it cannot otherwise reach.
    if (values.mAmbientColor != vec3f()) return nullptr;

    const float range = values.mRange.Get();
    if (values.mRange.mParameter) light.EditDescription().mRange.mValue = range;
    // An infinite range reaches everything, and no mesh encloses it.
    if (range == std::numeric_limits<float>::infinity()) return nullptr;

    const AutoPtr<IRenderGeom> volume = VolumeOf(light, range);
    // A volume that floats cannot hold (a wide cone's base, a sphere about a light far out) would be culled wherever
    // it stands: such a light is left on, as one of infinite range is.
    const SBox3 box = volume->ModelBox();
    return IsFinite(box.mMin) && IsFinite(box.mMax) ? volume : nullptr;
}

AutoPtr<ARenderList> LightCullingFragment::ConstructLightWorld(ADrawContext& context, const GraphicScheme& scheme) {
    if (!mLightWorld) mLightWorld = Make<ARenderList>();
    mLightWorld->Clear();

    for (LightInstance* light : scheme.Lights()) {
        const ELightType type = light->Description().mType;
        if (type != ELightType::Point && type != ELightType::Spot) continue;

        const AutoPtr<IRenderGeom> volume = CreateLightVolume(context, *light);
        if (!volume) continue;

        const auto node = Make<SimpleLightNode>();
        node->RenderGeometry(volume.Get());
        node->EffectInst(OverrideEffectInstance(context.VirtualDevice()));
        node->SetLightInstance(light);
        mLightWorld->Add(node.Get());
    }
    return mLightWorld;
}

EffectInstance* LightCullingFragment::OverrideEffectInstance(AVirtualDevice* device) {
    if (mVolumeEffect) return mVolumeEffect.Get();

    const auto red = NewEffectInstance<SolidEffectInstance>(device, StockEffectNames::Solid());
    if (red) red->Color({1, 0, 0});
    mVolumeEffect = red;
    return mVolumeEffect.Get();
}

} // namespace QEL::Graphics
