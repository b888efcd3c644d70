/*
 * Provides the fixture for tests that build a rendering graph from a request, run it over a small
 * scene and examine the resulting pixels.
 */
#pragma once

#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/utilities/graphs/ScriptFragmentHelper.h>
#include <support/Meshes.h>
#include <support/Pictures.h>
#include <support/ScriptTest.h>

namespace QEL::Testing {

using namespace Graphics;

using Helper = Utilities::ScriptFragmentHelper;
using Request = Utilities::GraphBuildState;

inline constexpr std::uint32_t kOnWhite = Request::SolidColor | Request::ClearDepth;
inline constexpr std::uint32_t kOnGradient = Request::Gradient | Request::ClearDepth;
inline constexpr auto kShaded = Request::EBeautyPass::Draw3D;
inline constexpr vec4f kOrange{0.8f, 0.45f, 0.3f, 1};

/// A picture of 64 x 64 pixels; by default, of an orange box that covers the middle 32 x 32.
class GraphTest : public ScriptTest {
protected:
    PixelImage Frame(const AutoPtr<AFragment>& graph) {
        Device().SetTarget(ColorTarget(), DepthTarget());
        // Pixels that a graph leaves untouched stay blue, so a missing clear is visible. A null
        // graph is not run; it fails the expectation and the blue picture is returned.
        Clear(kBlue);
        EXPECT_TRUE(graph && Run(graph, mWorld)) << ErrorMessage();
        return Picture();
    }
    // Taken by value because building a graph writes to the request; the caller's one stays
    // unchanged.
    PixelImage Frame(Request request) { return Frame(Helper::MakeRenderingGraph(request)); }

    AutoPtr<GeometryNode> Box(const vec3f& min, const vec3f& max, const vec4f& color = kOrange, int id = 0) {
        const auto node = NodeOf(BoxMesh(min, max), Solid(color));
        node->RenderItem()->ObjectID(id);
        return node;
    }

    AutoPtr<IWorld> mWorld = ListWorldOf({Box({-16, -16, 0}, {16, 16, 32})});
};

} // namespace QEL::Testing
