#pragma once

#include <qel/platform/devices/lighting/LightInstance.h>

namespace QEL::Devices {

/// A light that its host describes by measured data, which a subclass keeps. No effect evaluates such data: a scheme
/// draws, shadows and culls the ordinary light that the host gives to stand in for it.
class PhotometricLight : public Identified<PhotometricLight, ARefCounted, "PhotometricLight"> {
public:
    explicit PhotometricLight(LightInstance& fallBack) : mFallBack(&fallBack) {}

    /// The same light for every call, so that switching it off shows.
    AutoPtr<LightInstance> CreateFallBackLightInstance() const { return mFallBack; }

private:
    const AutoPtr<LightInstance> mFallBack;
};

/// A photometric light as an entry of a graphic scheme.
class PhotometricLightInstance
    : public Identified<PhotometricLightInstance, LightInstance, "PhotometricLightInstance"> {
public:
    explicit PhotometricLightInstance(PhotometricLight& light) : Identified(ELightType::Point, true), mLight(&light) {}

    PhotometricLight& Light() const { return *mLight; }

private:
    const AutoPtr<PhotometricLight> mLight;
};

/// The fall-back of a photometric light, which keeps it alive; any other light itself.
inline LightInstance& DrawnLight(LightInstance& light) {
    const auto* photometric = InterfaceCast<PhotometricLightInstance>(&light);
    return photometric ? *photometric->Light().CreateFallBackLightInstance() : light;
}

} // namespace QEL::Devices
