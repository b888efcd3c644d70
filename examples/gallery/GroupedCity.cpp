// A world drawn by a 3D stage: one block of buildings shared by thousands of groups, most of them culled, with
// glass towers that are set aside, sorted and blended.

#include "Gallery.h"
#include "Host.h"

#include <qel/stages/scene/Draw3dStage.h>
#include <qel/toolkit/nodes/GroupNode.h>
#include <qel/toolkit/worlds/BSPWorld.h>

namespace {

using namespace Gallery;

// Counted to each side of the middle: -30 to 30 makes 61 places each way, 3,721 groups in all.
constexpr int kBlocksEachWay = 30;
// The ground plate of a block is 10 wide, which leaves streets of 2.
constexpr float kBlockPitch = 12;

// Each group gets an inner world of its own before its children are added.
AutoPtr<GroupNode> Group(std::initializer_list<AutoPtr<ARenderNode>> children, const mat4f& placement = {}) {
    const auto group = Make<GroupNode>();
    group->World(Make<BSPWorld>().Get());
    group->WorldMatrix(Make<SharedMatrix>(placement).Get());
    for (const AutoPtr<ARenderNode>& child : children)
        group->AddChild(child.Get(), false);
    return group;
}

AutoPtr<IWorld> MakeCity(const Host& host) {
    // Built once. Every place on the grid holds this same node as its child, so six boxes stand
    // for 22,326. The last one is the glass, with an alpha of 0.45, around the solid core before
    // it.
    const auto block = Group({host.Block({0, -0.2f, 0}, {10, 0.2f, 10}, {0.62f, 0.64f, 0.6f, 1}),
                              host.Block({-2.5f, 0, -2.5f}, {3.5f, 2, 3.5f}, {0.85f, 0.45f, 0.3f, 1}),
                              host.Block({2.5f, 0, -2.5f}, {3, 4, 3}, {0.95f, 0.88f, 0.72f, 1}),
                              host.Block({-2.5f, 0, 2.5f}, {2.5f, 1, 3.5f}, {0.4f, 0.62f, 0.35f, 1}),
                              host.Block({2.5f, 0, 2.5f}, {1.2f, 7, 1.2f}, {0.9f, 0.9f, 0.9f, 1}),
                              host.Block({2.5f, 0, 2.5f}, {3.6f, 9, 3.6f}, {0.3f, 0.65f, 1, 0.45f})});

    const auto city = Make<BSPWorld>();
    for (int x = -kBlocksEachWay; x <= kBlocksEachWay; ++x) {
        for (int z = -kBlocksEachWay; z <= kBlocksEachWay; ++z) {
            // Stays between 0.5 and 1.5, so the glass, 9 high, ends up between 4.5 and 13.5.
            const float height = 1 + 0.5f * std::sin(1.7f * x + 2.9f * z * z);
            // Stretch, turn, then move to the place. The turns are whole quarters, which keep the
            // square plates in line with the streets: x = 2, z = 1 gives 5 quarters, the same as
            // one.
            const mat4f placement = mat4f::Scaling({1, height, 1}) * mat4f::Rotation(1, kPi<float> / 2 * (x * x + z)) *
                                    mat4f::Translation(vec3f(x, 0, z) * kBlockPitch);
            city->Add(Group({block}, placement).Get());
        }
    }
    return city;
}

bool Draw(const std::string& stem) {
    const Host host;
    if (!host) return false;

    const auto stage = Make<Draw3dStage>(&host.Device());
    if (!stage->Initialize(true)) return false;
    stage->MultiThreaded(true);
    stage->SetArgument("Lighting"_id, Daylight({0.25f, -1, 0.7f}));
    stage->Arguments()["BackgroundColor"_id]->AsFloat4({0.16f, 0.19f, 0.25f, 1});

    const auto camera = host.Camera({6, 26, -30}, {56, -10, 70}, 0.75f, 5, 800);
    if (!camera) return false;
    // The city is built only after the stage and the camera are ready.
    return host.Render(stage, camera, MakeCity(host)) && host.Save(stem);
}

const Scene kScene("grouped-city", Draw);

} // namespace
