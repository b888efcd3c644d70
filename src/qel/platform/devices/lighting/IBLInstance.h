#pragma once

#include <qel/platform/devices/lighting/AFragmentInstance.h>

namespace QEL::Devices {

class TextureInstance;

/// Light from all around, given as a cube map. It shines once it has the maps that are convolved from that cube; the
/// first such instance of a scheme that is switched on lights every effect that includes qel/Lighting.fxh.
/// `LightWorldTransform` turns it.
class IBLInstance : public Identified<IBLInstance, EnvironmentInstance, "IBLInstance"> {
public:
    explicit IBLInstance(TextureInstance* cube = nullptr);
    ~IBLInstance() override;

    /// The instance's own fragment, whose input "cube" holds the surroundings.
    AFragment* Environment() const { return Fragment(); }

    /// An "environmentReflectionsLatLong", or null. The slices of its volume "latLong" are for Phong exponents from
    /// "shininessRange".x to .y in equal ratios; "glossSampler" samples it, and "gain" scales it.
    AFragment* Reflections() const { return mReflections.Get(); }
    void Reflections(AFragment* fragment);

    /// An "environmentAmbientLatLong", or null: "latLong" holds the diffuse light by normal, and "gain" scales it.
    AFragment* Ambient() const { return mAmbient.Get(); }
    void Ambient(AFragment* fragment);

private:
    AutoPtr<AFragment> mReflections;
    AutoPtr<AFragment> mAmbient;
};

/// Puts the two fragments above into the class factory until Sys::Shutdown. Sys::Initialize calls it.
void RegisterEnvironmentFragments();

} // namespace QEL::Devices
