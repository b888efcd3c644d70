/*
 * Draws small scenes into a 64 by 64 target and compares the pixels with rectangles or with a
 * second picture of the same scene. The fixture activates an orthographic camera on its draw
 * context and makes the effects; the free Draw function wraps geometry and effect in a render item
 * and draws that. Tests read the target through Extent, or through TakePicture where two pictures
 * are compared, since that one also clears the target. World matrices, overrides and clipping
 * planes set on the context stay there until replaced, so the order of calls within a test
 * matters.
 */
#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/meshes/ASymbolSet.h>
#include <qel/platform/devices/meshes/CoherentSplitMesh.h>
#include <qel/platform/devices/meshes/DrawManager.h>
#include <qel/platform/devices/meshes/InstancedMesh.h>
#include <qel/platform/devices/meshes/LODMesh.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/textures/TextureCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/platform/objects/math/GridLocaleStrategy.h>
#include <support/AllocationFaults.h>
#include <support/Cameras.h>
#include <support/DeviceTest.h>
#include <support/Meshes.h>
#include <support/Pictures.h>
#include <support/RunOnThreads.h>

namespace QEL::Devices {
namespace {

using namespace Testing;
using Usage = EVertexFieldUsage;

// Even, so that the origin falls on a corner between pixels: a whole world x lands on the pixel
// edge 32 + x and a y on 32 - y. The expected rectangles below follow from this.
constexpr int kSize = 64;

// The world matrix is set on each call, identity by default, so a placement from an earlier draw
// through this function does not carry over. Geometry and effect may be null; the test of bad
// geometry passes both.
void Draw(ADrawContext& context, const AutoPtr<IRenderGeom>& geometry, const AutoPtr<EffectInstance>& effect,
          const mat4f& world = {}) {
    context.WorldMatrix(world);
    Make<RenderItem>(geometry.Get(), effect.Get())->Draw(context, true);
}

/// The smallest rectangle around the pixels of a colour.
_Box2 Extent(const PixelImage& picture, const vec4f& color) {
    // Stays empty when no pixel matches. Colours are compared exactly, so blended or shaded pixels
    // do not count, and each match adds its whole square: a lone pixel at (3, 5) gives the box 3,
    // 5, 4, 6.
    _Box2 extent;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (ReadPixel(picture, x, y) == color) extent.IncludeBox({vec2f(vec2i(x, y)), vec2f(vec2i(x + 1, y + 1))});
    return extent;
}

/// A unit is a pixel; the origin is the middle of the picture, and y is up.
class MeshDrawing : public DeviceTest {
protected:
    // The base class is built first and mContext next, as its initializer needs Device(); only
    // then can the camera be activated on it.
    MeshDrawing() : DeviceTest(kSize, kSize) { OrthoCamera(kSize, kSize)->Activate(*mContext); }

    AutoPtr<SolidEffectInstance> Solid(const vec4f& color) {
        auto effect = NewEffectInstance<SolidEffectInstance>(&Device(), StockEffectNames::Solid());
        effect->Color(color.XYZ());
        return effect;
    }

    AutoPtr<EffectInstance> Lit() { return NewEffectInstance(&Device(), StockEffectNames::BasicMaterial()); }

    // White, point sampling and no resizing let the texels reach the target unchanged, which the
    // screen quad test relies on when it expects the pattern back with no difference at all.
    AutoPtr<EffectInstance> Textured(const PixelImage& image) {
        AutoPtr<ASimpleTexture> texture;
        Device().Textures().Acquire({image.width, image.height}, image.bytes.data(), EResizeMethod::None, texture);
        const auto effect = Solid(kWhite);
        effect->Texture(Make<TextureInstance>(texture, Make<PointClamp>()).Get());
        effect->TextureAlphaFlag(true);
        return effect;
    }

    /// What was drawn, which must be something; the targets are cleared for the next picture.
    PixelImage TakePicture() {
        // Without the check against black, two draws that both failed would give equal pictures
        // and pass a comparison.
        PixelImage picture = Picture();
        EXPECT_GT(MaxDifference(picture, FilledImage(kSize, kSize, kBlack)), 0.2f);
        Clear();
        return picture;
    }

    const AutoPtr<ADrawContext> mContext = Make<ADrawContext>(&Device());
};

// The red draw is only recorded when the positions change, so it must keep the old ones: x from
// -30 to -20 is pixels 2 to 12, and the edit moves green by 40 to 42 to 52. The blue draw comes
// after the buffer was paged out and must still find the edited positions; moved down by 30, its y
// runs from -20 to 0, pixels 32 to 52.
TEST_F(MeshDrawing, ABufferEditedBetweenTwoRecordedDrawsShowsOldThenNew) {
    const auto quad = QuadMesh({-30, 10}, {-20, 30});
    Draw(*mContext, quad, Solid(kRed));
    {
        ChannelWriter<vec3f> positions(quad->VertexBuffer(), Usage::Position);
        for (int vertex = 0; vertex < positions.Size(); ++vertex)
            positions.Set(vertex, positions[vertex] + vec3f(40, 0, 0));
    }
    Draw(*mContext, quad, Solid(kGreen));
    Device().Finish();
    quad->PageOut();
    Draw(*mContext, quad, Solid(kBlue), mat4f::Translation({0, -30, 0}));

    const PixelImage picture = Picture();
    EXPECT_EQ(Extent(picture, kRed), _Box2(2, 2, 12, 22));
    EXPECT_EQ(Extent(picture, kGreen), _Box2(42, 2, 52, 22));
    EXPECT_EQ(Extent(picture, kBlue), _Box2(42, 32, 52, 52));
}

TEST_F(MeshDrawing, EightThreadsMakeEditDrawAndReleaseAsOneDoes) {
    constexpr int kThreads = 8;
    const auto lit = Lit();
    // Draws one row of 8-pixel cells, centred from -28 to 28, so the eight rows fill the picture
    // without overlapping. That makes the result independent of the order in which threads draw
    // them.
    const auto drawRow = [&](ADrawContext& context, int row, const AutoPtr<SimpleMesh>& shared) {
        for (int column = 0; column < kThreads; ++column) {
            const mat4f cell = mat4f::Translation({float(8 * column - 28), float(8 * row - 28), 0});
            const auto own = QuadMesh({-4, -4}, {4, 4}, 5);
            // One corner is pulled to the middle of the cell, a different one from cell to cell,
            // so an edit that got lost or reached another thread's quad would show.
            ChannelWriter<vec3f>(own->VertexBuffer(), Usage::Position).Set((row + column) % 4, {0, 0, 5});
            Draw(context, own, Solid({float(row) / kThreads, float(column) / kThreads, 1, 1}), cell);

            // All rows share this mesh, which starts with positions only, so threads can ask for
            // its channels at the same time. Each row also pages it out once, on the diagonal,
            // while others may be drawing it.
            shared->ComputeMissingChannels(*lit->RequiredVertexFormat());
            Draw(context, shared, lit, cell);
            if (column == row) shared->PageOut();
        }
    };
    // Each run gets a new sphere without normals. Were the serial one reused, the threads would
    // find its channels already made and that contention would go untested.
    const auto bareSphere = [] { return MeshOf(EPrimitiveType::TriangleList, CornersOf(*SphereMesh({}, 3, 8))); };

    const auto serialSphere = bareSphere();
    for (int row = 0; row < kThreads; ++row)
        drawRow(*mContext, row, serialSphere);
    const PixelImage serial = TakePicture();
    DumpPicture(serial, "threads");

    const auto sphere = bareSphere();
    RunOnThreads(kThreads, [&](int row) {
        // Each thread records through its own device clone and its own context, which must be
        // pointed at that clone before the first draw. Only the sphere, the lit effect and what
        // lies behind the devices are shared.
        const auto device = Device().AcquireClone();
        const auto context = mContext->Clone();
        context->VirtualDevice(device.Get());
        drawRow(*context, row, sphere);
        Device().ReleaseClone(*device);
    });
    EXPECT_EQ(MaxDifference(Picture(), serial), 0);
}

TEST_F(MeshDrawing, InstancedEqualsPlain) {
    const auto box = BoxMesh();
    const mat4f placements[] = {
        mat4f::Scaling({20, 9, 4}) * mat4f::Rotation({1, 2, 3}, 0.7f) * mat4f::Translation({-25, -20, 0}),
        mat4f::Scaling({7, 25, 5}) * mat4f::Rotation({3, 1, 1}, -0.2f) * mat4f::Translation({5, 0, 2}),
    };

    // The matrix may start at either set.
    for (const int firstSet : {1, 2}) {
        // Four Float4 fields in consecutive texture coordinate sets take 64 bytes, the rows of one
        // matrix, so the placements can be copied in as two vertices. With firstSet 2 the rows
        // occupy sets 2 to 5.
        VertexFormat record;
        for (int row = 0; row < 4; ++row)
            record.AppendField(TexCoordUsage(firstSet + row), EVertexFieldType::Float4);
        VertexBufferBuilder records(record);
        records.AddVertices(2, placements);
        const auto instanced = Make<InstancedMesh>(box->PrimitiveType(), box->VertexBuffer(), box->IndexBuffer(),
                                                   records.ToVertexBuffer());

        // The effects are made anew for each firstSet, because the instanced flag set below would
        // otherwise still be on when the next round draws the plain boxes.
        for (const auto& effect : {Lit(), Textured(PatternImage(2, 2))}) {
            for (const mat4f& placement : placements)
                Draw(*mContext, box, effect, placement);
            const PixelImage plain = TakePicture();

            effect->InstancedFlag(true);
            Draw(*mContext, instanced, effect);
            // The matrices take different routes to the shader, so rounding may differ: one step
            // of 1/255 passes, two do not.
            EXPECT_LE(MaxDifference(TakePicture(), plain), 1.5f / 255);
        }
    }
}

TEST_F(MeshDrawing, EveryWayToHoldTheSameTrianglesGivesOnePicture) {
    const auto sphere = SphereMesh({0, 0, 25}, 30);
    const auto effect = Textured(PatternImage(8, 8));
    Draw(*mContext, sphere, effect);
    const PixelImage expected = TakePicture();
    const EPrimitiveType type = sphere->PrimitiveType();

    IndexBufferBuilder indices;
    indices.AddIndices(*sphere->IndexBuffer(), 0, type);
    // Four holders of the same triangles: 32-bit indices, channels added to a clone, a split mesh,
    // and that split mesh as a level of detail.
    const auto wide = Make<SimpleMesh>(type, sphere->VertexBuffer(), indices.ToIndexBuffer(EIndexWidth::Bits32));
    const auto streams = sphere->Clone();
    streams->ComputeMissingChannels(VertexFormat(EVertexFormat::StandardPrimitive | EVertexFormat::PackedColor));
    const auto split = Make<CoherentSplitMesh>(type, *streams->VertexBuffer(), sphere->IndexBuffer(), 30);
    const auto levels = Make<LODMesh>();
    levels->AddMesh(15, QuadMesh());
    levels->AddMesh(4, split);
    // At 3, the level added with 4 has to be drawn. The level added with 15 is a plain quad, so
    // choosing it would change the picture.
    mContext->CurrentLOD(3);

    for (const auto& geometry : std::initializer_list<AutoPtr<IRenderGeom>>{wide, streams, split, levels}) {
        Draw(*mContext, geometry, effect);
        EXPECT_EQ(MaxDifference(TakePicture(), expected), 0);
    }
}

TEST_F(MeshDrawing, BadGeometryIsReportedAndTheDeviceGoesOn) {
    const std::vector<vec3f> corners = CornersOf(*QuadMesh({-9, -9}, {9, 9}));
    // The corners are the quad's two triangles written out, six positions numbered 0 to 5, so
    // index 6 is the first one past the end.
    Draw(*mContext, MeshOf(EPrimitiveType::TriangleList, corners, {0, 1, 2, 3, 4, 6}), Solid(kRed));
    EXPECT_THAT(TakeErrors(), testing::ElementsAre(testing::HasSubstr("beyond")));
    Draw(*mContext, MeshOf(EPrimitiveType(7), corners), Solid(kRed));
    EXPECT_THAT(TakeErrors(), testing::ElementsAre(testing::HasSubstr("primitive type")));

    // Nothing here can be drawn: no geometry, no effect, a mesh without buffers, one without
    // vertices, and instances without records. No red pixel may appear, from these or from the two
    // reported draws above.
    Draw(*mContext, nullptr, Solid(kRed));
    Draw(*mContext, QuadMesh(), nullptr);
    Draw(*mContext, Make<SimpleMesh>(), Solid(kRed));
    Draw(*mContext, MeshOf(EPrimitiveType::LineList, {}), Solid(kRed));
    Draw(*mContext, Make<InstancedMesh>(EPrimitiveType::TriangleList, QuadMesh()->VertexBuffer(), nullptr, nullptr),
         Solid(kRed));
    EXPECT_TRUE(Extent(Picture(), kRed).IsEmpty());

    // The same corners without indices still draw after all the failures: -9 to 9 becomes 23 to 41
    // on both axes.
    Draw(*mContext, MeshOf(EPrimitiveType::TriangleList, corners), Solid(kGreen));
    EXPECT_EQ(Extent(Picture(), kGreen), _Box2(23, 23, 41, 41));
}

TEST_F(MeshDrawing, AnItemsPlanesAndCallbacksHoldForItsDrawOnly) {
    const auto item = Make<RenderItem>(QuadMesh({-8, -8}, {8, 8}).Get(), Solid(kRed).Get());
    // The plane keeps x of 2 and more, so the red quad shrinks from -8..8 to 2..8, pixels 34 to
    // 40. The draw callback lifts it by 20, to y from 12 to 28, pixels 4 to 20.
    item->ClippingPlanes(Make<XPlaneSet<float>>(XPlaneSet<float>{{{1, 0, 0}, -2}}).Get());
    item->DrawMethodCB([](ADrawContext& context) {
        context.WorldMatrix(mat4f::Translation({0, 20, 0}));
        DrawManager::StdDraw(context);
    });
    item->DrawPassCB([](ADrawContext& context, const EffectInstance& effect) {
        context.CurrentItem()->ObjectID(context.CurrentItem()->ObjectID() + 1);
        DrawManager::StdDrawPass(context, effect);
    });
    item->ObjectID(41);

    // Only the clone is drawn, so planes, callbacks and object ID must all have been copied. The
    // green draw of the same geometry then shows its full 24 to 40, neither cut nor moved. The ID
    // goes from 41 to 42 because the pass callback runs once.
    const auto clone = item->Clone();
    clone->Draw(*mContext, true);
    Draw(*mContext, item->RenderGeometry(), Solid(kGreen));
    EXPECT_EQ(Extent(Picture(), kRed), _Box2(34, 4, 40, 20));
    EXPECT_EQ(Extent(Picture(), kGreen), _Box2(24, 24, 40, 40));
    EXPECT_EQ(clone->ObjectID(), 42);

    // A method set on the context takes precedence over the item's own callback. As this one does
    // nothing, no pass runs and the ID stays at 42.
    mContext->OverrideDrawMethod([](ADrawContext&) {});
    clone->Draw(*mContext, true);
    EXPECT_EQ(clone->ObjectID(), 42);
}

TEST_F(MeshDrawing, SortKeysGroupByEffectThenInstanceAndChangesAskForChannelsAgain) {
    const AutoPtr<EffectInstance> effects[] = {Solid(kRed), Lit(), Solid(kGreen), Lit()};
    std::vector<AutoPtr<RenderItem>> items;
    for (int i = 0; i < 40; ++i)
        items.push_back(Make<RenderItem>(QuadMesh().Get(), effects[i % 4].Get()));
    // The items cycle through four instances of two effects. Sorted, they must form four runs of
    // ten with the two instances of an effect side by side: three changes of instance, of which
    // one changes the effect.
    std::ranges::sort(items, {}, [](const auto& item) { return item->SortKey(); });

    int effectChanges = 0;
    int instanceChanges = 0;
    for (std::size_t i = 1; i < items.size(); ++i) {
        effectChanges += items[i]->EffectInst()->Effect() != items[i - 1]->EffectInst()->Effect();
        instanceChanges += items[i]->EffectInst() != items[i - 1]->EffectInst();
    }
    EXPECT_EQ(effectChanges, 1);
    EXPECT_EQ(instanceChanges, 3);

    // A clone takes over the knowledge that the channels are there, but a new effect instance may
    // need others, so setting one has to raise the question again.
    items[0]->ValidateMissingChannels();
    EXPECT_FALSE(items[0]->Clone()->NeedsMissingChannels());
    items[0]->EffectInst(Lit().Get());
    EXPECT_TRUE(items[0]->NeedsMissingChannels());
}

TEST_F(MeshDrawing, SortKeysOrderInstancesAndGeometriesAsTheyWereMadeWhereverTheyLie) {
    // A multi-threaded walk draws in the order of the keys, larger first. Were that the order of addresses, which
    // change from run to run, two surfaces that meet at equal depths would come out differently each time. Every item
    // stays alive, so that the next objects lie elsewhere.
    std::vector<AutoPtr<RenderItem>> kept;
    for (int i = 0; i < 16; ++i) {
        // Red and green share a geometry, so their instances decide; red and other share an
        // instance, so their geometries decide. Other has a later geometry than green but the
        // earlier instance, which shows which of the two counts first.
        const auto red = Make<RenderItem>(QuadMesh().Get(), Solid(kRed).Get());
        const auto green = Make<RenderItem>(red->RenderGeometry(), Solid(kGreen).Get());
        const auto other = Make<RenderItem>(QuadMesh().Get(), red->EffectInst());
        EXPECT_GT(red->SortKey(), green->SortKey());
        EXPECT_GT(red->SortKey(), other->SortKey());
        EXPECT_GT(other->SortKey(), green->SortKey()) << "the instance ranks above the geometry";
        kept.insert(kept.end(), {red, green, other});
    }
}

TEST_F(MeshDrawing, ScreenShapesAndBoxesThatFindNoMemoryAnswerFalseAndTheNextOnesDraw) {
    // Outside a frame, as a host may draw them, nothing else would catch what they throw. Each is drawn once first, and
    // the driver carries out each round's draws after its window: the driver's shader compiler cannot be run out of
    // memory.
    const auto white = Solid(kWhite);
    const SBox3 box{vec3d(0, 0, 0), vec3d(1, 1, 1)};
    ASSERT_TRUE(DrawManager::DrawScreenQuad(*mContext, *white));
    ASSERT_TRUE(DrawManager::DrawBox(*mContext, box, true, kGreen));
    Device().Finish();
    int thrown = 0;
    int failed = 0;
    // Each round lets one more allocation succeed, so the failure moves step by step through both
    // draws until they fit. The flags start as true, so a draw that throws is counted as thrown
    // and not also as an answer of false.
    for (std::size_t allowed = 0; allowed < 300; ++allowed) {
        bool isQuadDrawn = true;
        bool isBoxDrawn = true;
        {
            // The window closes before Finish and before the errors are taken, which may need
            // memory themselves.
            const auto out = MemoryRunsOut::AfterAllocations(allowed);
            thrown += HasThrown([&] { isQuadDrawn = DrawManager::DrawScreenQuad(*mContext, *white); });
            thrown += HasThrown([&] { isBoxDrawn = DrawManager::DrawBox(*mContext, box, true, kGreen); });
        }
        failed += int(!isQuadDrawn) + int(!isBoxDrawn);
        Device().Finish();
    }
    const std::vector<std::string> errors = TakeErrors();

    EXPECT_EQ(thrown, 0);
    EXPECT_GT(failed, 0);
    for (const std::string& error : errors)
        EXPECT_THAT(error, testing::HasSubstr("out of memory"));
    ASSERT_TRUE(DrawManager::DrawScreenQuad(*mContext, *Solid(kRed)));
    EXPECT_THAT(Pixel(kSize / 2, kSize / 2), IsColor(kRed));
}

TEST_F(MeshDrawing, ScreenShapesIgnoreTheSceneAndLeaveItAsItWas) {
    // Each of these would spoil a screen shape that heeded it: a tenth of the size, blue instead
    // of its own colour, or only the right half.
    mContext->WorldMatrix(mat4f::Scaling(0.1f));
    mContext->OverrideEffect(Solid(kBlue).Get());
    mContext->OverrideColor(kBlue);
    mContext->ClippingPlanes(Make<XPlaneSet<float>>(XPlaneSet<float>{{{1, 0, 0}, 0}}).Get());
    const std::uint64_t view = mContext->ViewStamp();
    const RenderStates states = Device().CurrentStates();

    const PixelImage pattern = PatternImage(kSize, kSize);
    ASSERT_TRUE(DrawManager::DrawScreenQuad(*mContext, *Textured(pattern)));
    EXPECT_EQ(MaxDifference(Picture(), pattern), 0);

    // The pattern lies in front, at depth 0.
    Device().Viewport({8, 4, 40, 60});
    // At depth 0.5 this quad lies behind the pattern and must leave it whole. The next call
    // differs only in its flag, which makes the quad cover the viewport regardless of depth.
    DrawManager::DrawScreenQuad(*mContext, *Solid(kWhite), false, 0.5f);
    EXPECT_EQ(MaxDifference(Picture(), pattern), 0);
    DrawManager::DrawScreenQuad(*mContext, *Solid(kWhite), true, 0.5f);
    // Rectangles count from the viewport's corner at (8, 4), with y down: 1, 2, 11, 7 becomes 9,
    // 6, 19, 11. The mesh is mapped from a 20 by 10 window onto a 10 by 20 one: x 110 to 120 gives
    // 5 to 10, so 13 to 18, and y 200 to 205 gives 20 to 30, so 24 to 34.
    DrawManager::DrawScreenRect(*mContext, *Solid(kRed), {1, 2, 11, 7});
    DrawManager::DrawScreenMesh(*mContext, *Solid(kGreen), *QuadMesh({110, 200}, {120, 205}), {100, 200, 120, 210},
                                {0, 20, 10, 40});

    const PixelImage picture = Picture();
    EXPECT_EQ(Extent(picture, kWhite), _Box2(8, 4, 40, 60));
    EXPECT_EQ(Extent(picture, kRed), _Box2(9, 6, 19, 11));
    EXPECT_EQ(Extent(picture, kGreen), _Box2(13, 24, 18, 34));
    EXPECT_EQ(mContext->ViewStamp(), view);
    EXPECT_TRUE(Device().CurrentStates() == states);
}

TEST_F(MeshDrawing, BoxesAreInWorldCoordinatesWhateverTheNodesPlacement) {
    // Neighbouring floats are 256 apart at 3e9, so boxes a few units wide survive only if the far
    // offset is cancelled in double precision. The view brings this point to the middle of the
    // picture at a distance of 10, and the world scale of 7 must have no effect.
    const vec3d far(3e9, -2e9, 0);
    GridLocaleStrategy locales;
    mContext->ViewMatrix(mat4d::Translation(vec3d(0, 0, 10) - far));
    mContext->Locale(locales.GetLocale(far));
    mContext->WorldMatrix(mat4f::Scaling(7));

    ASSERT_TRUE(DrawManager::DrawBox(*mContext, {far + vec3d(2, 4, 0), far + vec3d(12, 24, 50)}, true, *Solid(kRed)));
    // The half units put the lines on pixel centres: -20.5 becomes 11.5, inside pixel 11, and -4.5
    // becomes 27.5, inside pixel 27, whose far edge is 28. The black pixel checked last shows that
    // only edges were drawn.
    ASSERT_TRUE(
        DrawManager::DrawBox(*mContext, {far + vec3d(-20.5, -20.5, 0), far - vec3d(4.5, 4.5, -1)}, false, kGreen));

    const PixelImage picture = Picture();
    EXPECT_EQ(Extent(picture, kRed), _Box2(34, 8, 44, 28));
    EXPECT_NEAR(Depth(40, 20), 0.1, 0.01) << "the near face is a front face";
    EXPECT_EQ(Extent(picture, kGreen), _Box2(11, 36, 28, 53));
    EXPECT_EQ(ReadPixel(picture, 20, 44), kBlack);
}

TEST_F(MeshDrawing, SymbolsKeepTheirSizeOnTheScreen) {
    const auto symbols = Make<ASymbolSet>();
    symbols->AddSymbol({.mPosition = {-2, 2, 0}, .mColor = kRed});
    symbols->AddSymbol({.mPosition = {1, -1, 0}, .mColor = kGreen});
    symbols->Complete();
    // The scale moves the positions but not the size: (-2, 2) goes to pixel (12, 12) and (1, -1)
    // to (42, 42), and each symbol still reaches 8 pixels to every side.
    Draw(*mContext, symbols, NewEffectInstance(&Device(), StockEffectNames::SymbolSet()), mat4f::Scaling(10));

    EXPECT_EQ(Extent(Picture(), kRed), _Box2(4, 4, 20, 20));
    EXPECT_EQ(Extent(Picture(), kGreen), _Box2(34, 34, 50, 50));
}

} // namespace
} // namespace QEL::Devices
