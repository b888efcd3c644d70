#include <qel/pipeline/AAgent.h>

#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/strings/Format.h>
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

AParameter* ReportMissingSetting(const AAgent& agent, const UString* name) {
    Sys::Error(L"An agent lacks a parameter that its settings go into.",
               Format(L"%s: \"%s\"", agent.ClassName(), name));
    return nullptr;
}

AParameter* SettingParameter(const AAgent& agent, const UString* name) {
    AParameter* parameter = agent.Parameters()[name];
    return parameter ? parameter : ReportMissingSetting(agent, name);
}

} // namespace QEL::Graphics
