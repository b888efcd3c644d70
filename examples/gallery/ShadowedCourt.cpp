// A tree of stages: a shadow map, opaque and transparent passes, all drawn sixteen times for anti-aliasing.

#include "Gallery.h"
#include "Host.h"

#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/stages/renderers/MultiPassRenderers.h>
#include <qel/stages/renderers/StageRenderer.h>
#include <qel/stages/scene/ShadowStages.h>
#include <qel/toolkit/worlds/BSPWorld.h>

namespace {

using namespace Gallery;

constexpr int kPasses = 16;
constexpr int kShadowMapSide = 2048;
constexpr int kPillars = 7;
constexpr int kSlats = 19;
// The sun looks at the origin from about 21.9 units away. The light's direction and the shadow
// map's view both derive from this point, so moving it keeps them in step.
constexpr vec3f kSunPosition{-12, 16, -9};

AutoPtr<IWorld> MakeCourt(const Host& host) {
    constexpr vec4f kStone{0.96f, 0.92f, 0.84f, 1};
    constexpr vec4f kWood{0.62f, 0.38f, 0.22f, 1};

    const auto world = Make<BSPWorld>();
    const auto add = [&](const AutoPtr<GeometryNode>& node) { world->Add(node.Get()); };

    add(host.Block({0, -0.6f, 0}, {17, 0.6f, 12}, kStone));
    for (const float z : {1.0f, 4.6f}) {
        add(host.Block({0, 3.6f, z}, {14, 0.35f, 0.45f}, kWood));
        // Halving 7 as an integer gives 3, so the pillars run from -6.3 to 6.3, symmetric about
        // the middle. That holds only for an odd count. The slats below work alike, with 19 giving
        // -6.48 to 6.48, and both fit under beams that reach 7 to each side.
        for (int pillar = 0; pillar < kPillars; ++pillar)
            add(host.Block({(pillar - kPillars / 2) * 2.1f, 0, z}, {0.4f, 3.6f, 0.4f}, kStone));
    }
    // The slats start at 3.95, where the beams end: 3.6 for the pillars and 0.35 for the beam.
    for (int slat = 0; slat < kSlats; ++slat)
        add(host.Block({(slat - kSlats / 2) * 0.72f, 3.95f, 2.8f}, {0.16f, 0.2f, 5}, kWood));

    add(host.Shape(Ring(0, 1), mat4f::Translation({-4.6f, 1, -2.4f}), {0.85f, 0.15f, 0.12f, 1}, 0.7f));
    add(host.Shape(Ring(1.1f, 0.35f), mat4f::Rotation(0, 1.3f) * mat4f::Translation({-0.6f, 1.4f, -2}),
                   {0.15f, 0.45f, 0.85f, 1}, 0.7f));
    // The ball's lowest point is at 0.02 and the base of the glass block at 0.01, above the floor
    // at 0. These small gaps keep the surfaces from sharing a plane or touching.
    add(host.Shape(Ring(0, 0.6f), mat4f::Translation({4, 0.62f, -2.8f}), {1, 0.75f, 0.15f, 1}, 0.7f));
    add(host.Block({4, 0.01f, -2.8f}, {2, 2, 2}, {0.4f, 0.85f, 0.75f, 0.3f}));
    return world;
}

/// The stage draws the map into a texture instance, which the sun's shadower holds too. False where the sun's view
/// cannot be built.
bool AddShadowedSun(IStage& stage) {
    const mat4f view = LookAt(kSunPosition, {});
    mat4f projection;
    // The box is 22 units wide, which holds the floor, whose corners are about 10.4 from the
    // middle. Its depth from 5 to 40 has the origin near the center. A larger court needs a larger
    // box, or its edges fall outside the shadow map.
    if (!ADevMatrix::ComputeOrthoProjection(projection, 22.0f, 22.0f, 5.0f, 40.0f, true)) return false;

    const auto map = Make<TextureInstance>();
    const auto shadower = Make<ShadowMapShadower>();
    shadower->ShadowMap(map.Get());
    // This must be the same transform as that of the light's camera below. Otherwise depths would
    // be looked up at other places than they were drawn.
    shadower->ShadowMapTransform(view * projection);

    // A light's direction runs from the sun to the scene, hence the negated position.
    const auto lighting = Daylight(-kSunPosition);
    lighting->Lights().front()->Shadower(shadower.Get());

    stage.SetArgument("Lighting"_id, lighting);
    stage.SetArgument("Light View"_id, Make<ARenderCamera>(view, projection));
    stage.SetArgument("Shadow Map Texture"_id, map);
    stage.SetArgument("Shadow Map Effect Instance"_id,
                      NewEffectInstance(stage.VirtualDevice(), StockEffectNames::DepthMap()));
    // With 2048 texels over 22 units, a texel covers about 0.011 units, and a slat 0.16 wide gets
    // roughly 15 of them.
    stage.Arguments()["Shadow Map Resolution"_id]->AsInt(kShadowMapSide);

    // This effect biases the depths itself.
    stage.SetArgument("Shadow Map Second Depth"_id, false);
    return true;
}

bool Draw(const std::string& stem) {
    const Host host(1);
    if (!host) return false;
    AVirtualDevice& device = host.Device();

    const auto stage = Make<Draw3dShadowsStage>(&device);
    // Initialization comes before any argument is set, here and in AddShadowedSun.
    if (!stage->Initialize(true)) return false;
    stage->SetArgument("DepthStencil"_id, host.DepthStencil());
    stage->Arguments()["Transparency Method"_id]->AsInt(1);
    if (!AddShadowedSun(*stage)) return false;

    // Half floats keep the small fractions that blending sixteen passes needs and that 8-bit
    // channels would round away. The size must match the target that receives the result.
    const auto accumulator =
        Make<GeneralAccumulator>(device, host.Target()->Width(), host.Target()->Height(), EFormat::R16G16B16A16Float);
    // The renderers are nested: the outer one repeats the frame for each pass, and the inner one
    // runs the stage, shadow map included.
    const auto renderer =
        Make<MPAARenderer>(device, Make<MPAAIterator>(device, accumulator), Make<StageRenderer>(&device, stage));
    renderer->SetJitterMode(EJitterMode::Grid, kPasses);

    const auto camera = host.Camera({-3, 10, -19}, {0, 0.4f, -0.5f});
    if (!camera) return false;
    // The court is a temporary, but it lives until this whole expression ends, so the pointer
    // stays valid for all passes. Nothing is saved when rendering fails.
    return renderer->RenderPasses(camera.Get(), MakeCourt(host).Get(), host.Target()) && host.Save(stem);
}

const Scene kScene("shadowed-court", Draw);

} // namespace
