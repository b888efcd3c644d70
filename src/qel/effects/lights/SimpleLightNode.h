#pragma once

#include <qel/platform/devices/lighting/LightInstance.h>
#include <qel/toolkit/nodes/GeometryNode.h>

namespace QEL::Graphics {

/// Where a light's volume lies in the view. Below `Culled`, bit i tells that its box straddles view plane i.
enum class ECullState : std::int32_t { Inside = 0, StraddlesNearPlane = 1, StraddlesAllPlanes = 63, Culled = 256 };

/// Stands for a light in a world of its own, so that agents can cull it. Its geometry is the space that the light
/// reaches, in world coordinates.
class SimpleLightNode : public Identified<SimpleLightNode, GeometryNode, "QEL.Gfx.SimpleLightNode"> {
public:
    LightInstance* GetLightInstance() const { return mLight.Get(); }
    void SetLightInstance(LightInstance* light) { mLight = light; }

    /// As of the last frustum test.
    ECullState GetCullingState() const { return mCullingState; }
    void SetCullingState(ECullState state) { mCullingState = state; }

private:
    AutoPtr<LightInstance> mLight;
    ECullState mCullingState = ECullState::Inside;
};

} // namespace QEL::Graphics
