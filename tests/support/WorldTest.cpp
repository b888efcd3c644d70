/*
 * Sets up the context and camera that world tests share, runs agents over a world through a
 * pipeline, and builds worlds from lists of nodes. Drawing wraps such a walk in a device frame and
 * then reads the picture back. The camera is kept both as a member and as the context's active
 * one, because walks use the context while colour lookups project points through the member.
 */
#include <support/WorldTest.h>

#include <qel/pipeline/APipeline.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/toolkit/worlds/ARenderList.h>
#include <qel/toolkit/worlds/BSPWorld.h>

#include <thread>

namespace QEL::Testing {

using namespace Graphics;

namespace {

// A node that the world refuses fails the test, but the remaining nodes are still added.
AutoPtr<IWorld> Filled(AutoPtr<IWorld> world, const ListOfNodes& nodes) {
    for (const auto& node : nodes)
        EXPECT_TRUE(world->Add(node.Get()));
    return world;
}

} // namespace

WorldTest::WorldTest(int width, int height, const DeviceConfiguration& configuration)
    : DeviceTest(width, height, configuration), mContext(Make<ADrawContext>(&Device())) {
    // The extent equals the size in pixels, which gives one unit to the pixel. The context must
    // exist by now, as UseCamera activates the camera on it.
    UseCamera(OrthoCamera(static_cast<float>(width), static_cast<float>(height)));
}

void WorldTest::UseCamera(AutoPtr<IRenderCamera> camera) {
    mCamera = std::move(camera);
    mCamera->Activate(*mContext);
}

AutoPtr<EffectInstance> WorldTest::Solid(const vec4f& color) const {
    const auto effect = NewEffectInstance<SolidEffectInstance>(&Device(), StockEffectNames::Solid());
    effect->Color(color.XYZ());
    // The fourth component goes to the opacity alone: {0, 0, 1, 0.5} becomes blue at half opacity.
    effect->Opacity(color.w);
    return effect;
}

void HoldOnAnotherThread(ARenderNode& node) {
    bool held = false;
    // Joining at once makes `held` safe to read, and the mark outlasts the thread that set it.
    std::thread([&] { held = node.TryMarkBusy(); }).join();
    ASSERT_TRUE(held);
}

void WorldTest::Walk(const ListOfAgents& agents, IWorld& world, bool multiThreaded) {
    APipeline pipeline(agents);
    pipeline.MultiThreaded(multiThreaded);
    pipeline.Run(*mContext, TraversalState::NewTraversalState(), &world);
}

PixelImage WorldTest::Draw(IWorld& world, const ListOfAgents& agents, bool multiThreaded) {
    Device().BeginFrame();
    Clear();
    Walk(agents, world, multiThreaded);
    // The frame has to be ended before the picture is read.
    Device().EndFrame();
    return Picture();
}

vec4f WorldTest::ColorAt(const vec3f& point) const {
    const vec3f pixel = PixelOf(*mCamera, point, mContext->ViewportSize());
    // The casts drop the fraction, so a point at 31.7 reads pixel 31. The point must lie within
    // the view.
    return Pixel(static_cast<int>(pixel.x), static_cast<int>(pixel.y));
}

AutoPtr<IWorld> ListWorldOf(const ListOfNodes& nodes) {
    return Filled(Make<ARenderList>(), nodes);
}

AutoPtr<IWorld> BSPWorldOf(const ListOfNodes& nodes) {
    return Filled(Make<BSPWorld>(), nodes);
}

std::vector<AutoPtr<IWorld>> WorldsOfEveryKindOf(const ListOfNodes& nodes) {
    // All four worlds hold the same node objects, not copies, so a change to a node shows in each
    // of them.
    std::vector<AutoPtr<IWorld>> worlds = {BSPWorldOf(nodes)};
    for (const auto type : {ARenderList::AccelerationType::None, ARenderList::AccelerationType::BSP,
                            ARenderList::AccelerationType::Locales})
        worlds.push_back(Filled(Make<ARenderList>(nullptr, type), nodes));
    return worlds;
}

} // namespace QEL::Testing
