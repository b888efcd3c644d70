/*
 * Renders a world through a fixed chain of agents and returns the picture with its draw and
 * primitive counts, from which a test can tell what was merged. One agent pins the level of
 * detail, and one key type keeps nodes apart. A frame runs in a set order: reset the counts,
 * begin, clear, walk, then sort and draw the transparent nodes that the walk set aside, end, and
 * only then read the results.
 */
#pragma once

#include <qel/agents/drawing/TransparencyAgent.h>
#include <qel/consolidation/BaseBucketKey.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/devices/system/Statistics.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/toolkit/nodes/GroupNode.h>
#include <support/Meshes.h>
#include <support/PickTest.h>
#include <support/Pictures.h>
#include <support/Scenes.h>

namespace QEL::Testing {

using namespace Graphics;

/// Gives every node one level of detail, whatever its size.
class FixedLevelAgent final : public AAgent {
public:
    explicit FixedLevelAgent(int level) : mLevel(level) {}

    EAgentControl Visit(ADrawContext&, TraversalState& state, IteratorPtr&) override {
        state.mActiveLOD = state.mActiveRawLOD = mLevel;
        return EAgentControl::Continue;
    }

private:
    int mLevel;
};

/// Keeps every node to a group of its own.
class KeyByNode final : public BaseBucketKey {
public:
    KeyByNode() = default;
    KeyByNode(const ARenderNode& node, const IRenderItem* item) : BaseBucketKey(node, item), mNode(&node) {}

    BucketKeyPtr GenerateKey(const ARenderNode& node, const IRenderItem* item) const override {
        return std::make_unique<KeyByNode>(node, item);
    }
    bool MatchKey(const BaseBucketKey& other) const override {
        // The cast holds only between keys of this type, so one world must not mix it with others.
        return mNode == static_cast<const KeyByNode&>(other).mNode && BaseBucketKey::MatchKey(other);
    }

private:
    // Not owned and compared by address alone; null in a default key.
    const ARenderNode* mNode = nullptr;
};

class ConsolidationTest : public PickTest {
public:
    static constexpr int kSize = 128;
    static constexpr int kSomeLevel = 10;

    struct Frame {
        PixelImage picture;
        std::uint64_t draws;
        std::uint64_t primitives;
    };

    ConsolidationTest() : PickTest(kSize, kSize) {}

    /// What is transparent is drawn last, from back to front.
    Frame Render(IWorld& world, int level = kSomeLevel, bool multiThreaded = false) {
        const auto transparency = Make<TransparencyAgent>();
        ListOfAgents agents = CreateAgents({"DrawFilterAgent"_id, "RealizeBoxAgent"_id});
        if (mCulls) agents.push_back(CreateAgent("FrustumAgent"_id));
        agents.insert(agents.end(), {Make<FixedLevelAgent>(level), CreateAgent("SwapAgent"_id), transparency,
                                     CreateAgent("DrawAgent"_id)});

        // The counts are shared and keep running, so without a reset they would include earlier
        // frames.
        Sys::Stats().ResetCounts();
        Device().BeginFrame();
        Clear();
        Walk(agents, world, multiThreaded);

        TraversalStateList& transparent = transparency->List();
        transparent.mSortMode = TraversalStateList::ESortMode::ByDepth;
        transparent.Sort();
        transparent.Draw(Context());
        Device().EndFrame();
        return {Picture(), Sys::Stats().DrawCount(), Sys::Stats().PrimitiveCount()};
    }

    /// A red node of so many separate triangles.
    AutoPtr<GeometryNode> Triangles(int count, const vec3f& place = {}, float size = 1) const {
        // Each triangle brings three corners of its own, so 5 triangles make 15 vertices, all
        // lying on the same spot.
        std::vector<vec3f> corners;
        for (int i = 0; i < count; ++i)
            corners.insert(corners.end(), {{0, 0, 0}, {0, size, 0}, {size, 0, 0}});
        return NodeOf(MeshOf(EPrimitiveType::TriangleList, corners), Solid(kRed), mat4f::Translation(place));
    }

    bool mCulls = true;
};

} // namespace QEL::Testing
