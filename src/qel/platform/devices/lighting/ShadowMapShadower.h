#pragma once

#include <qel/platform/devices/lighting/AFragmentInstance.h>

namespace QEL::Devices {

class TextureInstance;

/// Tells where a light does not reach.
class AShadower : public Identified<AShadower, AFragmentInstance, "AShadower"> {
public:
    ~AShadower() override;

    /// The fragment that makes the shader which the shadow casters are drawn with. May be null.
    AFragment* CreateShadowShader() const { return mCreateShadowShader.Get(); }
    void CreateShadowShader(AFragment* fragment);

protected:
    AShadower();

private:
    AutoPtr<AFragment> mCreateShadowShader;
};

/// Shadows from a map that "Stock_DepthMap" drew from the light.
///
/// A flat map holds clip depths under `ShadowMapTransform`. A cube map holds distances, and needs the fragment
/// "shadowerOmni", whose inputs "lightPosition" and "range" tell how they were measured.
class ShadowMapShadower : public Identified<ShadowMapShadower, AShadower, "ShadowMapShadower"> {
public:
    explicit ShadowMapShadower(AFragment* fragment = nullptr);
    ~ShadowMapShadower() override;

    TextureInstance* ShadowMap() const { return mShadowMap.Get(); }
    void ShadowMap(TextureInstance* map);

    /// From world coordinates to the map's clip space: the view times the projection of the camera that drew it.
    const mat4f& ShadowMapTransform() const { return mTransform; }
    void ShadowMapTransform(const mat4f& transform) { Edit(mTransform, transform); }

private:
    AutoPtr<TextureInstance> mShadowMap;
    mat4f mTransform;
};

/// Puts "shadowerOmni" into the class factory until Sys::Shutdown. Sys::Initialize calls it.
void RegisterShadowerFragments();

} // namespace QEL::Devices
