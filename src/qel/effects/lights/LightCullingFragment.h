#pragma once

#include <qel/effects/lights/LightCullingCache.h>
#include <qel/platform/devices/fragments/AProcFragment.h>

namespace QEL::Objects {
class IWorld;
}

namespace QEL::Graphics {

class ARenderList;
class LightOcclusionPass;

/// "LightCullingFragment": switches the point and spot lights of a scheme off when they cannot reach what "camera" sees
/// of "world", and on when they can. A light with an ambient colour or an infinite range reaches everything, and is
/// left as it is. It changes the lights in place, and hands the scheme on as "culledGraphicScheme". Whenever it does
/// not cull, for a missing input too, and as it is destroyed, the lights that it switched off come back on, and the
/// others stay as they are.
///
/// - "cullingGraphicScheme": by default the context's global scheme.
/// - "lightVolumeInvalid": set it when lights have moved, come or gone, or changed their type, range or cone, and when
///   a light gains or loses an ambient colour; the other colours ask nothing. A light that the fragment no longer culls
///   is switched on as the volumes are rebuilt. The fragment clears it.
/// - "lightCullingEnable", "lightCullingThreshold": it culls only more lights than that.
/// - "lightOcclusionCullingEnable", "lightOcclusionCullingThreshold": when more lights than that are in view, it also
///   tests them against the scene's depth, at the size of "final".
/// - "enabledLightModulo": the last lights to be culled stay on so that a multiple of this shines, which keeps the
///   shader variants few. If too few were culled for that, none is switched off.
class LightCullingFragment : public Prototype<LightCullingFragment, AProcFragment, "QEL.Gfx.LightCullingFragment"> {
public:
    LightCullingFragment();
    /// Copies only the parameters.
    LightCullingFragment(const LightCullingFragment& source);
    /// Switches on the lights that it switched off.
    ~LightCullingFragment() override;

    bool Run(AnyPointer context) override;

    /// A closed mesh, in world coordinates, around what a point or spot light reaches; null for any other light, and
    /// for one with an ambient colour or an infinite range, which reaches every surface and so is never culled; null
    /// too where the volume would reach beyond what floats hold, as a wide cone of the largest range does.
    virtual AutoPtr<IRenderGeom> CreateLightVolume(ADrawContext& context, LightInstance& light);
    /// Refills the fragment's own world with a `SimpleLightNode` for each light that has a volume.
    AutoPtr<ARenderList> ConstructLightWorld(ADrawContext& context, const GraphicScheme& scheme);
    /// The effect of the volumes, made once.
    EffectInstance* OverrideEffectInstance(AVirtualDevice* device);

    /// Sets the nodes' culling states and decides on their lights. Adds to `visibleCount` those in view, unless they
    /// straddle all its planes. Stops with false at a node that stands for no light.
    bool LightFrustumCulling(ADrawContext& context, IWorld& lightWorld, IWorld& sceneWorld, int& visibleCount);
    /// Decides again on the lights in view. False, with no decision made, without a target in "final".
    bool LightOcclusionCulling(ADrawContext& context, IWorld& lightWorld, IWorld& sceneWorld);

private:
    void Cull(ADrawContext& context, GraphicScheme& scheme, IWorld& sceneWorld);
    void UpdateLightWorld(ADrawContext& context, GraphicScheme& scheme);
    void SwitchOffCulledLights();
    /// Switches on each light that this fragment switched off and will not decide on again, because it no longer culls,
    /// or because the rebuilt light world leaves it out, as one that gained an ambient colour.
    void SwitchBackOn(const ADrawContext& context, std::span<const AutoPtr<LightInstance>> stillDecided);

    int Setting(const UString* name) const { return FindInputFromName(name)->AsInt(); }

    AutoPtr<ARenderList> mLightWorld;
    /// The scheme for which the light world was built.
    AutoPtr<GraphicScheme> mScheme;
    AutoPtr<EffectInstance> mVolumeEffect;
    LightCullingCache mCache;
    /// The lights that this fragment has switched off, and not on again; twice a light that two nodes stand for.
    std::vector<AutoPtr<LightInstance>> mSwitchedOff;
    /// The lights of the light world that were on as this frame's culling began; borrowed from its nodes.
    std::vector<LightInstance*> mWereOn;
    std::unique_ptr<LightOcclusionPass> mOcclusionPass;
};

} // namespace QEL::Graphics
