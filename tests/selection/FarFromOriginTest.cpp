// A model far from the origin, shown by a camera that keeps its view in double: drawn and picked as at the origin.
#include <qel/nodes/solids/RoundNodes.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/BasicMaterialEffectInstance.h>
#include <qel/platform/devices/picking/IIntersectionList.h>
#include <qel/platform/objects/math/GridLocaleStrategy.h>
#include <qel/stages/renderers/StageRenderer.h>
#include <qel/stages/scene/Draw3dStage.h>
#include <support/PickTest.h>
#include <support/Pictures.h>

#include <string>

namespace QEL::Graphics {
namespace {

using namespace Testing;

constexpr int kSide = 96;

class FarFromOrigin : public PickTest {
protected:
    FarFromOrigin() : PickTest(kSide, kSide) {}

    /// A lit torus at `place`, seen from 9 units before it, slightly from above, through a camera of the given view.
    void ShowAt(const vec3d& place, bool exactView) {
        mTorus = Make<TorusNode<float>>(Make<Torus<float>>(vec3f(), 2.0f, 0.7f, vec3f(0.3f, 1, -0.8f)));
        mTorus->EffectInst(mMaterial.Get());
        mTorus->WorldMatrix(mat4d::Translation(place), &mLocales);
        mWorld = ListWorldOf({mTorus});

        const vec3d eye = place + vec3d(0, 1, -9);
        mat4d view;
        ADevMatrix::ComputeViewMatrix<double>(view, eye, Normalized(place - eye), {0, 1, 0});
        mat4f projection;
        ADevMatrix::ComputeFOVProjection<float>(projection, 0.7f, 1, 1, 20, true);
        mCamera = Make<ARenderCamera>(mat4f(), projection);
        if (exactView)
            mCamera->ViewMatrix(view, mLocales.GetLocale(eye));
        else
            mCamera->ViewMatrix(Make<SharedMatrix>(mat4f(view)).Get());
        UseCamera(mCamera);
    }

    Devices::PixelImage Drawn() {
        const auto stage = Make<Draw3dStage>(&Device());
        EXPECT_TRUE(stage->Initialize(true));
        stage->SetArgument("World"_id, mWorld);
        stage->SetArgument("Camera"_id, mCamera);
        stage->SetArgument("Target"_id, ColorTarget());
        stage->SetArgument("DepthStencil"_id, DepthTarget());
        Clear();
        EXPECT_TRUE(Make<StageRenderer>(&Device(), stage)->RenderFrame());
        return Picture();
    }

    /// For each pixel of a coarse grid over the picture, whether a pick there hits the torus.
    std::string Picks() {
        std::string hits;
        for (int y = 4; y < kSide; y += 8)
            for (int x = 4; x < kSide; x += 8) {
                const auto region = Make<PointRegion>(vec2f(float(x), float(y)), vec2f(kSide, kSide), 1.0f);
                const auto& found = Pick(*mWorld, *region);
                hits += found.Count() == 1 && found[0]->HitNode() == mTorus.Get() ? '#' : '.';
            }
        return hits;
    }

    GridLocaleStrategy mLocales;
    const AutoPtr<BasicMaterialEffectInstance> mMaterial = [this] {
        const auto blue = NewEffectInstance<BasicMaterialEffectInstance>(&Device(), StockEffectNames::BasicMaterial());
        blue->DiffuseColor({0.2f, 0.5f, 0.9f});
        return blue;
    }();
    AutoPtr<TorusNode<float>> mTorus;
    AutoPtr<IWorld> mWorld;
    AutoPtr<ARenderCamera> mCamera;
};

TEST_F(FarFromOrigin, TheExactViewDrawsAndPicksAsAtTheOrigin) {
    ShowAt({}, true);
    const Devices::PixelImage atOrigin = Drawn();
    const std::string picksAtOrigin = Picks();
    mWorld = ListWorldOf();
    ASSERT_GT(CountDifferences(atOrigin, Drawn()), kSide * kSide / 8) << "nothing drawn";
    ASSERT_NE(picksAtOrigin.find('#'), std::string::npos);
    ASSERT_NE(picksAtOrigin.find('.'), std::string::npos);

    for (const double distance : {1e5, 1e7, 1e9}) {
        const vec3d place(distance, -0.5 * distance, 0.25 * distance);
        ShowAt(place, true);
        const Devices::PixelImage far = Drawn();
        DumpPicture(far, "far-" + std::to_string(int(std::log10(distance))));
        // Shading is computed in another locale's coordinates: a few levels of rounding, nothing moved.
        EXPECT_LE(CountDifferences(atOrigin, far, 4.5f / 255), kSide / 4) << distance;
        EXPECT_EQ(Picks(), picksAtOrigin) << distance;
    }
}

TEST_F(FarFromOrigin, TheRoundedViewIsWhatTheExactOneMends) {
    // Without the exact view the model is off by the rounding of its place, which is what the exact view is for.
    ShowAt({}, false);
    const Devices::PixelImage atOrigin = Drawn();
    ShowAt({1e7, -0.5e7, 0.25e7}, false);
    EXPECT_GT(CountDifferences(atOrigin, Drawn(), 4.5f / 255), kSide);

    // Replacing or writing the single-precision view after the exact one gives the written view its say.
    ShowAt({}, true);
    ASSERT_NE(mCamera->ExactViewMatrix(), nullptr);
    mCamera->ViewMatrix()->Values() = mat4f::Translation({0, 0, 30});
    EXPECT_EQ(mCamera->ExactViewMatrix(), nullptr);
    EXPECT_EQ(mCamera->ViewLocale(), nullptr);

    // A copy keeps the exact view.
    ShowAt({1e9, 0, 0}, true);
    const auto copy = mCamera->Clone();
    ASSERT_NE(copy->ExactViewMatrix(), nullptr);
    EXPECT_EQ(*copy->ExactViewMatrix(), *mCamera->ExactViewMatrix());
    EXPECT_EQ(copy->ViewLocale(), mCamera->ViewLocale());
}

} // namespace
} // namespace QEL::Graphics
