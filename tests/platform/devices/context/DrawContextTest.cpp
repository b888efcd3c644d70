/*
 * Checks what a draw context derives from the view, projection, world matrix and locale it is
 * given, when it makes those values anew, and what its clones share with it. Most tests give
 * matrices, read derived ones and compare pointers or the view stamp to see whether something was
 * kept or made again. The tests on a device then draw through contexts, clones and effects, and
 * look at the effect chosen or at the pixels.
 */
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/context/DeviceContextCache.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/meshes/DrawManager.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/objects/math/GridLocaleStrategy.h>
#include <support/Cameras.h>
#include <support/CapturedReports.h>
#include <support/DeviceTest.h>
#include <support/RunOnThreads.h>

#include <gmock/gmock.h>

#include <random>
#include <set>

namespace QEL::Devices {
namespace {

using namespace Testing;
using testing::ElementsAre;

// Each read of an unset matrix reports again, hence the projection's message twice. The product is
// made and kept at its first read: with the identity for the missing view it equals the
// projection, and the second read returns the same matrix without a second report.
TEST(DrawContext, ReportsWhatWasNeverSetAndTakesTheIdentity) {
    CapturedReports reports;
    ADrawContext context;
    EXPECT_EQ(context.ProjMatrix(), SharedMatrix::Identity());
    EXPECT_EQ(context.ProjMatrix(), SharedMatrix::Identity());
    EXPECT_EQ(context.ViewLocale(), nullptr);
    EXPECT_THAT(reports.Errors(), ElementsAre("get projection matrix without set", "get projection matrix without set",
                                              "get view locale without set"));

    reports.Clear();
    const auto projection = Make<SharedMatrix>(mat4f::Scaling(2));
    context.ProjMatrix(projection.Get());
    const SharedMatrix* product = context.ViewProjMatrix();
    EXPECT_EQ(product->Values(), projection->Values());
    EXPECT_EQ(context.ViewProjMatrix(), product);
    EXPECT_THAT(reports.Errors(), ElementsAre("get view matrix without set"));
}

TEST(DrawContext, DerivedValuesFollowEveryChangeButKeptMatricesDoNot) {
    const auto view = Make<SharedMatrix>(mat4f::Translation({1, 2, 3}));
    ADrawContext context;
    context.ViewMatrix(view.Get());
    context.ProjMatrix(SharedMatrix::Identity());
    EXPECT_EQ(context.EyePosition(), vec3f(-1, -2, -3));
    // With an identity projection the near plane is where view depth is 0. The view adds 3 to z,
    // so the plane is z + 3 = 0, positive on the visible side.
    EXPECT_EQ(context.ComputeViewPlanes()[ADrawContext::NearPlane], Plane<float>(0, 0, 1, 3));
    const AutoPtr kept = context.InverseViewProjMatrix();

    const auto stamp = context.ViewStamp();
    // A world matrix belongs to the item and not to the view, so the stamp stays. The point (1, 1,
    // 1) doubles to (2, 2, 2) and the view then adds (1, 2, 3), which gives (3, 4, 5).
    context.WorldMatrix(mat4f::Scaling(2));
    context.Invalidate(EContextState::Item | EContextState::WorldMatrix);
    EXPECT_EQ(context.ViewStamp(), stamp);
    EXPECT_EQ(TransformPoint(vec3f(1, 1, 1), context.WorldViewProjMatrix()), vec3f(3, 4, 5));

    // The matrix is written in place behind the context's back; only the call to Invalidate makes
    // the context derive from it again. The inverse held since before must keep its old origin, so
    // the new one has to be another matrix.
    view->Origin({0, 0, 8});
    context.Invalidate(EContextState::View);
    EXPECT_NE(context.ViewStamp(), stamp);
    EXPECT_EQ(context.EyePosition(), vec3f(0, 0, -8));
    EXPECT_EQ(context.ComputeViewPlanes()[ADrawContext::NearPlane].d, 8);
    EXPECT_EQ(context.InverseViewProjMatrix()->Origin(), vec3f(0, 0, -8));
    EXPECT_EQ(kept->Origin(), vec3f(-1, -2, -3));

    // The scale applies after the view: its shift of 8 along z becomes 8 * -0.5 = -4. Depth now
    // grows towards negative z, which turns the view direction round.
    context.ProjMatrix(mat4d::Scaling({1, 1, -0.5}));
    EXPECT_EQ(context.ViewProjMatrix()->Origin(), vec3f(0, 0, -4));
    EXPECT_EQ(context.ViewDirection(), vec3f(0, 0, -1));
}

TEST(DrawContext, TheSameViewGivenAgainKeepsItsInverseAndAnyChangeMakesItAnew) {
    const auto view = Make<SharedMatrix>(mat4f::Translation({1, 2, 3}));
    ADrawContext context;
    context.ViewMatrix(view.Get());
    // A matrix on which the caller keeps a reference never changes: one made again is another.
    AutoPtr kept = context.InverseViewMatrix();

    context.ViewMatrix(view.Get());
    EXPECT_EQ(context.InverseViewMatrix(), kept);
    // Another matrix object with equal values counts as the same view: the values decide, not the
    // address.
    context.ViewMatrix(Make<SharedMatrix>(view->Values()).Get());
    EXPECT_EQ(context.InverseViewMatrix(), kept);

    // Compares with the inverse of the step before and then takes the new one in its place.
    // Holding the reference until after the comparison matters: were it freed, a new matrix could
    // get the same address and look like the old one.
    const auto expectMadeAnew = [&](const vec3d& eye) {
        const AutoPtr now = context.InverseViewMatrix();
        EXPECT_NE(now, kept);
        EXPECT_LT(Distance(vec3d(now->Origin()), eye), 1e-5);
        kept = now;
    };
    view->Origin({0, 0, 8}); // In place, then given again.
    context.ViewMatrix(view.Get());
    expectMadeAnew({0, 0, -8});

    GridLocaleStrategy strategy;
    ALocale* locale = strategy.GetLocale({250, 0, 0});
    // The view was given without a locale, so its eye is a world position and moves into the
    // locale's coordinates. Given below together with the locale, the same single precision matrix
    // is already local, and the eye stays at (0, 0, -8).
    context.Locale(locale);
    expectMadeAnew(locale->LocalPoint({0, 0, -8}));
    context.ViewMatrix(view.Get(), locale);
    expectMadeAnew({0, 0, -8});

    // A view in double precision is a world view even when a locale comes with it, so the eye goes
    // through LocalPoint. The local view given after it holds the values of two steps ago, yet its
    // inverse must be made anew, as the world view came between.
    context.ViewMatrix(mat4d::Translation({0, 0, 5}), locale);
    expectMadeAnew(locale->LocalPoint({0, 0, -5}));
    context.ViewMatrix(view.Get(), locale);
    expectMadeAnew({0, 0, -8});
}

TEST(DrawContext, BothMatricesGivenAtOnceDeriveWhatEachGivenInTurnDoesWithOneNewStamp) {
    const auto view = Make<SharedMatrix>(mat4f::Translation({1, 2, 3}));
    AutoPtr projection = Make<SharedMatrix>(mat4f::Scaling({1, 1, -0.5}));
    ADrawContext inTurn;
    ADrawContext atOnce;
    // Gives both contexts the current matrices, the one by two calls and the other by one. The
    // projection is captured by reference, so that the last step can put another matrix in its
    // place. Something differs at each of the four calls, which is why the stamp must change each
    // time.
    const auto give = [&] {
        inTurn.ViewMatrix(view.Get());
        inTurn.ProjMatrix(projection.Get());
        const auto stamp = atOnce.ViewStamp();
        atOnce.ViewAndProjection(view.Get(), nullptr, projection.Get());
        EXPECT_NE(atOnce.ViewStamp(), stamp);
    };
    const auto expectAlike = [&](const char* step) {
        EXPECT_EQ(atOnce.ViewProjMatrix()->Values(), inTurn.ViewProjMatrix()->Values()) << step;
        EXPECT_EQ(atOnce.InverseViewProjMatrix()->Values(), inTurn.InverseViewProjMatrix()->Values()) << step;
        EXPECT_EQ(atOnce.EyePosition(), inTurn.EyePosition()) << step;
        EXPECT_EQ(atOnce.ComputeViewPlanes()[ADrawContext::NearPlane],
                  inTurn.ComputeViewPlanes()[ADrawContext::NearPlane])
            << step;
    };

    give();
    expectAlike("first");
    // The same view again keeps its inverse; the products with a projection written in place are made anew.
    const AutoPtr inverse = atOnce.InverseViewMatrix();
    projection->Values() = mat4f::Scaling({2, 1, -0.25});
    give();
    EXPECT_EQ(atOnce.InverseViewMatrix(), inverse);
    expectAlike("projection written in place");
    view->Origin({0, 0, 8});
    give();
    EXPECT_NE(atOnce.InverseViewMatrix(), inverse);
    expectAlike("view written in place");
    projection = Make<SharedMatrix>(mat4f::Scaling({1, 3, -1}));
    give();
    EXPECT_EQ(atOnce.ProjMatrix(), projection.Get());
    expectAlike("another projection");
}

TEST(DrawContext, BothMatricesGivenAgainHoldingTheSameValuesKeepTheStampAndWhatWasMade) {
    const auto view = Make<SharedMatrix>(mat4f::Translation({1, 2, 3}));
    const auto projection = Make<SharedMatrix>(mat4f::Scaling({1, 1, -0.5}));
    ADrawContext context;
    // Tells whether giving the matrices changed the stamp. False means that the context took them
    // for what it already had and kept all it had made.
    const auto give = [&] {
        const auto stamp = context.ViewStamp();
        context.ViewAndProjection(view.Get(), nullptr, projection.Get());
        return context.ViewStamp() != stamp;
    };
    // As a context given the matrices for the first time derives them.
    const auto expectAsNew = [&](const char* step) {
        ADrawContext fresh;
        fresh.ViewAndProjection(view.Get(), nullptr, projection.Get());
        EXPECT_EQ(context.ViewProjMatrix()->Values(), fresh.ViewProjMatrix()->Values()) << step;
        EXPECT_EQ(context.ComputeViewPlanes()[ADrawContext::FarPlane],
                  fresh.ComputeViewPlanes()[ADrawContext::FarPlane])
            << step;
    };

    EXPECT_TRUE(give());
    const SharedMatrix* product = context.ViewProjMatrix();
    EXPECT_FALSE(give());
    EXPECT_EQ(context.ViewProjMatrix(), product) << "nothing made anew";
    expectAsNew("again");

    projection->Values() = mat4f::Scaling({2, 1, -0.25});
    EXPECT_TRUE(give());
    expectAsNew("projection written in place");
    // Written in place and back, with something made from the other values between: made anew.
    projection->Values() = mat4f::Scaling({1, 2, -0.25});
    EXPECT_TRUE(give());
    const mat4f given = view->Values();
    view->Origin({0, 0, 8});
    static_cast<void>(context.ComputeViewPlanes());
    // The values are again those given last, so comparing them alone would find no change. The
    // planes, though, were asked for while the view held the other origin, and may not survive the
    // next call.
    view->Values() = given;
    EXPECT_TRUE(give());
    expectAsNew("view written in place and back");
    // Given otherwise between, or with another locale.
    context.ViewMatrix(view.Get());
    EXPECT_TRUE(give());
    GridLocaleStrategy strategy;
    const auto stamp = context.ViewStamp();
    // The locale counts as part of what was given: the same two matrices with one change the
    // stamp, and so does going back to none.
    context.ViewAndProjection(view.Get(), strategy.GetLocale({250, 0, 0}), projection.Get());
    EXPECT_NE(context.ViewStamp(), stamp);
    EXPECT_TRUE(give());
}

// Compares two answers for each of 1,000 points: whether the planes contain it, and whether its
// position on a target of 1 x 1, with its depth, lies in the unit box. As both must agree, planes
// that are too wide fail as well as planes that are too narrow. The eye lies 2 before the near
// plane, hence its distance of -2.
TEST(DrawContext, ViewPlanesEncloseExactlyWhatIsShown) {
    const Pose pose{{3, 4, 5}, {0, 1, 0}};
    for (const auto& camera : {PerspectiveCamera(1.5f, pose, 1, 2, 9), OrthoCamera(6, 4, pose, 2, 9)}) {
        ADrawContext context;
        camera->Activate(context);
        const auto& planes = context.ComputeViewPlanes();
        EXPECT_NEAR(planes[ADrawContext::NearPlane].Distance(pose.eye), -2, 1e-5);

        std::mt19937 random(3);
        std::uniform_real_distribution<float> coordinate(-5, 5);
        for (int i = 0; i < 1000; ++i) {
            const vec3f point{coordinate(random), coordinate(random), coordinate(random)};
            EXPECT_EQ(planes.Contains(point),
                      SBox3({0, 0, 0}, {1, 1, 1}).Contains(vec3d(PixelOf(*camera, point, {1, 1}))));
        }
    }
}

TEST(DrawContext, KeepsMillimetresFarFromTheOriginInEveryLocale) {
    GridLocaleStrategy strategy;
    const vec3d eye(7e8 + 0.001, -3e8, 0);
    const vec3d point = eye + vec3d(0.002, 0, 0.5);
    ALocale* home = strategy.GetLocale(eye);
    ALocale one(strategy, eye + vec3d(3, 2, 1));
    ALocale other(strategy, eye + vec3d(-4, 0, 2));

    ADrawContext exact;
    exact.ViewMatrix(mat4d::Translation(-eye), home);
    exact.ProjMatrix(mat4d());
    ADrawContext mixed;
    mixed.ViewMatrix(mat4d::Translation(-eye));
    mixed.ProjMatrix(SharedMatrix::Identity());
    ADrawContext single;
    single.ViewMatrix(Make<SharedMatrix>(other.LocalViewMatrix(mat4d::Translation(-eye))).Get(), &other);
    single.ProjMatrix(SharedMatrix::Identity());

    for (ADrawContext* context : {&exact, &mixed, &single}) {
        for (ALocale* locale : {&one, &other}) {
            context->Locale(locale);
            const vec3f shown = TransformPoint(vec3f(locale->LocalPoint(point)), *context->ViewProjMatrix());
            EXPECT_LT(Distance(shown, vec3f(0.002f, 0, 0.5f)), 1e-5f);
            EXPECT_LT(Distance(vec3d(context->EyePosition()), locale->LocalPoint(eye)), 1e-5);
        }
    }
}

// The projection is never set, which is reported, so the reports are captured here. With the
// identity in its place the inverse product is the inverse view, whose origin is the eye. Threads
// read the shared context and their own clones at once, so the first read of a derived value may
// happen on several threads together.
TEST(DrawContext, ThreadsShareOneContextOrTakeClonesThatHearAnAbort) {
    const CapturedReports reports;
    const auto context = Make<ADrawContext>();
    context->ViewMatrix(mat4d::Translation({0, 0, 4}));
    context->LODScale(0.25f);

    RunOnThreads(8, [&](int) {
        const auto clone = context->Clone();
        EXPECT_EQ(clone->LODScale(), 0.25f);
        for (const auto& reader : {context, clone}) {
            EXPECT_EQ(reader->InverseViewProjMatrix()->Origin(), reader->EyePosition());
            EXPECT_EQ(reader->ComputeViewPlanes().Count(), ADrawContext::ViewPlaneCount);
        }
    });

    const auto worker = context->Clone();
    const auto background = context->Clone();
    // Clones share the abort flag of the context they come from. Detaching must come before the
    // abort for this one not to hear it.
    background->DetachAbortFlag();
    context->IsAborted(true);
    EXPECT_TRUE(worker->IsAborted());
    EXPECT_FALSE(background->IsAborted());
}

TEST(DrawContext, LocalSchemeComesBeforeTheGlobalOne) {
    ADrawContext context;
    ASSERT_NE(context.ActiveGraphicScheme(), nullptr);

    const auto global = Make<GraphicScheme>();
    const auto local = Make<GraphicScheme>();
    context.GlobalGraphicScheme(global.Get());
    context.LocalGraphicScheme(local.Get());
    EXPECT_EQ(context.ActiveGraphicScheme(), local);
    // Without a local scheme the global one applies again; with neither set, the context still has
    // a scheme of its own to offer.
    context.LocalGraphicScheme(nullptr);
    EXPECT_EQ(context.ActiveGraphicScheme(), global);
}

using DrawContextOnDevice = DeviceTest;

// The order is the explicit effect, then the override, then the item's own. Setting the current
// item drops the explicit effect even when it is the same item as before, so an effect for one
// item has to be set after the item.
TEST_F(DrawContextOnDevice, AnExplicitEffectComesBeforeTheOverrideAndLastsOneItem) {
    const auto newEffect = [&] { return NewEffectInstance(&Device(), StockEffectNames::Solid()); };
    const auto own = newEffect();
    const auto overriding = newEffect();
    const auto explicitOne = newEffect();
    const auto item = Make<RenderItem>(nullptr, own.Get());

    ADrawContext context(&Device());
    context.CurrentItem(item.Get());
    EXPECT_EQ(context.EffectInst(), own);
    context.OverrideEffect(overriding.Get());
    EXPECT_EQ(context.EffectInst(), overriding);
    context.EffectInst(explicitOne.Get());
    EXPECT_EQ(context.EffectInst(), explicitOne);
    context.CurrentItem(item.Get());
    EXPECT_EQ(context.EffectInst(), overriding);
}

TEST_F(DrawContextOnDevice, WorkersDrawWithClonesIntoTheSameTarget) {
    constexpr int kWorkers = 8;
    const auto base = Make<ADrawContext>(&Device());
    // One unit of this camera spans an eighth of the target's width, so the box from worker to
    // worker + 1 is that worker's column. Clones take over the viewport and camera, but each needs
    // a device clone of its own to draw on from its thread.
    PixelCamera(kWorkers, 1)->Activate(*base);
    const auto colorOf = [](int worker) { return vec4f(float(worker) / kWorkers, 1, 0, 1); };

    RunOnThreads(kWorkers, [&](int worker) {
        const auto context = base->Clone();
        context->VirtualDevice(Device().DeviceContexts().Acquire().Get());
        EXPECT_EQ(context->ViewportSize(), base->ViewportSize());
        DrawManager::DrawBox(*context, {{double(worker), 0, 0.25}, {worker + 1.0, 1, 0.5}}, true, colorOf(worker));
        Device().DeviceContexts().Release(*context->VirtualDevice());
    });

    for (int worker = 0; worker < kWorkers; ++worker)
        EXPECT_THAT(Pixel(worker * ColorTarget()->Width() / kWorkers, 0), IsColor(colorOf(worker)));
}

TEST_F(DrawContextOnDevice, AnEffectKeepsNoMoreClonesThanThereAreWorkersAtOnce) {
    const auto effect = AcquireEffect(&Device(), StockEffectNames::Solid());
    std::set<const ARenderEffect*> clones;
    std::vector<std::vector<std::byte>> madeBetweenFrames;

    for (int frame = 0; frame < 50; ++frame) {
        // The list holds both device clones at once, so each frame has two distinct workers, and
        // the effect must answer with the same two clones throughout the 50 frames.
        for (const auto& worker : {Device().AcquireClone(), Device().AcquireClone()})
            clones.insert(effect->ForDevice(*worker));
        // Keeps a block as large as a device after each frame. Were a worker's device freed, the
        // next would then hardly land at the same address and pass for the old one.
        madeBetweenFrames.emplace_back(sizeof(AVirtualDevice));
    }
    EXPECT_EQ(clones.size(), 2u);
}

TEST_F(DrawContextOnDevice, AnEffectInstanceDrawsOnAnotherDeviceOnceItsOwnIsGone) {
    AutoPtr<SolidEffectInstance> instance;
    {
        // The device goes at the end of this block while the instance lives on. Setting the colour
        // and drawing afterwards must therefore not reach back to it.
        const auto first = AVirtualDevice::Create();
        instance = NewEffectInstance<SolidEffectInstance>(first.Get(), StockEffectNames::Solid());
    }
    instance->Color(kGreen.XYZ());

    ADrawContext context(&Device());
    EXPECT_TRUE(DrawManager::DrawScreenQuad(context, *instance));
    EXPECT_THAT(Pixel(1, 1), IsColor(kGreen));
}

} // namespace
} // namespace QEL::Devices
