#pragma once

// The globals and inputs that scripts of every language can count on.

#include <qel/platform/devices/fragments/AFragment.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Graphics {

struct StandardAgentList {
    const wchar_t* name;
    const wchar_t* agents;
};

inline constexpr StandardAgentList kStandardAgentLists[] = {
    {L"StdDrawAgents",
     L"DrawFilterAgent,RealizeBoxAgent,FrustumAgent,LODAgent,ImposterAgent,SwapAgent,TextureAgent,DrawAgent"},
    {L"StdOpaqueAgents", L"DrawFilterAgent,RealizeBoxAgent,FrustumAgent,LODAgent,ImposterAgent,SwapAgent,TextureAgent,"
                         L"TransparencyAgent,DrawAgent"},
    {L"StdShadowMapAgents", L"DrawFilterAgent,ShadowCastingFilterAgent,RealizeBoxAgent,FrustumAgent,LODAgent,"
                            L"ImposterAgent,SwapAgent,TextureAgent,DrawAgent"},
};

/// The owner tag of a parameter whose target a script acquired, and must give back.
inline const UString* ScriptOwnerTag() {
    return "ScriptOwner"_id;
}

/// The inputs "final", "finalDesc" and "viewport", and the output "output".
void AddTargetParameters(AFragment& fragment);

/// The inputs "world", "camera" and "drawAgents".
void AddSceneParameters(AFragment& fragment);

} // namespace QEL::Graphics
