// The agents of the intersection edges differ from others in that a clone shares the parameters of its source.
#pragma once

#include <qel/pipeline/AAgent.h>

namespace QEL::Graphics::IntersectionEdges {

inline AParameter& DeclareAgentParameter(AParameterSet& set, const UString* name, EParameterType type) {
    AParameter& parameter = *set.Declare(name, type);
    parameter.AddKeyword("Stages"_id);
    return parameter;
}

/// For a copy constructor that has declared none.
inline void ShareParameters(const AAgent& source, const AAgent& clone) {
    for (const AutoPtr<AParameter>& parameter : source.Parameters())
        clone.Parameters().Add(parameter);
    for (const AutoPtr<AParameter>& parameter : source.Results())
        clone.Results().Add(parameter);
}

} // namespace QEL::Graphics::IntersectionEdges
