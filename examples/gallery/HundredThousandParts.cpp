// 100,000 separate nodes in a LOD-consolidated world, which draws them as a few hundred meshes. Between two frames a
// ring of them is edited.

#include "Gallery.h"
#include "Host.h"

#include <qel/consolidation/lod/LODConsolidatedWorld.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/meshes/DrawManager.h>
#include <qel/stages/scene/Draw3dStage.h>
#include <qel/toolkit/changes/ItemChangePacket.h>
#include <qel/toolkit/changes/StandardObjectManager.h>

namespace {

using namespace Gallery;

constexpr int kColumns = 400;
constexpr int kRows = 250;
constexpr int kShades = 8;
constexpr float kTallest = 16;

/// From 0 to 1.
float Relief(const vec2f& at) {
    // Hills and ripples each stay within -1 and 1, so the sum lies between 0.5 - 0.49 = 0.01 and
    // 0.99. Draw relies on a result below 1 when it picks a shade.
    const float hills = std::sin(at.x * 0.035f + std::cos(at.y * 0.03f)) * std::cos(at.y * 0.045f);
    const float ripples = std::sin(at.x * 0.17f) * std::sin(at.y * 0.13f + at.x * 0.05f);
    return 0.5f + 0.42f * hills + 0.07f * ripples;
}

bool Draw(const std::string& stem) {
    const Host host;
    if (!host) return false;

    std::vector<AutoPtr<EffectInstance>> shades;
    for (int i = 0; i < kShades; ++i) {
        // Divides by one less than the count, so that the first shade has t = 0 and the last t =
        // 1.
        const float t = float(i) / (kShades - 1);
        shades.push_back(host.Material({0.15f + 0.8f * t * t, 0.4f + 0.5f * t, 0.75f - 1.2f * t * (1 - t), 1}));
    }
    const auto highlight = host.Material({1, 0.35f, 0.1f, 1});

    const auto world = Make<LODConsolidatedWorld>();
    // Collects changes to nodes of this world; they wait here until SyncChanges.
    StandardObjectManager edits(world);

    for (int i = 0; i < kColumns * kRows; ++i) {
        // Integer arithmetic turns the index into a column and a row around the origin: part 0
        // stands at (-200, -125), part 99,999 at (199, 124).
        const vec2f at(i % kColumns - kColumns / 2, i / kColumns - kRows / 2);
        const float relief = Relief(at);
        const mat4f placement = mat4f::Scaling({0.8f, relief * kTallest, 0.8f}) * mat4f::Translation({at.x, 0, at.y});

        const auto part = Make<GeometryNode>();
        part->RenderGeometry(DrawManager::GetBoxData(true));
        // Relief below 1 keeps the index within 0 to 7; 0.99 * 8 is cut to 7.
        part->EffectInst(shades[int(relief * kShades)].Get());
        part->WorldMatrix(Make<SharedMatrix>(placement).Get());
        world->Add(part.Get());

        // Picks the parts between 33 and 37 units from (0, -55). They enter the world in their
        // ordinary shade, and the packet holds the highlight for later. Its flag names the effect
        // as what changes, so geometry and placement stay as they are.
        if (std::abs(Length(at - vec2f(0, -55)) - 35) < 2) {
            const auto packet = Make<ItemChangePacket>(*part);
            packet->NewEffect(highlight.Get());
            packet->SetFlags(ChangeFlags::Effect);
            edits.ChangeNode(packet);
        }
    }

    const auto stage = Make<Draw3dStage>(&host.Device());
    if (!stage->Initialize(true)) return false;
    stage->MultiThreaded(true);
    stage->SetArgument("Lighting"_id, Daylight({0.5f, -1, 0.6f}));
    stage->Arguments()["BackgroundColor"_id]->AsFloat4({0.11f, 0.13f, 0.17f, 1});

    const auto camera = host.Camera({-60, 95, -215}, {0, -12, -35}, 0.7f, 20, 900);
    if (!camera) return false;
    // This frame is drawn before the edits are applied, so the world is first consolidated with
    // the ordinary shades. The second frame then has to show a change to existing meshes, and it
    // is the one that gets saved.
    if (!host.Render(stage, camera, world)) return false;

    edits.SyncChanges();
    return host.Render(stage, camera, world) && host.Save(stem);
}

const Scene kScene("hundred-thousand-parts", Draw);

} // namespace
