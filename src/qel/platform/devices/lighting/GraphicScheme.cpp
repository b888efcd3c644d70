/*
 * Keeps two lists in step: mInstances owns references to everything listed, and mLights holds
 * plain pointers for those that are lights. Each change to the lists also advances the lighting
 * revision.
 */
#include <qel/platform/devices/lighting/GraphicScheme.h>

#include <qel/platform/devices/lighting/PhotometricLight.h>

#include <algorithm>

namespace QEL::Devices {
// A new scheme counts as an edit, since it may take the address of one that draws remember.
GraphicScheme::GraphicScheme() {
    LightingRevision::Advance();
}

// The copied light pointers stay valid because the copied instance list holds its own references.
GraphicScheme::GraphicScheme(const GraphicScheme& other)
    : Prototype(other),
      mInstances(other.mInstances),
      mLights(other.mLights),
      mLightCulling(other.mLightCulling),
      mOITMode(other.mOITMode) {
    LightingRevision::Advance();
}

GraphicScheme::~GraphicScheme() = default;

bool GraphicScheme::AddInstance(AFragmentInstance* instance) {
    if (!instance || std::find(mInstances.begin(), mInstances.end(), instance) != mInstances.end()) return false;

    mInstances.emplace_back(instance);
    if (auto* light = InterfaceCast<LightInstance>(instance)) mLights.push_back(&DrawnLight(*light));
    LightingRevision::Advance();
    return true;
}

bool GraphicScheme::RemoveInstance(AFragmentInstance* instance) {
    const auto listed = std::find(mInstances.begin(), mInstances.end(), instance);
    if (listed == mInstances.end()) return false;

    // The light goes first, while the list still holds its reference: erasing the instance may
    // release the last one, and the cast and DrawnLight need the object alive.
    if (auto* light = InterfaceCast<LightInstance>(instance))
        mLights.erase(std::ranges::find(mLights, &DrawnLight(*light)));
    mInstances.erase(listed);
    LightingRevision::Advance();
    return true;
}

void GraphicScheme::RemoveAllInstances() {
    mLights.clear();
    mInstances.clear();
    LightingRevision::Advance();
}

} // namespace QEL::Devices
