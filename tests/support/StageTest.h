#pragma once

#include <qel/platform/devices/system/Statistics.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/stages/renderers/StageRenderer.h>
#include <support/Meshes.h>
#include <support/WorldTest.h>

#include <functional>

namespace QEL::Testing {

inline constexpr vec4f kStageBackground{0.55f, 0.88f, 1.0f, 1.0f};

/// A leaf that has the named arguments, and does what the test tells it to.
class ProbeStage : public Graphics::IStage {
public:
    explicit ProbeStage(const Graphics::ListOfPUStrings& arguments = {}) : IStage(nullptr) {
        for (const UString* name : arguments)
            Arguments().Declare(name, Devices::EParameterType::Object);
    }

    bool Initialize(bool) override { return true; }
    bool RunInternal(double, void*, bool) override {
        ++mRuns;
        return !mOnRun || mOnRun();
    }

    int mRuns = 0;
    std::function<bool()> mOnRun;
};

/// The base of a test that draws frames through stages, on 64 x 64 pixels.
class StageTest : public WorldTest {
public:
    /// Initialised and attached. The device follows the given constructor arguments.
    template <class Stage, class... Children>
    AutoPtr<Stage> NewStage(const Children&... children) {
        const auto stage = Make<Stage>(children.Get()..., &Device());
        EXPECT_TRUE(stage->Initialize(true));
        return stage;
    }

    /// Gives the stage a world, and the test's camera and targets.
    void Show(Graphics::IStage& stage, const AutoPtr<IWorld>& world) {
        stage.SetArgument("World"_id, world);
        stage.SetArgument("Camera"_id, &Camera());
        stage.SetArgument("Target"_id, ColorTarget());
        stage.SetArgument("DepthStencil"_id, DepthTarget());
    }

    bool RenderFrame(const AutoPtr<Graphics::IStage>& root) {
        return Make<Graphics::StageRenderer>(&Device(), root)->RenderFrame();
    }

    /// A rectangle that faces the camera.
    AutoPtr<Graphics::GeometryNode> Quad(const vec2f& min, const vec2f& max, float z, const vec4f& color) const {
        return NodeOf(QuadMesh(min, max, z), Solid(color));
    }

    /// Slanted edges, no symmetry, and a transparent part.
    AutoPtr<IWorld> LopsidedWorld() const {
        return ListWorldOf(
            {NodeOf(QuadMesh({-22, -9}, {6, 21}, 3), Solid(kRed), mat4f::Rotation(2, 0.3f)),
             NodeOf(QuadMesh({-3, -25}, {27, 4}, 1), Solid({0, 0, 1, 0.5f}), mat4f::Rotation(2, -0.2f))});
    }

    static std::uint64_t DrawCount() { return Devices::Sys::Stats().DrawCount(); }
};

} // namespace QEL::Testing
