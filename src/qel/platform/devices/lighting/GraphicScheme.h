#pragma once

#include <qel/platform/devices/lighting/AFragmentInstance.h>

#include <span>
#include <vector>

namespace QEL::Devices {

class LightInstance;

/// The pass of order-independent transparency that is being drawn.
enum class EOITMode : int32_t { Off = 0, FirstPass = 1, SecondPass = 2, DepthPeeling = 3 };

/// The lights and environments that a scene, or one node, is lit by, in order. A scheme that lists no light at all
/// lights from the eye, so that a scene shows before it is lit. Any number of threads may draw with a scheme while
/// none edits it.
class GraphicScheme : public Prototype<GraphicScheme, ARefCounted, "GraphicScheme"> {
public:
    GraphicScheme();
    /// Shares the instances.
    GraphicScheme(const GraphicScheme& other);
    ~GraphicScheme() override;

    std::span<const AutoPtr<AFragmentInstance>> Instances() const { return mInstances; }
    /// The instances that are lights, switched on or not.
    std::span<LightInstance* const> Lights() const { return mLights; }

    /// False for null and for an instance that is listed already.
    bool AddInstance(AFragmentInstance* instance);
    bool RemoveInstance(AFragmentInstance* instance);
    void RemoveAllInstances();

    /// Whether lights that cannot reach the view may be switched off for a frame. At first they may.
    bool LightCullingEnabled() const { return mLightCulling; }
    void LightCullingEnabled(bool enabled) { mLightCulling = enabled; }

    /// Under DepthPeeling every effect keeps only what lies behind the context's depth-peeling texture.
    EOITMode OITMode() const { return mOITMode; }
    void OITMode(EOITMode mode) { mOITMode = mode; }

private:
    std::vector<AutoPtr<AFragmentInstance>> mInstances;
    std::vector<LightInstance*> mLights;
    bool mLightCulling = true;
    EOITMode mOITMode = EOITMode::Off;
};

} // namespace QEL::Devices
