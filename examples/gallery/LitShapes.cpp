// The device library alone: textured and glossy shapes, a sun and a spot light with shadow maps, a clipping plane.

#include "Gallery.h"
#include "Host.h"

#include <qel/platform/devices/cameras/ARenderCamera.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/BasicMaterialEffectInstance.h>
#include <qel/platform/devices/images/ImageHandler.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/lighting/LightInstance.h>
#include <qel/platform/devices/meshes/DrawManager.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/devices/textures/TextureCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/platform/objects/strings/KString.h>

namespace {

using namespace QEL;
using namespace QEL::Devices;
using Gallery::LookAt;
using Gallery::Ring;

using Items = std::vector<AutoPtr<RenderItem>>;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kSamples = 4;
constexpr int kShadowMapSize = 2048;

AutoPtr<TextureInstance> Checkerboard(AVirtualDevice& device, int squares) {
    constexpr int kSize = 256;
    std::vector<uint32_t> pixels;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            pixels.push_back((x < kSize / 2) == (y < kSize / 2) ? 0xFFF4F1EA : 0xFFA9B0BA);

    AutoPtr<ASimpleTexture> texture;
    device.Textures().Acquire({.width = kSize, .height = kSize, .mipLevels = kAllMipLevels}, pixels.data(),
                              EResizeMethod::None, texture);
    const auto instance = Make<TextureInstance>(texture);
    // The image is two squares wide, so half the wanted number is the number of repeats: 12
    // squares scale the coordinates by 6.
    instance->Transform(mat4f::Scaling(squares / 2.0f));
    instance->TransformFlag(true);
    return instance;
}

Items MakeShapes(AVirtualDevice& device) {
    Items items;
    // Returns the material so that a caller can still give it a texture; the item already refers
    // to the same object.
    const auto add = [&](const AutoPtr<SimpleMesh>& mesh, const mat4f& place, const vec3f& color, float gloss) {
        const auto material =
            NewEffectInstance<BasicMaterialEffectInstance>(&device, StockEffectNames::BasicMaterial());
        material->AmbientColor(color);
        material->DiffuseColor(color);
        material->SpecularColor({gloss, gloss, gloss});
        items.push_back(Make<RenderItem>(mesh.Get(), material.Get(), Make<SharedMatrix>(place).Get()));
        return material;
    };
    const auto at = [](float x, float y, float z) { return mat4f::Translation({x, y, z}); };

    SimpleMesh* box = DrawManager::GetBoxData(true);
    // The slab is 0.3 high and lowered by 0.3, so its top lies at y = 0, where the spheres rest:
    // their height equals their radius.
    add(box, mat4f::Scaling({12, 0.3f, 12}) * at(-6, -0.3f, -6), {1, 1, 1}, 0)->Texture(Checkerboard(device, 12).Get());
    add(box, mat4f::Scaling(1.8f) * mat4f::Rotation(1, 0.5f) * at(-4.2f, 0, 0.5f), {1, 0.62f, 0.2f}, 0)
        ->Texture(Checkerboard(device, 4).Get());
    add(Ring(1.3f, 0.45f), mat4f::Rotation(0, 1.2f) * at(0.3f, 1.7f, 1.5f), {0.15f, 0.45f, 0.85f}, 0.7f);
    add(Ring(0, 0.9f), at(-1, 0.9f, -2.2f), {0.85f, 0.15f, 0.12f}, 0.8f);

    add(Ring(0, 1.2f), at(3, 1.2f, -1.5f), {0.25f, 0.7f, 0.35f}, 0.4f);
    // Applies to the item added last, so it must directly follow the green sphere. In world space
    // the plane gives 0.3 - 1.2 - 0.525 + 1.6 = 0.175 at the sphere's centre, so the cut runs
    // close to its middle.
    items.back()->ClippingPlanes(new XPlaneSet<float>{{0.1f, -1, 0.35f, 1.6f}});
    return items;
}

bool Perspective(mat4f& projection, float fieldOfView, float aspect) {
    return ADevMatrix::ComputeFOVProjection(projection, fieldOfView, aspect, 4.0f, 40.0f, true);
}

// Serves both the shadow maps and the picture. The context decides what differs: an override
// effect for depth, or the lights for the shaded image.
void DrawItems(ADrawContext& context, const Items& items, const mat4f& view, const mat4f& projection, ATarget* target,
               const vec4f& background) {
    AVirtualDevice& device = *context.VirtualDevice();
    // Follows the target in size and sample count, since it is used for a single-sampled square
    // map as well as for the multisampled picture.
    const auto depth =
        device.Targets().AcquireTarget(target->Width(), target->Height(), EFormat::D24S8, target->MultiSampleType());
    // Comes before Clear, which works on the bound targets.
    device.SetTarget(target, depth.Get());
    device.Clear(EClearFlags::All, background);

    Make<ARenderCamera>(view, projection)->Activate(context);
    for (const AutoPtr<RenderItem>& item : items) {
        context.WorldMatrix(item->WorldMatrix());
        item->Draw(context, true);
    }
}

/// A light at `position` that shines at the origin, with a shadow map of the items; null where its view cannot be
/// built.
AutoPtr<LightInstance> ShadowedLight(AVirtualDevice& device, const Items& items, ELightType type, const vec3f& position,
                                     const vec3f& color) {
    const auto light = Make<LightInstance>(type);
    LightDescription& values = light->EditDescription();
    values.mPosition.mValue = position;
    // Points from the position to the origin. The sun has a position too, as the eye from which
    // its shadow map is drawn.
    values.mDirection.mValue = -position;
    values.mColor.mValue = values.mSpecularColor.mValue = color;
    values.mSpotlightCosCone.mValue = {0.95f, 0.88f};

    const mat4f view = LookAt(position, {});
    mat4f projection;
    // The sun's rays are parallel, so its view is a box. A width of 18 holds the floor at any
    // turn, as its diagonal is 12 * 1.41, about 17. The sun stands about 14.9 from the origin,
    // midway between the planes at 1 and 30. The spot's view opens by 0.55 to each side, wider
    // than acos(0.88), about 0.49, so the map covers its cone.
    const bool isBuilt = type == ELightType::Directional
                             ? ADevMatrix::ComputeOrthoProjection(projection, 18.0f, 18.0f, 1.0f, 30.0f, true)
                             : Perspective(projection, 1.1f, 1);
    if (!isBuilt) return nullptr;

    ADrawContext context(&device);
    const auto map = device.Targets().AcquireTarget(kShadowMapSize, kShadowMapSize, EFormat::R32Float);
    // Replaces the items' own materials by one that writes depth. The context is local to this
    // function, so the override doesn't reach the picture.
    context.OverrideEffect(NewEffectInstance(&device, StockEffectNames::DepthMap()).Get());
    // Clears to 1, the far end of the depth range, so texels that no item covers cast no shadow.
    DrawItems(context, items, view, projection, map.Get(), {1, 1, 1, 1});

    const auto shadower = Make<ShadowMapShadower>();
    shadower->ShadowMap(Make<TextureInstance>(map).Get());
    // Must be the very matrices the map was drawn with, or a point would be looked up at the wrong
    // texel.
    shadower->ShadowMapTransform(view * projection);
    light->Shadower(shadower.Get());
    return light;
}

bool Draw(const std::string& stem) {
    const AutoPtr<AVirtualDevice> device = AVirtualDevice::Create();
    if (!device) return false;
    const Items items = MakeShapes(*device);

    // The inside of the clipped sphere is to be seen.
    RenderStates states;
    states.rasterizer.cullMode = ECull::None;
    // Set before the lights are made, as making them already draws the items into the shadow maps.
    device->CurrentStates(states);

    const auto sky = Make<LightInstance>(ELightType::Ambient);
    sky->EditDescription().mAmbientColor = {0.2f, 0.22f, 0.28f};
    const auto scheme = Make<GraphicScheme>();
    scheme->AddInstance(sky.Get());
    // Each call fills a shadow map and leaves its own targets bound. The picture is therefore
    // drawn after both, and DrawItems binds the picture's target again.
    const auto sun = ShadowedLight(*device, items, ELightType::Directional, {-8, 11, -6}, {0.6f, 0.58f, 0.52f});
    const auto spot = ShadowedLight(*device, items, ELightType::Spot, {7, 8, -4}, {0.42f, 0.36f, 0.28f});
    mat4f projection;
    // Either light may be null, so this check has to stand before they are added to the scheme.
    // The factor 1.0f makes the division a float one: 1.78 rather than 1.
    if (!sun || !spot || !Perspective(projection, 0.6f, 1.0f * kWidth / kHeight)) return false;
    scheme->AddInstance(sun.Get());
    scheme->AddInstance(spot.Get());

    ADrawContext context(device.Get());
    context.GlobalGraphicScheme(scheme.Get());
    const auto target = device->Targets().AcquireTarget(kWidth, kHeight, EFormat::B8G8R8A8, kSamples);
    DrawItems(context, items, LookAt({2.5f, 6.5f, -12}, {0, 0.6f, -0.5f}), projection, target.Get(),
              {0.11f, 0.13f, 0.17f, 1});

    const AutoPtr<RasterImage> image = Sys::ImageHandler().ImageFromTarget(*target);
    // Without an image nothing is written, and the scene reports failure.
    return image && Sys::ImageHandler().SavePNG(image->Pixels(), FromUTF8(stem + ".png"));
}

const Gallery::Scene kScene("lit-shapes", Draw);

} // namespace
