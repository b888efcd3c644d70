/*
 * Judges nodes for screens that override only `Judge`, and turns names into agents and parameters;
 * a name that finds nothing is reported by `CreateAgents` and `SettingParameter`, but not by
 * `CreateAgent`.
 */
#include <qel/pipeline/AAgent.h>

#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/strings/Format.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/toolkit/cells/BSPCell.h>
#include <qel/toolkit/nodes/ARenderNode.h>

namespace QEL::Graphics {

// The walk picks the judgement by whether the siblings tell the node's class, so an override must
// give the verdict that `Judge` would.
INodeScreen::EVerdict INodeScreen::JudgeMember(const TraversalState& parent, ARenderNode& member, SBox3& box) const {
    return Judge(parent, member, box);
}

INodeScreen::EVerdict INodeScreen::JudgeTreeCell(const TraversalState& parent, BSPCell& cell, SBox3& box) const {
    return Judge(parent, cell, box);
}

AutoPtr<AAgent> CreateAgent(const UString* name) {
    return ObjModel::Factory().Create<AAgent>(name);
}

ListOfAgents CreateAgents(std::span<const UString* const> names) {
    ListOfAgents agents;
    for (const UString* name : names) {
        // The test keeps null out of the list, whose entries the pipeline calls unchecked. Later
        // agents move up: with the second of three names unknown, the third's agent lands at index
        // 1.
        if (AutoPtr<AAgent> agent = CreateAgent(name))
            agents.push_back(std::move(agent));
        else
            Sys::Error(L"The class factory has no agent of that name.", Format(L"\"%s\"", name));
    }
    return agents;
}

AParameter* ReportMissingSetting(const AAgent& agent, const UString* name) {
    Sys::Error(L"An agent lacks a parameter that its settings go into.",
               Format(L"%s: \"%s\"", agent.ClassName(), name));
    // Typed as a parameter so that both `SettingParameter` overloads report and answer in one
    // expression.
    return nullptr;
}

AParameter* SettingParameter(const AAgent& agent, const UString* name) {
    AParameter* parameter = agent.Parameters()[name];
    return parameter ? parameter : ReportMissingSetting(agent, name);
}

} // namespace QEL::Graphics
