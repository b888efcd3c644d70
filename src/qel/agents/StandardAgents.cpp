/*
 * Builds both lists by name from one shared run of seven agents, to which each caller appends its
 * own last names, so a change to that run alters both lists.
 */
#include <qel/agents/StandardAgents.h>

namespace QEL::Graphics {

namespace {

ListOfAgents RealizingAgentsThen(std::initializer_list<const UString*> last) {
    std::vector names{"DrawFilterAgent"_id, "RealizeBoxAgent"_id, "FrustumAgent"_id, "LODAgent"_id,
                      "ImposterAgent"_id,   "SwapAgent"_id,       "TextureAgent"_id};
    names.insert(names.end(), last);
    return CreateAgents(names);
}

} // namespace

ListOfAgents StdDrawAgents() {
    return RealizingAgentsThen({"DrawAgent"_id});
}

ListOfAgents StdOpaqueAgents() {
    return RealizingAgentsThen({"TransparencyAgent"_id, "DrawAgent"_id});
}

} // namespace QEL::Graphics
