#include <qel/platform/devices/lighting/SceneLighting.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/targets/IBaseRaster.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/lighting/LightInstance.h>
#include <qel/platform/devices/parameters/AParameterSet.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/platform/objects/math/ALocale.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace QEL::Devices {
namespace {

/// Cosines below that of any angle: a point light is a spot light whose cone holds everything.
constexpr vec2f kNoCone{-2, -3};
/// Shaders interpolate between the two cosines, which therefore must differ.
constexpr float kSharpestConeEdge = 1e-6f;
constexpr vec3f kInverseSquare{0, 0, 1};

const ShadowMapShadower* ShadowerOf(const LightInstance& light) {
    return InterfaceCast<ShadowMapShadower>(light.Shadower());
}

const AParameter* InputOf(const ShadowMapShadower& shadower, const UString* name) {
    return shadower.Parameters() ? (*shadower.Parameters())[name] : nullptr;
}

bool IsOmnidirectional(const ShadowMapShadower& shadower) {
    return InputOf(shadower, "lightPosition"_id) && InputOf(shadower, "range"_id);
}

EShadowMap KindOf(const TextureInstance* map) {
    const IBaseRaster* raster = map ? map->TheTexture() : nullptr;
    if (!raster || !raster->Storage()) return EShadowMap::None;
    return raster->BitmapType() == EBitmapType::Cube ? EShadowMap::Cube : EShadowMap::Flat;
}

bool Shines(const LightInstance& light) {
    const ELightType type = light.Description().mType;
    return light.LightEnabled() &&
           (type == ELightType::Point || type == ELightType::Spot || type == ELightType::Directional);
}

/// Whether a light's packed vectors are fit to shade with. A value that is not finite makes every sum it enters NaN:
/// one such light would black out the whole picture, its ambient and all other lights included. The range alone may
/// be infinite, and a directional light's position is never read.
bool CanShade(std::span<const vec4f, SceneLighting::kVectorsPerLight> light) {
    // A finite number times 0 is 0, and any other NaN, which stays NaN in a sum: one comparison checks them all.
    const vec4f position = light[0].w != 0 ? light[0] : vec4f();
    const vec4f zero =
        position * 0.0f + vec4f(light[1].XYZ(), 0) * 0.0f + light[2] * 0.0f + light[3] * 0.0f + light[4] * 0.0f;
    return zero == vec4f() && !std::isnan(light[1].w);
}

} // namespace

LightingShape SceneLighting::Update(const ADrawContext& context) {
    const Stamp stamp{context.ActiveGraphicScheme(), LightingRevision::Current(), context.ViewStamp(),
                      Sys::FrameStamp()};
    if (stamp != mStamp) {
        Pack(*stamp.mScheme, context);
        mStamp = stamp;
        ++mRevision;
    }

    LightingShape shape{static_cast<uint8_t>(mVectors.size() / kVectorsPerLight), mPositional};
    shape.mDiffuseEnvironment = mEnvironment.Has(EnvironmentLighting::DiffuseMap);
    shape.mGlossyEnvironment = mEnvironment.Has(EnvironmentLighting::GlossyMap);
    if (context.ReceiveShadows())
        for (int i = 0; i < std::ssize(mShadowCasters); ++i)
            shape.mShadows[i] = KindOf(ShadowMap(i));
    return shape;
}

const TextureInstance* SceneLighting::ShadowMap(int light) const {
    if (light >= std::ssize(mShadowCasters)) return nullptr;

    const LightInstance& caster = *mShadowCasters[light];
    if (const TextureInstance* map = ShadowerOf(caster)->ShadowMap()) return map;
    const AutoPtr<AParameter>& parameter = caster.Description().mShadowMapParameter;
    return parameter ? parameter->AsObject<TextureInstance>() : nullptr;
}

void SceneLighting::Pack(const GraphicScheme& scheme, const ADrawContext& context) {
    mAmbient = {};
    mVectors.clear();
    mPositional = false;
    mShadowCasters.clear();
    mEnvironment = EnvironmentLighting::Of(scheme);
    if (scheme.Lights().empty() && !mEnvironment.Shines()) return AddHeadlight(context.ViewDirection());

    const vec3d origin = ALocaleStrategy::Offset(context.Locale(), nullptr);
    for (const LightInstance* light : scheme.Lights()) {
        const vec3f& ambient = light->Description().mAmbientColor;
        if (light->LightEnabled() && IsFinite(ambient)) mAmbient += ambient;
        if (!Shines(*light) || !ShadowerOf(*light) || mShadowCasters.size() == LightingShape::kMaxShadows) continue;
        // A shadow whose values are not finite would darken its light everywhere: the light shines unshadowed.
        if (const std::optional<mat4f> shadow = ShadowMatrixOf(*light, origin); shadow && AddLight(*light, origin)) {
            mShadowMatrices[mShadowCasters.size()] = *shadow;
            mShadowCasters.push_back(light);
        }
    }
    for (const LightInstance* light : scheme.Lights())
        if (Shines(*light) && std::ranges::find(mShadowCasters, light) == mShadowCasters.end())
            AddLight(*light, origin);
}

bool SceneLighting::AddLight(const LightInstance& light, const vec3d& origin) {
    if (mVectors.size() == kMaxLights * kVectorsPerLight) return false;

    const LightDescription& values = light.Description();
    const mat4f& transform = light.LightWorldTransform();
    const bool positional = values.mType != ELightType::Directional;
    const vec3f position(TransformPoint(vec3d(values.mPosition.Get()), transform) - origin);
    const vec3f towards = TransformVector(values.mDirection.Get(), transform);
    // Normalizing makes a direction that is not finite none at all, which a wide cone still takes for lit. A point
    // light's direction is never read.
    if (values.mType != ELightType::Point && !IsFinite(towards)) return false;
    const vec3f direction = Normalized(towards);
    const vec2f cone = values.mType == ELightType::Spot ? values.mSpotlightCosCone.Get() : kNoCone;

    const std::array<vec4f, kVectorsPerLight> packed{
        vec4f(position, positional ? 1.0f : 0.0f),
        vec4f(direction, values.mRange.Get()),
        vec4f(values.mColor.Get(), std::max(cone.x, cone.y + kSharpestConeEdge)),
        vec4f(values.mSpecularColor.Get(), cone.y),
        vec4f(light.IsPhysicalLight() ? kInverseSquare : values.mAttenuation.Get(), 0.0f),
    };
    if (!CanShade(packed)) return false;

    mPositional |= positional;
    mVectors.insert(mVectors.end(), packed.begin(), packed.end());
    return true;
}

void SceneLighting::AddHeadlight(const vec3f& direction) {
    constexpr vec4f kWhite{1, 1, 1, 0};
    mAmbient = kWhite.XYZ();
    mVectors.assign({vec4f(), vec4f(direction, 0), kWhite, kWhite, vec4f()});
}

std::optional<mat4f> SceneLighting::ShadowMatrixOf(const LightInstance& light, const vec3d& origin) {
    const ShadowMapShadower& shadower = *ShadowerOf(light);
    mat4f matrix;
    if (IsOmnidirectional(shadower)) {
        const vec3d position(InputOf(shadower, "lightPosition"_id)->AsFloat3());
        const vec4f range = InputOf(shadower, "range"_id)->AsFloat4();
        // The depth is measured from the range's near to its far: the two must differ.
        if (!(range.x != range.y)) return std::nullopt;
        matrix = {vec4f(vec3f(position - origin), 0), range, vec4f(), vec4f()};
    } else {
        matrix = mat4f(mat4d::Translation(origin) * mat4d(shadower.ShadowMapTransform()));
    }
    return IsFinite(matrix) ? std::optional(matrix) : std::nullopt;
}

} // namespace QEL::Devices
