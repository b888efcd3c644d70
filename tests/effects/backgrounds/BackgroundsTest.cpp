/*
 * Runs the background fragments for gradient, image, sky and sky quad, and checks pixels of what
 * they produce. Use creates a fragment, Update runs it, and Show draws its first output with a
 * test effect into mPicture, which At reads. The effects turn what is under test into colour:
 * vertex colours, the background texture, or the cube map sampled along the mesh normals. A
 * fragment keeps its inputs and outputs between updates, so a test can change one input and see
 * what follows from it.
 */
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/images/ImageHandler.h>
#include <qel/platform/devices/states/RenderStateCache.h>
#include <qel/platform/devices/textures/TextureCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <support/AllocationFaults.h>
#include <support/Pictures.h>
#include <support/ScriptTest.h>
#include <support/VertexColorEffect.h>

#include <functional>

namespace QEL::Testing {
namespace {

using namespace Graphics;

// Gives each test an 800 by 600 target, on which the pixel positions and expected colours below
// are based. Update and the drawing are separate steps, so that a test can change the target or
// the memory limit between them.
class Backgrounds : public ScriptTest {
protected:
    Backgrounds() : ScriptTest(800, 600) {}

    // Replaces the fragment by a new one, so inputs set before this call are gone.
    void Use(const UString* name) { mFragment = ObjModel::Factory().Create<AFragment>(name); }
    AParameter& In(const char* name) const { return *mFragment->Input(InternA(name)); }
    AParameter& Out(const char* name) const { return *mFragment->Output(InternA(name)); }
    bool Update() { return Interpreter().RenderFragment(mFragment.Get()); }

    void Show(const AutoPtr<EffectInstance>& effect) {
        Context().OverrideEffect(effect.Get());
        mPicture = Draw(*mFragment->Output(0)->AsObject<IWorld>(), CreateAgents({"SwapAgent"_id, "DrawAgent"_id}));
    }
    vec4f At(int x, int y) const { return ReadPixel(mPicture, x, y); }

    void ShowGradient() {
        // A failed assertion returns only from this helper. The test goes on, and mPicture still
        // holds the previous picture.
        ASSERT_TRUE(Update());
        DrawGradient();
    }
    void DrawGradient() { Show(VertexColorEffect(Device())->NewInstance()); }

    void ShowImage() {
        ASSERT_TRUE(Update());
        DrawImage();
    }
    void DrawImage() {
        const auto effect = NewEffectInstance<SolidEffectInstance>(&Device(), StockEffectNames::SolidTex());
        effect->Texture(Out("backgroundTexture").AsObject<TextureInstance>());
        Show(effect);
    }

    /// From now on only a part of the picture is drawn. Answers what the last picture showed there.
    PixelImage NarrowToATile() {
        // Needs a full picture in mPicture, which it reads before the targets change. The tile
        // transform is the same rectangle as fractions of 800 by 600: size 200/800 = 0.25 and
        // 300/600 = 0.5, offset 300/800 = 0.375 and 120/600 = 0.2. Afterwards At counts pixels
        // within the tile.
        PixelImage part(200, 300, 1, mPicture.format);
        CopyPixels(mPicture, {300, 120}, {200, 300}, part, {0, 0});

        UseTargets(200, 300);
        Context().TileTransform({0.25f, 0.5f, 0.375f, 0.2f});
        return part;
    }

    /// Red is u, green is v, and blue is 1.
    std::wstring WriteRamps(int width, int height) {
        // Each texel stores the coordinates of its centre, so a sampled colour tells directly
        // which point of the image is shown. In an image 8 wide, texel 7 has red 7.5 / 8 = 0.9375.
        PixelImage image(width, height, 1, EFormat::B8G8R8A8);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                WritePixel(image, x, y, 0, {(x + 0.5f) / width, (y + 0.5f) / height, 1, 1});

        // The name depends on the width alone, so a second image of the same width in one test
        // replaces the first.
        const std::wstring path = Files().Path(std::to_string(width) + ".png");
        Sys::ImageHandler().SavePNG(image, path);
        return path;
    }

    // The faces are ordered +x, -x, +y, -y, +z, -z, as the direction table in the camera test
    // spells out.
    std::wstring WriteCube(std::string_view name, const std::array<vec4f, 6>& faces) {
        ImageSet cube;
        cube.desc = {.type = EBitmapType::Cube, .width = 8, .height = 8};
        for (const vec4f& color : faces)
            cube.images.push_back(FilledImage(8, 8, color));

        Sys::ImageHandler().SaveDDS(cube, Files().Path(name));
        return Files().Path(name);
    }

    /// The middle of the sky.
    vec4f SkySeenFrom(const Pose& pose) { return SkySeenThrough(PerspectiveCamera(4.0f / 3, pose), 400, 300); }

    // Answers the colour of one pixel of the sky as seen by a scene camera. The fragment derives
    // its own sky camera from that one, and the drawing uses the derived camera, so both the mesh
    // and the camera output are tested together.
    vec4f SkySeenThrough(const AutoPtr<ARenderCamera>& camera, int x, int y) {
        In("camera").AsObject(camera);
        EXPECT_TRUE(Update());

        const auto effect = Device()
                                .Effects()
                                .AcquireFromText(R"(
            uniform samplerCube gSky;
            attribute vec3 position : POSITION;
            attribute vec3 normal : NORMAL;
            varying vec3 vDirection;
            output vec4 color : COLOR0;
            vertex Place { void main() { gl_Position = qelProject(position); vDirection = normal; } }
            pixel Fill { void main() { color = texture(gSky, vDirection); } }
            technique RenderSkyCube { pass P0 { vertex = Place; pixel = Fill; } })")
                                ->NewInstance();
        // Read after the update, which may have replaced the texture. The sky camera below is
        // taken from the outputs for the same reason.
        effect->Values().AsTexture(0, Out("skyBackgroundCubeMap").AsObject<TextureInstance>());

        // Front faces are culled, so the pixel comes from the back faces of the sky mesh.
        Device().SetRasterizerState(Device().States().Acquire<ARasterizerState>("FillCullFront"_id));
        UseCamera(Out("skyBackgroundSkyCamera").AsObject<IRenderCamera>());
        Show(effect);
        return At(x, y);
    }

    AutoPtr<AFragment> mFragment;
    PixelImage mPicture;
};

TEST_F(Backgrounds, TheGradientFollowsItsInputsFromRunToRun) {
    Use("VE_BackgroundGradient"_id);
    ShowGradient();
    EXPECT_THAT(At(0, 599), IsColor(kRed));
    EXPECT_THAT(At(400, 300), IsColor(kGreen));
    // Row 225 is an even mix of green and blue. With a linear blend from green at row 300, blue is
    // therefore reached at row 150 and not at the top edge.
    EXPECT_THAT(At(400, 225), IsColor({0, 0.5f, 0.5f, 1}));
    EXPECT_THAT(At(799, 0), IsColor(kBlue));

    In("gradientRotationDegree").AsFloat(90);
    ShowGradient();
    // Turned by 90 degrees, the bottom colour is at the left edge and the top colour at the right.
    EXPECT_THAT(At(0, 300), IsColor(kRed));
    EXPECT_THAT(At(400, 300), IsColor(kGreen));
    EXPECT_THAT(At(799, 300), IsColor(kBlue));
    In("gradientRotationDegree").AsFloat(0);

    In("gradientUseTwoColors").AsBool(true);
    In("gradientColorTop").AsFloat4(kWhite);
    ShowGradient();
    // With two colours the middle one drops out, and the centre is halfway between red and white.
    EXPECT_THAT(At(400, 300), IsColor({1, 0.5f, 0.5f, 1}));

    In("gradientRotationDegree").AsFloat(90);
    ShowGradient();
    // The top left corner tells the turn apart: without it, the corner would have the white of the
    // top.
    EXPECT_THAT(At(0, 0), IsColor(kRed));
    EXPECT_THAT(At(799, 599), IsColor(kWhite));
}

TEST_F(Backgrounds, ABackgroundWhoseUpdateFindsNoMemoryShowsItsInputsOnTheNextRun) {
    // Each run changes what is shown; a run or a draw that finds no memory must leave its change to the next.
    struct Kind {
        const char* name;
        const UString* fragment;
        std::function<void(bool isTurned)> set;
        std::function<void()> show;
        std::function<void(bool isTurned)> check;
    };
    // Each kind switches between two states whose checked pixels differ, so a stale picture cannot
    // pass for the new one.
    const Kind kinds[] = {
        {"gradient", "VE_BackgroundGradient"_id,
         [&](bool isTurned) {
             In("gradientRotationDegree").AsFloat(isTurned ? 90.0f : 0.0f);
             In("gradientUseTwoColors").AsBool(isTurned);
             In("gradientColorTop").AsFloat4(isTurned ? kWhite : kBlue);
         },
         [&] { ShowGradient(); },
         [&](bool isTurned) {
             EXPECT_THAT(At(400, 300), IsColor(isTurned ? vec4f(1, 0.5f, 0.5f, 1) : kGreen));
             EXPECT_THAT(At(0, isTurned ? 0 : 599), IsColor(kRed));
         }},
        {"image", "VE_BackgroundImage"_id,
         [&](bool isCropped) { In("backgroundImageFixedAspectRatio").AsBool(isCropped); }, [&] { ShowImage(); },
         [&](bool isCropped) {
             // The image is 2:1 and the picture 4:3, so cropping keeps 2/3 of the width, from 1/6
             // to 5/6. Stretched, the edge pixels see almost 0 and 1.
             EXPECT_THAT(At(0, 150), IsColor({isCropped ? 0.1667f : 0.0005f, 0.25f, 1, 1}));
             EXPECT_THAT(At(799, 150), IsColor({isCropped ? 0.8333f : 0.9995f, 0.25f, 1, 1}));
         }},
    };
    const std::wstring ramps = WriteRamps(1000, 500);
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        Use(kind.fragment);
        // This compares pointers, which works because equal ids are the same interned string.
        if (kind.fragment == "VE_BackgroundImage"_id) In("backgroundImagePath").AsString(ramps);
        kind.show();
        // Made before memory is limited, so that creating the agents does not use up the
        // allowance.
        const ListOfAgents agents = CreateAgents({"SwapAgent"_id, "DrawAgent"_id});
        int failures = 0;
        // A growing allowance moves the first refusal to a later allocation on each pass. Odd and
        // even passes alternate the state, so each one has a change that could get lost.
        for (std::size_t allowed = 0; allowed < 64; ++allowed) {
            SCOPED_TRACE(allowed);
            const bool isTurned = allowed % 2 == 1;
            kind.set(isTurned);
            bool isUpdated = false, thrown = false, refused = false;
            {
                // As a host runs it: a frame, and a draw of what it made, which lays the mesh out. A bare walk may
                // throw.
                const auto out = MemoryRunsOut::AfterAllocations(allowed);
                // Only the frame is held to not throwing. The result of the walk is dropped, since
                // its failure is allowed.
                thrown = HasThrown([&] { isUpdated = Interpreter().RenderFrame(mFragment.Get()); });
                HasThrown([&] { Walk(agents, *mFragment->Output(0)->AsObject<IWorld>()); });
                refused = out.HasRefused();
            }
            EXPECT_FALSE(thrown);
            // A frame may report failure only if an allocation was really refused.
            EXPECT_TRUE(isUpdated || refused);
            failures += refused;
            Device().Finish();
            EXPECT_THAT(TakeErrors(), testing::Each(testing::HasSubstr("out of memory")));

            // The limit has ended with the scope above, and the inputs are not set again. A
            // fragment that noted the change as done before it had succeeded would show the old
            // state here.
            kind.show();
            kind.check(isTurned);
        }
        // Without a single refusal the loop would have tested nothing.
        EXPECT_GT(failures, 0);
    }
}

TEST_F(Backgrounds, ATileShowsItsPartOfATurnedGradientAlsoAfterARebuild) {
    Use("VE_BackgroundGradient"_id);
    In("gradientRotationDegree").AsFloat(30);
    ShowGradient();
    const PixelImage expected = NarrowToATile();

    // Going to 10 degrees and back changes the input twice, so the gradient is built anew while
    // the tile is active. It must still be laid out for the whole 800 by 600 picture, not for the
    // 200 by 300 tile.
    In("gradientRotationDegree").AsFloat(10);
    ShowGradient();
    In("gradientRotationDegree").AsFloat(30);
    ShowGradient();
    EXPECT_EQ(CountDifferences(mPicture, expected), 0);
}

TEST_F(Backgrounds, ABackgroundIsLaidOutForThePictureThatItIsDrawnInto) {
    // A graph's fragments run before its script binds the frame's target, which is all that counts.
    struct Kind {
        const char* name;
        std::function<void()> use;
        std::function<void()> draw;
    };
    const std::wstring ramps = WriteRamps(1000, 500);
    const Kind kinds[] = {{"turned gradient",
                           [&] {
                               Use("VE_BackgroundGradient"_id);
                               In("gradientRotationDegree").AsFloat(25);
                           },
                           [&] { DrawGradient(); }},
                          {"cropped image",
                           [&] {
                               Use("VE_BackgroundImage"_id);
                               In("backgroundImagePath").AsString(ramps);
                               In("backgroundImageFixedAspectRatio").AsBool(true);
                           },
                           [&] { DrawImage(); }}};
    // At 1:3 its shape is far from the 4:3 of the real target, so a layout taken from it would
    // visibly differ.
    const auto other = Device().Targets().AcquireTarget(50, 150, EFormat::B8G8R8A8);
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        PixelImage pictures[2];
        for (ATarget* boundBefore : {ColorTarget(), other.Get()}) {
            // A new fragment for each target, so that no layout is left from the previous round.
            kind.use();
            Device().SetTarget(boundBefore);
            ASSERT_TRUE(Update());
            Device().SetTarget(ColorTarget(), DepthTarget());
            kind.draw();
            // Index 0 is the run with the right target bound from the start, index 1 the one that
            // saw the other target first.
            pictures[boundBefore == other.Get()] = mPicture;
        }
        EXPECT_EQ(CountDifferences(pictures[0], pictures[1]), 0);
    }
}

TEST_F(Backgrounds, AnImageIsStretchedCroppedRepeatedOrPlaced) {
    Use("VE_BackgroundImage"_id);
    // An empty path is no error: the run succeeds and leaves the texture output without a value.
    ASSERT_TRUE(Update());
    EXPECT_FALSE(Out("backgroundTexture").HasValue());

    In("backgroundImagePath").AsString(WriteRamps(1000, 500));
    ShowImage();
    EXPECT_THAT(At(200, 150), IsColor({0.25f, 0.25f, 1, 1}));

    In("backgroundImageFixedAspectRatio").AsBool(true);
    ShowImage();
    EXPECT_THAT(At(0, 150), IsColor({0.1667f, 0.25f, 1, 1}));
    EXPECT_THAT(At(799, 150), IsColor({0.8333f, 0.25f, 1, 1}));

    In("backgroundImagePath").AsString(WriteRamps(200, 300));
    ShowImage();
    // This image is 2:3 and loses height instead: half of it stays, from 0.25 to 0.75, so the top
    // row shows 0.25.
    EXPECT_THAT(At(200, 0), IsColor({0.25f, 0.25f, 1, 1}));

    // The scale is still zero.
    In("backgroundImageFitToScreen").AsBool(false);
    // A scale of zero shows the image in its own size, here 200 by 300 pixels, centred at (400 +
    // 50, 300 + 30).
    In("backgroundImageUseTiling").AsBool(true);
    In("backgroundImageOffset").AsFloat2({50, 30});
    ShowImage();
    EXPECT_THAT(At(450, 330), IsColor({0.5f, 0.5f, 1, 1}));
    // 250 pixels left of the centre is 0.5 - 250/200 = -0.75, which repeats to 0.25. 225 pixels
    // above it is 0.5 - 225/300 = -0.25, which repeats to 0.75.
    EXPECT_THAT(At(200, 105), IsColor({0.25f, 0.75f, 1, 1}));

    In("backgroundImageUseTiling").AsBool(false);
    In("backgroundImageScale").AsFloat2({2, 1});
    ShowImage();
    // Twice as wide, the image spans 400 pixels from x = 250 to 650. Pixel 350 is a quarter of the
    // way in, and 248 lies just outside, where nothing is drawn.
    EXPECT_THAT(At(350, 405), IsColor({0.25f, 0.75f, 1, 1}));
    EXPECT_THAT(At(248, 405), IsColor(kBlack));
}

TEST_F(Backgrounds, OnlyARepeatedImageRunsOnBeyondItsEdges) {
    PixelImage halves(2, 1, 1, EFormat::B8G8R8A8);
    WritePixel(halves, 0, 0, 0, kBlack);
    WritePixel(halves, 1, 0, 0, kWhite);
    const std::wstring path = Files().Path("halves.png");
    ASSERT_TRUE(Sys::ImageHandler().SavePNG(halves, path));

    // Stretched, the outermost pixels lie beyond the centres of the outer texels, and see only those.
    Use("VE_BackgroundImage"_id);
    In("backgroundImagePath").AsString(path);
    ShowImage();
    EXPECT_THAT(At(0, 300), IsColor(kBlack));
    EXPECT_THAT(At(799, 300), IsColor(kWhite));
    // Fitted to the screen, it is placed whatever the tiling says, and so does not repeat either.
    In("backgroundImageUseTiling").AsBool(true);
    ShowImage();
    EXPECT_THAT(At(0, 300), IsColor(kBlack));
    EXPECT_THAT(At(799, 300), IsColor(kWhite));

    // Repeats 400 pixels wide about the centre: the seam at x = 200 blends the white of one with the black of the next.
    In("backgroundImageFitToScreen").AsBool(false);
    In("backgroundImageUseTiling").AsBool(true);
    In("backgroundImageScale").AsFloat2({200, 600});
    ShowImage();
    EXPECT_THAT(At(200, 300), IsColor({0.5f, 0.5f, 0.5f, 1}, 0.01f));
    // Pixel 100 is in the repeat that ends at x = 200, three quarters across it and so at the
    // centre of its white texel. Pixel 300 is at the centre of the black one in the next.
    EXPECT_THAT(At(100, 300), IsColor(kWhite));
    EXPECT_THAT(At(300, 300), IsColor(kBlack));
}

TEST_F(Backgrounds, AnImageTooLargeForTheDeviceIsShrunkAlsoWhenItReplacesAnother) {
    Use("VE_BackgroundImage"_id);
    In("backgroundImagePath").AsString(WriteRamps(200, 300));
    ShowImage();

    // One texel over the limit is the smallest width that has to shrink.
    const int tooWide = Device().Caps().maxTextureSize + 1;
    In("backgroundImagePath").AsString(WriteRamps(tooWide, 2));
    ShowImage();
    const auto* shown = Out("backgroundTexture").AsObject<TextureInstance>();
    ASSERT_NE(shown, nullptr);
    EXPECT_LT(shown->TheTexture()->Width(), tooWide);
    // The ramp must survive the shrinking: the middle of the picture still shows the middle of the
    // image.
    EXPECT_THAT(At(400, 300), IsColor({0.5f, 0.5f, 1, 1}, 0.01f));
    EXPECT_THAT(TakeErrors(), testing::IsEmpty());
}

TEST_F(Backgrounds, ATileShowsItsPartOfACroppedImage) {
    Use("VE_BackgroundImage"_id);
    In("backgroundImagePath").AsString(WriteRamps(1000, 500));
    In("backgroundImageFixedAspectRatio").AsBool(true);
    ShowImage();
    const PixelImage expected = NarrowToATile();

    // No input has changed since the full picture, only the target and the tile transform. The
    // crop must still follow the whole picture's shape.
    ShowImage();
    EXPECT_EQ(CountDifferences(mPicture, expected), 0);
}

TEST_F(Backgrounds, TheSkyTurnsWithTheCameraAndDoesNotMoveWithIt) {
    const std::array<vec4f, 6> faces{kRed, kGreen, kBlue, kWhite, {1, 1, 0, 1}, {0, 1, 1, 1}};
    const vec3f directions[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

    Use("VE_SkyBackground"_id);
    EXPECT_FALSE(Update()) << "no camera";

    In("skyBackgroundTexturePath").AsString(WriteCube("a.dds", faces));
    // Far from the origin, so that a sky that moved with the eye's position would show other
    // faces.
    const vec3f eye(40, -70, 500);
    for (int face = 0; face < 6; ++face)
        EXPECT_THAT(SkySeenFrom({eye, eye + directions[face]}), IsColor(faces[face])) << face;

    // With changes switched off, the sky camera stays as the last face left it, looking along -z,
    // although the new pose looks along +z.
    In("skyBackgroundSkyCameraChanges").AsBool(false);
    EXPECT_THAT(SkySeenFrom({}), IsColor(faces.back()));
}

TEST_F(Backgrounds, EachPixelShowsTheSkyAlongItsViewRayWhateverTheFieldOfView) {
    const std::array<vec4f, 6> faces{kRed, kGreen, kBlue, kWhite, {1, 1, 0, 1}, {0, 1, 1, 1}};
    Use("VE_SkyBackground"_id);
    In("skyBackgroundTexturePath").AsString(WriteCube("a.dds", faces));

    // Looking along +z through 120 degrees, the rays near the edges meet the faces to the sides and above.
    const auto wide = PerspectiveCamera(4.0f / 3, {}, kPi<float> * 2 / 3);
    EXPECT_THAT(SkySeenThrough(wide, 400, 300), IsColor(faces[4]));
    EXPECT_THAT(SkySeenThrough(wide, 20, 300), IsColor(faces[1]));
    EXPECT_THAT(SkySeenThrough(wide, 779, 300), IsColor(faces[0]));
    EXPECT_THAT(SkySeenThrough(wide, 400, 5), IsColor(faces[2]));
}

TEST_F(Backgrounds, ATileOfAMirroredViewShowsItsOwnPartOfTheSky) {
    const std::array<vec4f, 6> faces{kRed, kGreen, kBlue, kWhite, {1, 1, 0, 1}, {0, 1, 1, 1}};
    Use("VE_SkyBackground"_id);
    In("skyBackgroundTexturePath").AsString(WriteCube("a.dds", faces));

    // A scene camera of the other handedness than the sky's, and the right half of its picture drawn as a tile.
    const auto whole = PerspectiveCamera(4.0f / 3, {}, kPi<float> * 2 / 3);
    mat4f& mirrored = *whole->ProjectionMatrix();
    // Negating the first row flips clip space x, which swaps left and right. The reference changes
    // the matrix of the camera itself, so each later use of it is mirrored.
    for (int column = 0; column < 4; ++column)
        mirrored[0][column] = -mirrored[0][column];
    const vec4f seen = SkySeenThrough(whole, 700, 300);
    const auto tile = PerspectiveCamera(4.0f / 3, {}, kPi<float> * 2 / 3);
    *tile->ProjectionMatrix() = ReframedProjection(mirrored, {2, 1}, {-1, 0});
    // The tile maps x to 2x - 1 in clip space. Pixel 700 is 300 pixels into the right half, which
    // the tile shows at twice the width, so it is found at 600.
    EXPECT_THAT(SkySeenThrough(tile, 600, 300), IsColor(seen));
    EXPECT_THAT(seen, testing::Not(IsColor(SkySeenThrough(whole, 100, 300)))) << "the two sides show different faces";
}

TEST_F(Backgrounds, EachKindOfSkyRemembersItsOwnPath) {
    Use("VE_SkyBackground"_id);
    In("skyBackgroundTexturePath").AsString(WriteCube("a.dds", {kRed, kRed, kRed, kRed, kRed, kRed}));
    EXPECT_THAT(SkySeenFrom({}), IsColor(kRed));

    // No update runs between the new path and the new type, so the cube never sees this path while
    // the sphere is shown.
    In("skyBackgroundTexturePath").AsString(WriteCube("b.dds", {kBlue, kBlue, kBlue, kBlue, kBlue, kBlue}));
    In("skyBackgroundType").AsInt(static_cast<int>(EEnvMapType::Sphere));
    EXPECT_THAT(SkySeenFrom({}), IsColor(kRed)) << "the sphere, under the old cube map";
    EXPECT_EQ(Out("skyBackgroundTechnique").AsString(), L"RenderSkySphere");
    TakeErrors(); // A cube is no sphere map.

    In("skyBackgroundType").AsInt(static_cast<int>(EEnvMapType::Cube));
    // The path input has not changed since the sphere used it. The cube is reloaded only because
    // its path is remembered separately: with one shared memory the path would look known, and the
    // sky would stay red.
    EXPECT_THAT(SkySeenFrom({}), IsColor(kBlue));
}

TEST_F(Backgrounds, ALatLongSkyComesOutAsItsOwnMapAndTechnique) {
    Use("VE_SkyBackground"_id);
    In("camera").AsObject(PerspectiveCamera());
    In("skyBackgroundType").AsInt(static_cast<int>(EEnvMapType::LatLong));
    In("skyBackgroundTexturePath").AsString(WriteRamps(8, 4));
    ASSERT_TRUE(Update()) << ErrorMessage();

    EXPECT_EQ(Out("skyBackgroundTechnique").AsString(), L"RenderSkyLatLong");
    // Only the output of the chosen kind carries a map.
    EXPECT_EQ(Out("skyBackgroundCubeMap").AsObject<TextureInstance>(), nullptr);
    const auto* map = Out("skyBackgroundLatLongMap").AsObject<TextureInstance>();
    ASSERT_NE(map, nullptr);
    const auto* texture = InterfaceCast<ASimpleTexture>(map->TheTexture());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->EnvMapType(), EEnvMapType::LatLong);
    // The last texel of the first row keeps its ramp colour, 7.5/8 = 0.9375 and 0.5/4 = 0.125, so
    // the map is neither flipped nor resized.
    EXPECT_THAT(ReadPixel(*texture->Read(), 7, 0), IsColor({0.9375f, 0.125f, 1, 1}, 0.01f));

    ASSERT_TRUE(Update());
    EXPECT_EQ(Out("skyBackgroundLatLongMap").AsObject<TextureInstance>(), map) << "the same path loads once";
}

TEST_F(Backgrounds, TheSkyQuadFillsClipSpaceAndIsMadeOnce) {
    Use("VE_PhysicalSkyQuad"_id);
    ASSERT_TRUE(Update());
    // The owning pointer keeps the first world alive, so a second one could not reuse its address
    // and pass as the same.
    const AutoPtr<IWorld> first = Out("Quad").AsObject<IWorld>();
    ASSERT_TRUE(Update());
    EXPECT_EQ(Out("Quad").AsObject<IWorld>(), first.Get());

    UseCamera(Make<ARenderCamera>());
    Show(Solid(kGreen));
    // Two opposite corners are enough to show that the quad spans the picture in both directions.
    EXPECT_THAT(At(0, 0), IsColor(kGreen));
    EXPECT_THAT(At(799, 599), IsColor(kGreen));
}

} // namespace
} // namespace QEL::Testing
