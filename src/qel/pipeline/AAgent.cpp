#include <qel/pipeline/AAgent.h>

#include <qel/platform/objects/system/ObjModel.h>

namespace QEL::Graphics {

AutoPtr<AAgent> CreateAgent(const UString* name) {
    return ObjModel::Factory().Create<AAgent>(name);
}

ListOfAgents CreateAgents(std::span<const UString* const> names) {
    ListOfAgents agents;
    for (const UString* name : names)
        if (AutoPtr<AAgent> agent = CreateAgent(name)) agents.push_back(std::move(agent));
    return agents;
}

} // namespace QEL::Graphics
