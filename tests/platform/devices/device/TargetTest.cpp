/*
 * Draws, clears, copies and reads back small render targets on a real device and compares the
 * pixels with areas worked out by hand. Tests share a fixture whose colour and depth targets are 8
 * by 8, so a quarter of clip space is 4 by 4 pixels. Most drawing is in red, and one helper turns
 * the picture read back into a rectangle, which shows a flip, a shift or a wrong clip as different
 * numbers. Device state such as targets, viewport and scissor carries over from step to step
 * within a test, so the order of the calls matters.
 */
#include <qel/platform/devices/device/AFormatConvertor.h>
#include <qel/platform/devices/device/ScopedDeviceState.h>
#include <qel/platform/devices/device/targets/ASwapChain.h>
#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/devices/states/StateSetter.h>

#include <support/AllocationFaults.h>
#include <support/DeviceTest.h>
#include <support/RawDrawing.h>

#include <thread>

namespace QEL::Devices {
namespace {

using namespace Testing;
using testing::ElementsAre;
using testing::HasSubstr;

// The corners are left, bottom, right, top with y up, so this is the left half of x and the upper
// half of y. On an 8 by 8 target it must cover pixels (0, 0) to (4, 4); a picture turned upside
// down would show it at (0, 4) to (4, 8).
constexpr _Box2 kTopLeftOfClipSpace{-1, 0, 0, 1};

// A raster that is nothing but a cube with faces 8 wide. The storage it hands out is its own
// member, so the pointer must not outlast the Cube.
class Cube final : public IBaseRaster {
public:
    const TextureStorage* Storage() const override { return &mStorage; }

private:
    TextureStorage mStorage{{.type = EBitmapType::Cube, .width = 8}};
};

class Targets : public DeviceTest {
protected:
    Targets() : DeviceTest(8, 8) {}

    // Square targets from the device's cache. The answer is null where the request is refused,
    // which the test of bad requests relies on.
    AutoPtr<ATarget> Acquire(int size, EFormat format = EFormat::B8G8R8A8, int samples = 1) {
        return Device().Targets().AcquireTarget(size, size, format, samples);
    }

    /// The bounds of the red pixels, which must fill them.
    _Box2 RedArea(const ATarget* target = nullptr) const {
        const PixelImage picture = Picture(target);
        _Box2 bounds;
        int count = 0;
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                // Red alone is looked at, so white would count as well; black, green and blue do
                // not.
                if (ReadPixel(picture, x, y).x < 0.5f) continue;
                bounds.IncludeBox({float(x), float(y), x + 1.0f, y + 1.0f});
                ++count;
            }
        }
        // The box is trusted only if the red pixels fill it. Red at (0, 0) and (1, 1) gives a box
        // of 2 by 2, area 4, but a count of 2, so the answer is the empty box and the comparison
        // with the expected area fails.
        return count == bounds.Width() * bounds.Height() ? bounds : _Box2();
    }
};

TEST_F(Targets, RowZeroIsTheTopOfClipSpaceViewportScissorAndClears) {
    FillRectangle(Device(), kRed, kTopLeftOfClipSpace);
    EXPECT_EQ(RedArea(), _Box2(0, 0, 4, 4));

    Clear();
    Device().ClearRegion({1, 2}, {4, 3}, EClearFlags::Color, kRed);
    EXPECT_EQ(RedArea(), _Box2(1, 2, 4, 3));

    Clear();
    // The numbers are edges, not a size: 2 to 8 by 1 to 5 is 6 wide and 4 high. Its top left
    // quarter is 3 by 2, hence (2, 1) to (5, 3).
    Device().Viewport({2, 1, 8, 5});
    FillRectangle(Device(), kRed, kTopLeftOfClipSpace);
    EXPECT_EQ(RedArea(), _Box2(2, 1, 5, 3));

    // Setting the target brings back the viewport of the whole target. With the last one still in
    // force, which starts at y = 1, row 0 of the scissor's area could not turn red.
    Device().SetTarget(ColorTarget());
    Clear();
    Device().ScissorRect({5, 0, 7, 3});
    StateSetter scissor(Device());
    scissor.ScissorEnable(true);
    scissor.CommitNewStates();
    FillRectangle(Device(), kRed);
    EXPECT_EQ(RedArea(), _Box2(5, 0, 7, 3));
}

TEST_F(Targets, ATargetSamplesUprightWithOrWithoutMultisampling) {
    for (const int samples : {1, 4}) {
        const auto source = Acquire(8, EFormat::R8G8B8A8, samples);
        // The source is not cleared between the two areas. The second contains the first, so red
        // left from the first round does no harm; in the other order it would.
        for (const _Box2& area : {_Box2(0, 0, 3, 2), _Box2(0, 0, 5, 4)}) {
            {
                // The fixture's own targets must be back before the texture is drawn, or the
                // source would be sampled while it is drawn into.
                const ScopedTargets restore(Device());
                Device().SetTarget(source.Get());
                Device().Viewport(area);
                FillRectangle(Device(), kRed);
            }
            DrawTexture(Device(), *source->Storage());
            EXPECT_EQ(RedArea(), area) << samples;
        }
    }
}

TEST_F(Targets, WhatIsDrawnAtTheTopOfACubeFaceLiesUpward) {
    const auto cube = Make<Cube>();
    const auto plusZ = Make<ATarget>(Device(), cube, 4);
    Device().SetTarget(plusZ.Get());
    FillRectangle(Device(), kRed, kTopLeftOfClipSpace);
    EXPECT_EQ(RedArea(plusZ.Get()), _Box2(0, 0, 4, 4));

    // Looking along +z with y up, x runs to the right.
    Device().SetTarget(ColorTarget());
    Device().SetTexture(0, cube->Storage(), {.filter = ETextureFilter::Point});
    // Turns uv into a direction through the +z face: uv (0, 0) becomes (-1, 1, 1), the face's
    // upper left corner. The quarter drawn at the top left of the face must therefore come out at
    // the top left here.
    DrawRectangle(Device(), RectangleProgram("uniform samplerCube image; out vec4 result;",
                                             "result = texture(image, vec3(2 * uv.x - 1, 1 - 2 * uv.y, 1));"));
    EXPECT_EQ(RedArea(), _Box2(0, 0, 4, 4));
}

TEST_F(Targets, AClearIsConfinedToTheViewportAndIgnoresWriteMasks) {
    StateSetter masks(Device());
    masks.SetWriteMask(0, EColorWriteEnable::None);
    masks.DepthWriteEnable(false);
    masks.StencilWriteMask(0);
    masks.CommitNewStates();
    // Leaves no trace as long as the masks hold; if they did not, red would show outside the
    // viewport below.
    FillRectangle(Device(), kRed);

    Device().Viewport({1, 2, 4, 6});
    Device().Clear(EClearFlags::All, kRed, 7, 0.25f);
    // Nearer than the cleared depth, so the depth test does not stop it. Colour stays red and
    // depth stays 0.25 because the masks are in force again after the clear went past them.
    FillRectangle(Device(), kGreen, kWholeClipSpace, 0.1f);

    EXPECT_EQ(RedArea(), _Box2(1, 2, 4, 6));
    EXPECT_NEAR(Depth(1, 2), 0.25f, 1e-6f);
    EXPECT_EQ(Stencil(1, 2), 7);
    // Just outside the viewport on the left, and in the next line just below it, since its right
    // and bottom edges are exclusive: both keep what they held before.
    EXPECT_EQ(Depth(0, 2), 1.0f);
    EXPECT_EQ(Stencil(1, 6), 0);
}

TEST_F(Targets, EveryColourFormatHoldsWhatWasDrawnInItsOwnByteOrder) {
    const vec4f color{0.2f, 0.4f, 0.6f, 0.8f};
    for (int code = 0; code < AFormatConvertor::kFormatCount; ++code) {
        const auto format = EFormat(code);
        if (!Device().Caps().IsFormatSupported(format, ERasterUsage::ColorTarget)) continue;

        EXPECT_EQ(AFormatConvertor::FromName(AFormatConvertor::FormatsTable(code).name), format);
        // The expected value goes through the same format on the processor's side, so what the
        // format rounds off or does not hold is missing from both sides of the comparison.
        PixelImage expected(1, 1, 1, format);
        WritePixel(expected, 0, 0, 0, color);
        // Three pixels of one or two bytes make rows of 3 or 6 bytes, no multiple of four. Reading
        // the last pixel of the last row would go wrong if the padding of rows were misjudged.
        UseTargets(3, 3, format);
        FillRectangle(Device(), color);
        EXPECT_THAT(Pixel(2, 2), IsColor(ReadPixel(expected, 0, 0))) << code;
    }

    UseTargets(1, 1, EFormat::B8G8R8A8);
    Clear(color);
    // 0.2, 0.4, 0.6 and 0.8 of 255 are 51, 102, 153 and 204; blue lies first in memory, then
    // green, red and alpha.
    EXPECT_EQ(Picture().bytes, BytesOf<std::uint8_t>({153, 102, 51, 204}));
    EXPECT_EQ(Device().Caps().GetCompatibleFormat(EFormat::A8, ERasterUsage::ColorTarget), EFormat::B8G8R8A8);
}

TEST_F(Targets, SeveralTargetsOfMixedFormatsAreWrittenAtOnceAroundAnEmptySlot) {
    const auto distances = Acquire(8, EFormat::R32Float);
    Device().SetTargets(std::array<ATarget*, 3>{ColorTarget(), nullptr, distances.Get()}, nullptr);
    DrawRectangle(Device(), RectangleProgram("out vec4 results[3];", "results[0] = color; results[2] = vec4(1234.5);"),
                  kBlue);

    EXPECT_EQ(Device().TargetCount(), 3);
    EXPECT_THAT(Pixel(3, 3), IsColor(kBlue));
    // 1234.5 is exact in a float, so equality is fair, and being far above 1 it shows that the
    // value was not clamped. It is in the third slot, so the empty one does not move the later
    // outputs up.
    EXPECT_EQ(Pixel(3, 3, distances.Get()).x, 1234.5f);
}

TEST_F(Targets, ADepthTargetMayBeAloneOrLargerAndASmallerOneClipsNothing) {
    Device().SetTarget(nullptr, DepthTarget());
    FillRectangle(Device(), kRed, kWholeClipSpace, 0.25f);
    EXPECT_NEAR(Depth(7, 7), 0.25f, 1e-6f);

    for (const int size : {16, 4}) {
        Device().SetTarget(ColorTarget(), Acquire(size, EFormat::D24S8).Get());
        Clear();
        FillRectangle(Device(), kRed, kWholeClipSpace, 0.25f);
        // Covers the right half, behind the red. With the larger depth target the depth test
        // rejects it and all stays red; with the smaller one no depth is tested, so green wins
        // there and red keeps (0, 0) to (4, 8). Clipping to the 4 by 4 depth target would have
        // left less.
        FillRectangle(Device(), kGreen, {0, -1, 1, 1}, 0.5f);
        EXPECT_EQ(RedArea(), size == 16 ? _Box2(0, 0, 8, 8) : _Box2(0, 0, 4, 8));
    }
}

TEST_F(Targets, MultisamplingBlendsAHalfCoveredPixel) {
    UseTargets(8, 8, EFormat::B8G8R8A8, 8);
    // The right edge lies at (0.125 + 1) / 2 * 8 = 4.5 pixels, so column 4 is half covered.
    FillRectangle(Device(), kRed, {-1, -1, 0.125f, 1});

    EXPECT_EQ(ColorTarget()->MultiSampleType(), 8);
    EXPECT_THAT(Pixel(4, 4), IsColor({0.5f, 0, 0, 1}));
}

TEST_F(Targets, CopiesWorkBetweenAllSampleCounts) {
    // Pairs of sample counts, source first: plain copies, spreading one sample over four,
    // resolving, equal counts, and two different counts above one.
    for (const auto& [from, to] : {std::pair(1, 1), {1, 4}, {4, 1}, {4, 4}, {2, 4}}) {
        SCOPED_TRACE(testing::Message() << from << " to " << to);
        UseTargets(8, 8, EFormat::B8G8R8A8, from);
        Device().ClearRegion({0, 0}, {4, 2}, EClearFlags::All, kRed, 5, 0.25f);

        const auto color = Acquire(8, EFormat::R16G16B16A16Float, to);
        EXPECT_TRUE(Device().CopyTarget(ColorTarget(), color.Get()));
        EXPECT_EQ(RedArea(color.Get()), _Box2(0, 0, 4, 2));

        // Half the size, so the copy shrinks the picture and the red 4 by 2 becomes 2 by 1.
        const auto small = Acquire(4, EFormat::B8G8R8A8, to);
        EXPECT_TRUE(Device().CopyTarget(ColorTarget(), small.Get()));
        EXPECT_EQ(RedArea(small.Get()), _Box2(0, 0, 2, 1));

        const auto region = Acquire(8, EFormat::B8G8R8A8, to);
        // The source's corner (-1, 1) lands on (4, 3), so everything moves by (5, 2), even though
        // column -1 does not exist. Of the red, row 1 is inside the region: columns 0 to 4 go to 5
        // to 9 and are cut at 8, which leaves (5, 3) to (8, 4).
        EXPECT_TRUE(Device().CopyTargetRegion(ColorTarget(), {-1, 1, 4, 8}, region.Get(), {4, 3}));
        EXPECT_EQ(RedArea(region.Get()), _Box2(5, 3, 8, 4));

        const auto depth = Acquire(8, EFormat::D24S8, to);
        EXPECT_TRUE(Device().CopyDepthStencil(DepthTarget(), depth.Get()));
        EXPECT_NEAR(Depth(3, 1, depth.Get()), 0.25f, 1e-6f);
        EXPECT_EQ(Stencil(3, 1, depth.Get()), 5);
        EXPECT_EQ(Depth(3, 2, depth.Get()), 1.0f);

        // A region stays in place, and leaves the rest of the destination, and what lies outside both, alone.
        const auto part = Acquire(8, EFormat::D24S8, to);
        Device().SetTarget(nullptr, part.Get());
        Device().ClearRegion({0, 0}, {8, 8}, EClearFlags::DepthStencil, kBlack, 2, 0.75f);
        // Cut to the targets, the region is columns 2 to 8 of row 0. Pixel (3, 0) gets the
        // source's 0.25; (1, 0) and (3, 1) lie outside and keep 0.75; (4, 0) lies inside, where
        // the source holds 1.0.
        EXPECT_TRUE(Device().CopyDepthStencilRegion(DepthTarget(), {2, -3, 20, 1}, part.Get()));
        EXPECT_NEAR(Depth(3, 0, part.Get()), 0.25f, 1e-6f);
        EXPECT_EQ(Stencil(3, 0, part.Get()), 5);
        EXPECT_NEAR(Depth(1, 0, part.Get()), 0.75f, 1e-6f);
        EXPECT_NEAR(Depth(3, 1, part.Get()), 0.75f, 1e-6f);
        EXPECT_NEAR(Depth(4, 0, part.Get()), 1.0f, 1e-6f);
        Device().SetTarget(ColorTarget(), DepthTarget());

        // Every sample has received the depth, not just the one that is read back.
        Device().SetTarget(color.Get(), depth.Get());
        // Where the copied depth is 0.25 the green is behind it and must fail in all samples: one
        // sample without that depth would mix green into the red at (3, 1). At (3, 2) the depth is
        // 1.0 and green passes.
        FillRectangle(Device(), kGreen);
        EXPECT_THAT(Pixel(3, 1, color.Get()), IsColor(kRed));
        EXPECT_THAT(Pixel(3, 2, color.Get()), IsColor(kGreen));
    }
}

TEST_F(Targets, ACopyMayOverlapItselfAndIgnoresTheScissor) {
    Device().ClearRegion({0, 0}, {2, 2}, EClearFlags::Color, kRed);
    Device().ScissorRect({0, 0, 0, 0});
    StateSetter scissor(Device());
    scissor.ScissorEnable(true);
    scissor.CommitNewStates();
    // Would paint everything red if the empty scissor were not in force, so it proves that the
    // copy below really has a scissor to ignore.
    FillRectangle(Device(), kRed);

    // Moves the picture down by one row within one target: red rows 0 and 1 land on 1 and 2, and
    // row 0 stays, which gives three rows. Copying row by row from the top in place would smear
    // the red down to the last row.
    EXPECT_TRUE(Device().CopyTargetRegion(ColorTarget(), {0, 0, 8, 7}, ColorTarget(), {0, 1}));
    EXPECT_EQ(RedArea(), _Box2(0, 0, 2, 3));
}

TEST_F(Targets, AReturnedTargetIsReusedOnlyOnceNobodyRefersToIt) {
    auto first = Acquire(4);
    const ATarget* const address = first.Get();
    first->ReleaseToCache();
    // A second return must change nothing; the target must not be handed out twice for it, as the
    // last check on the cache shows.
    first->ReleaseToCache();
    EXPECT_FALSE(first->IsReady());
    // The target is back in the cache but still referred to by `first`, so a request of the same
    // size gets another one.
    EXPECT_NE(Acquire(4), first);

    first = nullptr;
    // A free target of another size does not answer the request; the address is compared, never
    // followed.
    EXPECT_NE(Acquire(5).Get(), address);
    const auto again = Acquire(4);
    EXPECT_EQ(again.Get(), address);
    EXPECT_TRUE(again->IsReady());
    EXPECT_NE(Acquire(4), again);

    // Made directly and not acquired from the cache, so returning it has no effect and it stays
    // ready.
    const auto hosts = Make<ATarget>(Device(), TargetDesc{4, 4});
    hosts->ReleaseToCache();
    EXPECT_TRUE(hosts->IsReady());
}

TEST_F(Targets, BadRequestsAreReportedAndTheDeviceGoesOn) {
    EXPECT_FALSE(Acquire(Device().Caps().maxTextureSize + 1));
    EXPECT_FALSE(Acquire(0));
    EXPECT_FALSE(Acquire(4, EFormat(70)));
    EXPECT_FALSE(Device().CopyTarget(ColorTarget(), nullptr));
    EXPECT_FALSE(Device().CopyTarget(ColorTarget(), DepthTarget()));
    EXPECT_FALSE(Device().CopyDepthStencil(DepthTarget(), Acquire(4, EFormat::D24S8).Get()));
    // The region fits into both targets, yet the copy is refused because their sizes differ.
    EXPECT_FALSE(Device().CopyDepthStencilRegion(DepthTarget(), {0, 0, 2, 2}, Acquire(4, EFormat::D24S8).Get()));
    EXPECT_FALSE(Device().CopyDepthStencilRegion(DepthTarget(), {0, 0, 2, 2}, ColorTarget()));
    EXPECT_FALSE(Device().CreateSwapChain(1, 4, 4));
    // One report for each of the nine requests above. Taking them also empties the list, so the
    // checks below see their own error alone.
    EXPECT_EQ(TakeErrors().size(), 9u);

    Device().SetTarget(DepthTarget());
    FillRectangle(Device(), kRed);
    EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("EFORMAT_D24S8")));

    // One sample beside four: each target is fine by itself, but they cannot be drawn to together.
    Device().SetTargets(std::array{ColorTarget(), Acquire(8, EFormat::B8G8R8A8, 4).Get()}, nullptr);
    FillRectangle(Device(), kRed);
    EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("combination of targets")));

    Device().SetTarget(ColorTarget());
    FillRectangle(Device(), kGreen);
    EXPECT_THAT(Pixel(0, 0), IsColor(kGreen));
}

TEST_F(Targets, AReadAnswersWhatTheBaseDeviceAndItsClonesRecordedBeforeItOnAnyThread) {
    // Nothing is flushed or handed back before the reads: each clone's last commands are still in its open batch.
    for (const bool onCloneThread : {false, true}) {
        SCOPED_TRACE(onCloneThread ? "read on the clone's thread" : "read on another thread");
        Device().SetTarget(ColorTarget());
        Device().Clear(EClearFlags::Color, kBlue);
        AutoPtr<AVirtualDevice> clone;
        AutoPtr<ATarget> own;
        // Joined at once, so the clone is never used by two threads at the same time; what is
        // tested is the order of recorded commands, not a race.
        std::jthread([&] {
            clone = Device().AcquireClone();
            own = clone->Targets().AcquireTarget(4, 4, EFormat::B8G8R8A8);
            clone->SetTarget(own.Get());
            clone->Clear(EClearFlags::Color, kRed);
            if (onCloneThread) {
                EXPECT_THAT(Pixel(0, 0, own.Get()), IsColor(kRed));
            }
        }).join();
        // The clear was recorded by the clone, but this read goes through the base device, so it
        // must bring in the clone's open batch first.
        EXPECT_THAT(Pixel(0, 0, own.Get()), IsColor(kRed));

        // A clone reads what the base device recorded into a target they share, and the other way round.
        Device().Clear(EClearFlags::Color, kGreen);
        EXPECT_THAT(ReadPixel(clone->ReadBack(*ColorTarget()->Storage()).value(), 0, 0), IsColor(kGreen));
        clone->SetTarget(ColorTarget());
        clone->Clear(EClearFlags::Color, kRed);
        EXPECT_THAT(Pixel(0, 0), IsColor(kRed));
        // Comes last, after the final use of the clone, so that each round gives back what it
        // acquired.
        Device().ReleaseClone(*clone);
    }
}

TEST_F(Targets, AReadBackThatFindsNoMemoryAnswersNothingThrowsNothingAndTheNextOneReads) {
    UseTargets(256, 256);
    FillRectangle(Device(), kRed);
    // Shows that the same read works while there is memory, so a failure below comes from the
    // window.
    EXPECT_THAT(Pixel(128, 128), IsColor(kRed));
    // Where even the words find no memory, nothing is told; otherwise, once. What fails here is the picture's memory:
    // the render thread's queue keeps room for 32 waiting pieces of work, which a device's own thread never holds
    // still for a test, so a read-back's place in a queue that must grow is shown for the thread's calls themselves.
    for (const bool isRoomForWords : {false, true}) {
        SCOPED_TRACE(isRoomForWords);
        std::optional<PixelImage> picture;
        bool thrown = false;
        bool refused = false;
        {
            // Checked after the window: a failed expectation asks for memory.
            const auto out = isRoomForWords ? MemoryRunsOut::AfterBytes(16 * 1024) : MemoryRunsOut::AfterAllocations(0);
            // The picture has 65,536 pixels, more than 16 * 1024 bytes even at one byte a pixel,
            // so it cannot be had in either round, while the words of the report fit in the
            // second.
            thrown = HasThrown([&] { picture = ColorTarget()->MappableSurface(); });
            // Must be asked before the scope ends, as `out` goes with it. Without a refusal the
            // test would have proved nothing.
            refused = out.HasRefused();
        }
        EXPECT_FALSE(thrown);
        EXPECT_TRUE(refused);
        EXPECT_FALSE(picture);
        const std::vector<std::string> errors = TakeErrors();
        // Holds for an empty list too, which is what the round without room for words may leave.
        EXPECT_THAT(errors, testing::Each(HasSubstr("out of memory")));
        if (isRoomForWords) {
            EXPECT_THAT(errors, testing::Contains(HasSubstr("AVirtualDevice::ReadBack: out of memory")));
        }
    }
    EXPECT_THAT(Pixel(128, 128), IsColor(kRed));
}

} // namespace
} // namespace QEL::Devices
