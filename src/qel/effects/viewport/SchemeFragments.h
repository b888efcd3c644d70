#pragma once

// The fragments that turn frame pressure into choices of quality. One that lacks an input which it needs fails, and
// changes nothing.

#include <qel/effects/viewport/FramePressure.h>
#include <qel/platform/devices/lighting/ShadowMapShadower.h>

namespace QEL::Graphics {

/// "SceneEffectScheme": switches its graph's inputs "EnableSSAO", "EnableReflection" and "EnableNPR" off while effects
/// are skipped, and on otherwise, whatever the host has set. Outside a graph it does nothing.
class SceneEffectSchemeFragment
    : public Prototype<SceneEffectSchemeFragment, AProcFragment, "QEL.Gfx.SceneEffectSchemeFragment"> {
public:
    SceneEffectSchemeFragment();
    bool Run(AnyPointer) override;
};

/// "LightingScheme": makes one of "lowGraphicScheme", "mediumGraphicScheme" and "highGraphicScheme" the context's
/// global scheme; an empty one keeps the current. A still view gets high, and a progressive one medium. An interactive
/// one gets high at the desired frame rate, and low when it falls short by more than twice the tolerance.
class LightingSchemeFragment
    : public Prototype<LightingSchemeFragment, AProcFragment, "QEL.Gfx.LightingSchemeFragment"> {
public:
    LightingSchemeFragment();
    bool Run(AnyPointer context) override;
};

/// The shadowers of a scheme's lights, in their order, in a form that a parameter can hold. Entries may be null.
class ListOfShadower : public Identified<ListOfShadower, ARefCounted, "QEL.Gfx.ListOfShadower">,
                       public std::vector<AutoPtr<AShadower>> {};

/// "ShadowScheme": gives the lights of "activeGraphicScheme" the shadowers of "lowShadowerList", "mediumShadowerList"
/// or "highShadowerList". A still view gets high, and a progressive one medium, as does an interactive one within the
/// tolerance of the desired frame rate. Unless all three lists are given it only passes the scheme on.
class ShadowSchemeFragment : public Prototype<ShadowSchemeFragment, AProcFragment, "QEL.Gfx.ShadowSchemeFragment"> {
public:
    ShadowSchemeFragment();
    bool Run(AnyPointer) override;
};

/// "ShadowMapRendererFragment": for each shadower in "activeGraphicScheme", runs the graph that the host has attached
/// to it under `RendererID`. Inputs of that graph without a value take those of this fragment's graph.
class ShadowMapRendererFragment
    : public Prototype<ShadowMapRendererFragment, AProcFragment, "ShadowMapRendererFragment"> {
public:
    static const UString* RendererID() { return "shadowMapRenderer"_id; }

    ShadowMapRendererFragment();
    bool Run(AnyPointer context) override;
};

} // namespace QEL::Graphics
