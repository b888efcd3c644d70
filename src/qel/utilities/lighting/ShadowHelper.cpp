/*
 * Makes shadow maps, draws the distance cube map of a point light, and fits light cameras to
 * slices of a viewer's depth range. For a cube update, the box and the light's range first decide
 * which faces see anything and how deep they reach; a pipeline then draws those faces with a
 * distance effect. The same depth range goes to that effect and to the shadower's inputs, so that
 * what is stored and what is compared share one scale. The light gets a new shadower only once all
 * faces are drawn.
 */
#include <qel/utilities/lighting/ShadowHelper.h>

#include <qel/pipeline/APipeline.h>
#include <qel/platform/devices/cameras/ARenderCamera.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/ScopedDeviceState.h>
#include <qel/platform/devices/device/targets/BorrowedTarget.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/DepthMapEffectInstance.h>
#include <qel/platform/devices/fragments/AFragment.h>
#include <qel/platform/devices/lighting/PhotometricLight.h>
#include <qel/platform/devices/states/RenderStateCache.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/devices/textures/SamplerStateCache.h>
#include <qel/platform/devices/textures/TextureCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/toolkit/traversal/TraversalState.h>
#include <qel/utilities/view/ViewHelper.h>

#include <algorithm>

namespace QEL::Utilities {
namespace {

constexpr int kFaces = TextureDesc::kCubeFaces;
// Faces go in pairs, positive before negative, along x, y and z. `LightReach` relies on this: face
// / 2 is the axis, and an even face looks along its positive direction.
constexpr vec3f kFaceDirections[kFaces] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
// The two faces along y need an up vector along z, because one along y would be parallel to their
// direction.
constexpr vec3f kFaceUps[kFaces] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};

constexpr float kFarOverNear = 1000;
/// The distance to the corner of a cube, in half sides.
constexpr float kCubeCorner = 1.73205f;
constexpr float kConstantBias = 0.001f;

// Unknown for a value outside the enumeration, which `CreateShadowMap` refuses.
EFormat FormatOf(ShadowType type) {
    switch (type) {
    case ShadowType::Depth: return EFormat::R32Float;
    case ShadowType::TwoMoments: return EFormat::R32G32Float;
    case ShadowType::FourChannels: return EFormat::R32G32B32A32Float;
    }
    return EFormat::Unknown;
}

/// Where the light shines from.
vec3f PositionOf(const LightInstance& light) {
    return TransformPoint(light.Description().mPosition.Get(), light.LightWorldTransform());
}

/// How much of a box a point light reaches.
struct LightReach {
    // Measures the box along each face's direction. With the light at the origin, a range of 10
    // and a box from 2 to 5 in x, face 0 gets sides 2 and 5 and is seen; face 1 gets -5 and -2 and
    // is not. If the box is thinner in y and z, the extent is 5. Were the box from 20 to 30, face
    // 0 would begin beyond the range and go unseen. The test looks at one axis only, so it may
    // admit a face whose view misses the box, which costs just a needless draw.
    LightReach(const vec3f& position, float range, const SBox3& box) {
        const vec3f low = vec3f(box.mMin) - position;
        const vec3f high = vec3f(box.mMax) - position;
        for (int face = 0; face < kFaces; ++face) {
            const int axis = face / 2;
            const float nearSide = face % 2 == 0 ? low[axis] : -high[axis];
            const float farSide = face % 2 == 0 ? high[axis] : -low[axis];
            mSeesFace[face] = farSide > 0 && range > nearSide;
            mExtent = std::max(mExtent, farSide);
        }
        // A range of zero or less carries through to here, and the faces are then only cleared.
        mExtent = std::min(mExtent, range);
    }

    /// Shaders divide by its length, so a light that reaches nothing has one too.
    vec2f DepthRange() const {
        // The far end is longer than the camera's far plane, because the map holds distances from
        // the light and not depths along the face: an extent of 100 gives 0.1 to 173.205, the
        // latter being the way to a corner of the cube.
        return mExtent > 0 ? vec2f(mExtent / kFarOverNear, mExtent * kCubeCorner) : vec2f(0, 1);
    }

    std::array<bool, kFaces> mSeesFace{};
    float mExtent = 0;
};

AutoPtr<EffectInstance> DistanceEffect(AVirtualDevice& device, const vec2f& range) {
    const auto effect = NewEffectInstance<DepthMapEffectInstance>(&device, StockEffectNames::DepthMap());
    if (!effect) return nullptr;

    effect->SlopeBiasFlag(true);
    effect->ConstantBias(kConstantBias);
    effect->OmnidirectionalFlag(true);
    effect->Range(range);
    return effect;
}

bool DrawFaces(AVirtualDevice& device, ASimpleTexture& map, IWorld& world, const LightInstance& light,
               const LightReach& reach) {
    const EFormat depthFormat = device.Caps().GetCompatibleFormat(EFormat::D24S8, ERasterUsage::DepthTarget);
    // One square depth target serves all faces in turn, which works because each face clears it
    // before drawing.
    const BorrowedTarget depth(device, {map.Width(), map.Width(), depthFormat});
    const AutoPtr<EffectInstance> effect = DistanceEffect(device, reach.DepthRange());
    if (!depth || !effect) return false;

    const auto context = Make<ADrawContext>(&device);
    // The pipeline draws through a context of its own, so the override does not reach a context of
    // the caller.
    context->OverrideEffect(effect.Get());
    APipeline pipeline(
        CreateAgents({"DrawFilterAgent"_id, "ShadowCastingFilterAgent"_id, "RealizeBoxAgent"_id, "FrustumAgent"_id,
                      "LODAgent"_id, "ImposterAgent"_id, "SwapAgent"_id, "TextureAgent"_id, "DrawAgent"_id}));

    // Declared before the frame begins, so that targets and states are put back only after it has
    // ended, on the early returns as well.
    const ScopedTargets restoreTargets(device);
    const ScopedStates restoreStates(device);
    // Both sides of every caster go into the map: a light inside a closed caster sees only its inner sides, and the
    // nearest side is the one that the depth test keeps wherever the light stands.
    const bool upright = device.Caps().upright;
    device.SetRasterizerState(device.States().Acquire<ARasterizerState>("FillNoCull"_id));
    device.SetDepthStencilState(nullptr);
    device.SetBlendState(nullptr);

    device.BeginFrame();
    const ScopeGuard endFrame([&device] { device.EndFrame(); });
    for (int face = 0; face < kFaces; ++face) {
        const AutoPtr<ATarget> surface = map.Surface(face);
        if (!surface) return false;

        const ScopedDraw drawing(device);
        device.SetTarget(surface.Get(), depth.Get());
        // Comes before the test for skipping: an unseen face must still be reset to the farthest
        // value, or casters from an earlier update would go on throwing shadows.
        device.Clear(EClearFlags::All, {1, 1, 1, 1});
        if (!reach.mSeesFace[face] || reach.mExtent <= 0) continue;

        const AutoPtr<IRenderCamera> camera = GetPointLightCamera(face, light, reach.mExtent, upright);
        if (!camera) return false;
        camera->Activate(*context);
        pipeline.Run(*context, TraversalState::NewTraversalState(), &world);
    }
    return true;
}

bool IsOmniShadower(const AShadower* shadower) {
    const AFragment* fragment = shadower ? shadower->Fragment() : nullptr;
    if (!fragment) return false;
    // The fragment's own name counts first, and its internal name only stands in when the own one
    // is empty.
    return (TextOf(fragment->Name()).empty() ? fragment->InternalName() : fragment->Name()) == "shadowerOmni"_id;
}

/// The light's own, if it is one. Null unless its fragment has the inputs that describe a cube map.
AutoPtr<AShadower> OmniShadowerFor(AVirtualDevice& device, const LightInstance& light) {
    const bool isNew = !IsOmniShadower(light.Shadower());
    AutoPtr<AShadower> shadower = light.Shadower();
    if (isNew) shadower = Make<ShadowMapShadower>(ObjModel::Factory().Create<AFragment>("shadowerOmni"_id).Get());

    const AParameterSet* inputs = shadower->Parameters();
    // `UpdateShadowMap` writes the last three of these inputs without a check, and relies on this
    // loop for it.
    for (const UString* name : {"shadowSamp"_id, "shadowMapSize"_id, "lightPosition"_id, "range"_id})
        if (!inputs || !(*inputs)[name]) return nullptr;

    // Only a new shadower gets the sampler; one that the light already had keeps its own.
    if (isNew) (*inputs)["shadowSamp"_id]->AsObject(AcquireSamplerState(device, "PointClamp"_id));
    return shadower;
}

} // namespace

AutoPtr<IBaseRaster> ShadowHelper::CreateShadowMap(AVirtualDevice& device, ShadowType type, ELightType lightType,
                                                   unsigned size) {
    // A point light gets a cube, and only for the plain depth type; a point light with two moments
    // gets null. Spot and directional lights get a flat target for any known type.
    const bool isCube = lightType == ELightType::Point && type == ShadowType::Depth;
    const bool isFlat = lightType == ELightType::Spot || lightType == ELightType::Directional;
    if (size < kSmallestMap || FormatOf(type) == EFormat::Unknown || !(isCube || isFlat)) return nullptr;

    const EFormat format = device.Caps().GetCompatibleFormat(FormatOf(type), ERasterUsage::ColorTarget);
    const int side = static_cast<int>(size);

    AutoPtr<IBaseRaster> map;
    if (isCube) {
        AutoPtr<ASimpleTexture> cube;
        device.Textures().Acquire({.width = side, .height = side, .format = format, .type = EBitmapType::Cube}, nullptr,
                                  EResizeMethod::None, cube);
        map = cube;
    } else {
        map = device.Targets().AcquireTarget(side, side, format);
    }

    // Warns only when the device yields nothing. Arguments that do not go together were answered
    // with null, silently, above.
    if (!map) Sys::Warning(L"CreateShadowMap(): Unable to create shadow map.");
    return map;
}

bool ShadowHelper::UpdateShadowMap(AVirtualDevice& device, IBaseRaster& shadowMap, IWorld& world, LightInstance& given,
                                   IRenderCamera&, const SBox3& box, const SBox3&, ShadowType type, ShadowFit) {
    // A scheme shines and shadows the light that stands in for a photometric one.
    LightInstance& light = DrawnLight(given);
    auto* cube = InterfaceCast<ASimpleTexture>(&shadowMap);
    if (light.Description().mType != ELightType::Point || type != ShadowType::Depth) return false;
    if (!cube || cube->BitmapType() != EBitmapType::Cube) return false;

    // A light that stands nowhere has no faces to draw from.
    const vec3f position = PositionOf(light);
    if (!IsFinite(position)) return false;
    const float range = light.Description().mRange.Get();
    light.EditDescription().mRange.mValue = range;

    const LightReach reach(position, range, box);
    const AutoPtr<AShadower> shadower = OmniShadowerFor(device, light);
    // The shadower is settled before drawing, so one that lacks an input costs no rendering.
    if (!shadower || !DrawFaces(device, *cube, world, light, reach)) return false;

    // The light is stamped only when its shadower changes, while the shadower is stamped on every
    // update because its inputs are rewritten each time.
    if (shadower.Get() != light.Shadower()) {
        light.Shadower(shadower.Get());
        light.FrameStamp(device.FrameCounter());
    }

    const AParameterSet& inputs = *shadower->Parameters();
    inputs["shadowMapSize"_id]->AsInt(cube->Width());
    inputs["lightPosition"_id]->AsFloat3(position);
    inputs["range"_id]->AsFloat2(reach.DepthRange());
    shadower->FrameStamp(device.FrameCounter());

    if (const AutoPtr<AParameter>& parameter = light.Description().mShadowMapParameter)
        parameter->AsObject(Make<TextureInstance>(cube));
    return true;
}

// Each camera starts as a copy of the light and is fitted to one slice of the viewer's range.
// `splits` must have room for one value more than there are cameras: three cameras fill four, and
// the second camera takes the slice from splits[1] to splits[2].
bool ShadowHelper::FitLight(const IRenderCamera& light, const IRenderCamera& view, const SBox3& first,
                            const SBox3& second, CameraList& cameras, float* splits, const vec2f& range) {
    const auto isNull = [](const AutoPtr<IRenderCamera>& camera) { return !camera; };
    // The negated comparison also refuses a range with a value that is not a number.
    if (first.IsEmpty() || second.IsEmpty() || !(range.y >= range.x)) return false;
    if (cameras.empty() || std::ranges::any_of(cameras, isNull) || !splits) return false;

    const auto viewer = Make<ARenderCamera>();
    viewer->Copy(view);
    // Equal ends, such as 0 and 0, mean that no range is given; it is then taken from the second
    // box as the viewer sees it.
    if (range.x == range.y)
        ViewHelper::FitNearFarToBox(*viewer, second.Transformed<float>(*viewer->ViewMatrix()), false);
    else
        ViewHelper::SetRange(*viewer, range);
    viewer->SplitDepthRange({splits, cameras.size() + 1});

    SBox3 both = first;
    both.IncludeBox(second);
    for (std::size_t slice = 0; slice < cameras.size(); ++slice) {
        IRenderCamera& camera = *cameras[slice];
        camera.Copy(light);
        ViewHelper::FitToBox(camera, viewer->SliceBox(*camera.ViewMatrix(), splits[slice], splits[slice + 1]), false);
        // Must follow the fit to the slice. Depth is taken from both boxes, so that a caster
        // outside the slice, but between it and the light, is not cut off.
        ViewHelper::FitNearFarToBox(camera, both.Transformed<float>(*camera.ViewMatrix()), false);
    }
    return true;
}

bool ShadowHelper::FitLight(IRenderCamera& light, const IRenderCamera& view, const SBox3& first, const SBox3& second,
                            const vec2f& range) {
    // Fits a separate camera, so the light stays as it was when the fit fails.
    CameraList fitted{Make<ARenderCamera>()};
    float splits[2];
    if (!FitLight(light, view, first, second, fitted, splits, range)) return false;

    light.Copy(*fitted.front());
    return true;
}

AutoPtr<IRenderCamera> GetPointLightCamera(int face, const LightInstance& light, float range, bool upright) {
    if (face < 0 || face >= kFaces) return nullptr;

    mat4f view;
    mat4f projection;
    ADevMatrix::ComputeViewMatrix(view, PositionOf(light), kFaceDirections[face], kFaceUps[face]);
    // A right angle at aspect 1 makes the six views meet edge to edge. A range of 50 puts the near
    // plane at 0.05.
    if (!ADevMatrix::ComputeFOVProjection(projection, kPi<float> / 2, 1.0f, range / kFarOverNear, range, true))
        return nullptr;
    // The scaling mirrors the picture top to bottom after projection, which also turns the winding
    // of triangles round; `DrawFaces` can ignore that because it culls nothing.
    return Make<ARenderCamera>(view, upright ? projection : projection * mat4f::Scaling({1, -1, 1}));
}

} // namespace QEL::Utilities
