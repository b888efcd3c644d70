#include <qel/startup/GFXToolkit.h>

#include <qel/pipeline/AAgent.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/startup/Prototypes.h>
#include <qel/toolkit/cache/AttributeCache.h>
#include <qel/toolkit/traversal/SelectionState.h>
#include <qel/toolkit/worlds/SingleNodeWorld.h>
#include <support/LiveObjects.h>
#include <support/Scenes.h>
#include <support/StartedToolkit.h>

#include <gmock/gmock.h>

namespace QEL::Graphics {
namespace {

using namespace Testing;

std::vector<const UString*> RegisteredNames() {
    return {RegisteredPrototypeNames().begin(), RegisteredPrototypeNames().end()};
}

/// Leaves matrices and client states in the pool of traversal states.
void WalkASmallScene() {
    const auto leaf = BoxNode({1, 0, 0});
    const auto group = GroupOf(Make<SingleNodeWorld>(), {leaf}, mat4f::Scaling(2));
    EXPECT_TRUE(StateAt(*Make<ADrawContext>(), {group, leaf})->Attach(SelectionState::InterfaceID()));
}

TEST(GFXToolkit, PrototypesExistFromTheFirstStartToTheLastStop) {
    EXPECT_FALSE(GFXToolkit::Shutdown());

    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(GFXToolkit::Initialize());
        const auto names = RegisteredNames();
        EXPECT_THAT(names, testing::IsSupersetOf({"TraversalStateList"_id, "QEL::Graphics::SelectionState"_id}));

        ASSERT_TRUE(GFXToolkit::Initialize());
        EXPECT_EQ(RegisteredNames(), names);
        EXPECT_TRUE(GFXToolkit::Reset());
        EXPECT_TRUE(GFXToolkit::Shutdown());

        for (const UString* name : names) {
            const auto prototype = ObjModel::Factory().Find(name);
            const auto clone = ObjModel::Factory().Create(name);
            ASSERT_TRUE(clone) << name->Chars();
            EXPECT_EQ(clone == prototype, name == "StylizationEngine"_id || name == "SystemFragmentManager"_id)
                << name->Chars();
            EXPECT_EQ(clone->ClassName(), prototype->ClassName());
        }

        EXPECT_TRUE(GFXToolkit::Shutdown());
        EXPECT_FALSE(GFXToolkit::Shutdown());
        for (const UString* name : names)
            EXPECT_FALSE(ObjModel::Factory().Contains(name)) << name->Chars();
    }
}

/// The names hosts and scripts know, in the order of their registration; for agents, the parameters (or, marked
/// with a leading '>', the results) that each prototype carries from the start. Keys of a class's own id are also
/// the prototype's class name.
const struct {
    const char* name;
    std::vector<const char*> parameters = {};
    bool isClassID = false;
} kPrototypes[] = {
    {"CellAgent"},
    {"ConsolidationAgent"},
    {"ConsolidationFilterAgent", {}, true},
    {"DebugRangeAgent", {"First Object Drawn", "Last Object Drawn", "Count Cells in Range"}},
    {"DepthMapAgent", {"DepthMapHiddenLine"}},
    {"DrawAgent"},
    {"DrawFilterAgent"},
    {"DrawOrderZAgent"},
    {"EntityAgent"},
    {"FrustumAgent"},
    {"HiddenLineAgent", {"DepthMapHiddenLine"}},
    {"HWPickAgent", {"RenderItems List", "RenderNodes List", "Effect"}},
    {"ImageInstanceAgent"},
    {"ImposterAgent"},
    {"Instancing.OccurrenceAgent"},
    {"Instancing.OccurrenceCreationFilterAgent"},
    {"LightFrustumAgent"},
    {"LightOcclusionAgent"},
    {"LineStyleCache"},
    {"LODAgent", {"LOD Strategy"}},
    {"LODConsolidation.OccurrenceAgent"},
    {"LODConsolidation.OccurrenceCreationFilterAgent"},
    {"LODConsolidation.PreConsolidationAgent", {}, true},
    {"LODConsolidation.LODConsoildationAgent", {}, true},
    {"OcclusionAgent"},
    {"OutputAgent"},
    {"RealizeBoxAgent"},
    {"RegionCullingAgent", {"Selection Context"}},
    {"RenderList"},
    {"ScriptPipeRenderer"},
    {"SelectionFilterAgent"},
    {"SelectionLODAgent", {"LOD Strategy"}},
    {"ShadowCastingFilterAgent"},
    {"SwapAgent"},
    {"SWPickAgent", {"Selection Context", "Intersection List"}},
    {"StylizationEngine"},
    {"SymbolOcclusionAgent", {}, true},
    {"TextureAgent"},
    {"TransparencyAgent"},
    {"LinesOnlyAgent"},
    {"FacesOnlyAgent"},
    {"LineIDAgent", {">LineCount"}},
    {"VectorSerializationAgent", {"VectorOutput", "HLRParameters"}},
    {"TraversalStateList", {}, true},
    {"QEL::Graphics::SelectionState", {}, true},
    {"SystemFragmentManager"},
    {"LuaInterpreter"},
    {"LuaFragment"},
};

TEST(GFXToolkit, RegistersEveryPrototypeInTheKnownOrder) {
    const StartedToolkit toolkit;
    // The default style fragments follow them.
    const auto names = RegisteredNames();
    ASSERT_GE(names.size(), std::size(kPrototypes));

    for (std::size_t i = 0; i < std::size(kPrototypes); ++i) {
        const auto& expected = kPrototypes[i];
        ASSERT_EQ(names[i], InternA(expected.name)) << "row " << i + 1 << ", " << expected.name;

        const auto prototype = ObjModel::Factory().Find(names[i]);
        if (expected.isClassID) {
            EXPECT_EQ(prototype->ClassName(), names[i]);
        }
        if (expected.parameters.empty()) continue;

        const auto* agent = InterfaceCast<AAgent>(prototype.Get());
        ASSERT_NE(agent, nullptr) << expected.name;
        for (const char* parameter : expected.parameters) {
            const bool isResult = parameter[0] == '>';
            const AParameterSet& set = isResult ? agent->Results() : agent->Parameters();
            EXPECT_NE(set[InternA(parameter + (isResult ? 1 : 0))], nullptr) << expected.name << " " << parameter;
        }
    }
}

TEST(GFXToolkit, ASessionLeavesNothingAlive) {
    const auto session = [] {
        const StartedToolkit toolkit;
        WalkASmallScene();
    };
    // The first one also makes what the process keeps for good, such as the shared identity.
    session();

    const LiveObjects<> counted;
    const LiveObjects<AttributeCache> caches;
    session();
}

TEST(GFXToolkit, NodesAndStatesMayOutliveIt) {
    const LiveObjects<SelectionState> selectionStates;
    AutoPtr<GeometryNode> node;
    TraversalStatePtr state;

    const StartedToolkit toolkit;
    node = BoxNode();
    state = TraversalState::NewTraversalState();
    state->Attach(SelectionState::InterfaceID());
}

} // namespace
} // namespace QEL::Graphics
