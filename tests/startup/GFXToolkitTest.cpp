#include <qel/startup/GFXToolkit.h>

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
