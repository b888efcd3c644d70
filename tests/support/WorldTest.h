#pragma once

#include <qel/agents/StandardAgents.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <support/Cameras.h>
#include <support/DeviceTest.h>
#include <support/Scenes.h>
#include <support/StartedToolkit.h>

#include <vector>

namespace QEL::Testing {

/// The base of a test that walks or draws worlds: the started library, a device, and a context on it whose camera
/// looks along +z at the origin and shows one unit to the pixel, +x to the right and +y up.
class WorldTest : private StartedToolkit, public DeviceTest {
public:
    explicit WorldTest(int width = 64, int height = 64, const Devices::DeviceConfiguration& configuration = {});

    Devices::ADrawContext& Context() const { return *mContext; }
    Devices::IRenderCamera& Camera() const { return *mCamera; }
    void UseCamera(AutoPtr<Devices::IRenderCamera> camera);

    /// Unlit. It is transparent when the colour's alpha is below 1.
    AutoPtr<Devices::EffectInstance> Solid(const vec4f& color) const;

    /// One pass of the agents over the world.
    void Walk(const Graphics::ListOfAgents& agents, IWorld& world, bool multiThreaded = false);
    /// A whole frame: clears, walks, and reads the picture back.
    Devices::PixelImage Draw(IWorld& world, const Graphics::ListOfAgents& agents = Graphics::StdDrawAgents(),
                             bool multiThreaded = false);

    /// The colour of the pixel in which the camera shows a point.
    vec4f ColorAt(const vec3f& point) const;

private:
    AutoPtr<Devices::ADrawContext> mContext;
    AutoPtr<Devices::IRenderCamera> mCamera;
};

/// Marks the node as the walk of a thread other than the caller's does while it visits it; `ClearBusy` frees it.
void HoldOnAnotherThread(Graphics::ARenderNode& node);

/// A world without cells, which yields the nodes in this order.
AutoPtr<IWorld> ListWorldOf(const Graphics::ListOfNodes& nodes = {});
AutoPtr<IWorld> BSPWorldOf(const Graphics::ListOfNodes& nodes = {});
/// The same nodes in a BSP world and in render lists of each kind of acceleration, in that order.
std::vector<AutoPtr<IWorld>> WorldsOfEveryKindOf(const Graphics::ListOfNodes& nodes);

} // namespace QEL::Testing
