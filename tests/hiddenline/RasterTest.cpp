/*
 * Checks depth-based hidden-line removal, from single scan steps up to whole scenes. Triangles and
 * lines are scanned into pixels, their samples are kept as one depth or as a stack of the nearest
 * surfaces, and lines are then split into visible and hidden pieces against them. Several tests
 * reach one answer by two routes, such as a brute-force scan or a reversed report order, and
 * demand equal results. For the hidden-line map the order of calls matters: faces go in first,
 * lines are written next and reported last, and a face added later changes the verdicts after it.
 */
#include <qel/hiddenline/DepthMapHiddenLine.h>
#include <qel/hiddenline/raster/Mathematics.h>
#include <qel/platform/devices/meshes/LineSupplement.h>

#include <support/Meshes.h>
#include <support/StartedToolkit.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <iterator>
#include <numeric>
#include <random>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using enum EPrimitiveType;

// The toolkit is a base of the fixture, so it is constructed before a test body runs and destroyed
// after it. Tests that build meshes need this fixture; the plain TEST cases here do without a
// mesh.
class Raster : public testing::Test, StartedToolkit {};

/// Counter-clockwise over twice the view, with z = depth + slope * x.
AutoPtr<Devices::SimpleMesh> Sheet(float depth, float slope = 0) {
    // The sheet ends at x = -2 and x = 2, so the depths there are two slopes away from the middle.
    // Sheet(0.5, 0.2) runs from 0.1 to 0.9, and inside the view, from x = -1 to 1, from 0.3 to
    // 0.7.
    const float left = depth - 2 * slope;
    const float right = depth + 2 * slope;
    // The top at 2.1 instead of 2 moves the strip's shared diagonal off the line y = -x: at x = 0
    // it passes y = 0.05. On a square map, pixel centres on y = -x would otherwise lie on the edge
    // of both triangles and be sampled twice.
    return MeshOf(TriangleStrip, {{-2, -2, left}, {2, -2, right}, {-2, 2.1f, left}, {2, 2.1f, right}});
}

TEST_F(Raster, LongerSideGetsTheSizeAndNoSideVanishes) {
    // Empty settings leave the map size at its default, which the expectations below show to be
    // 2048 for the longer side. The other side follows the viewport's ratio: 2048 * 600 / 800 =
    // 1536.
    const auto sizeFor = [](const vec2i& viewport) { return DepthMapHiddenLine(viewport, {}, {}, {}).Size(); };
    EXPECT_EQ(sizeFor({800, 600}), vec2i(2048, 1536));
    // 2048 * 1 / 5000 is about 0.41, which would leave no column at all, so the shorter side is
    // held at one.
    EXPECT_EQ(sizeFor({1, 5000}), vec2i(1, 2048));
}

TEST_F(Raster, WritesCountsAndTestsAClippedPlane) {
    MeshDepthMap map(16, 8);
    map.setWriting(true);
    EXPECT_TRUE(map.rasterize({}, *Sheet(0.5f, 0.2f)));
    // The bracket is the x of the pixel's centre in the view. Column 0 has x = 0.5 / 8 - 1 =
    // -0.9375 and depth 0.3125; column 15 has x = 0.9375 and depth 0.6875. The tests below rely on
    // these stored depths.
    for (int pixel = 0; pixel < 16 * 8; ++pixel)
        EXPECT_NEAR(map.Depths()[pixel], 0.5 + 0.2 * ((pixel % 16 + 0.5) / 8 - 1), 1e-5);

    // From here on the map only compares. The tilted sheet's depths must stay as they are, or the
    // counts and results below no longer hold.
    map.setWriting(false);
    MeshDepthMap::FragmentCount count;
    EXPECT_TRUE(map.rasterize({}, *Sheet(0.5f), &count));
    // The level sheet at 0.5 is in front where the stored depth is greater, which is where x > 0:
    // 8 columns * 8 rows = 64 of the 128 samples. A total of exactly 128 also shows that no pixel
    // was sampled twice along the strip's diagonal.
    EXPECT_EQ((std::array{count.frontPassed, count.backPassed, count.total}), (std::array{64, 0, 128}));
    // Mirroring y reverses the winding, so the same 64 samples now pass as back faces. The count
    // before this call was 0.
    map.rasterize(mat4f::Scaling({1, -1, 1}), *Sheet(0.5f), &count);
    EXPECT_EQ(count.backPassed, 64);

    // 0.8 lies behind the farthest stored depth, 0.6875, so nothing passes. 0.6 passes in columns
    // 12 to 15, where the stored depths start at 0.6125. Without a count to fill, a test may end
    // at its first passing sample, which is why the 0.6 sheet is asked twice.
    EXPECT_FALSE(map.rasterize({}, *Sheet(0.8f)));
    EXPECT_TRUE(map.rasterize({}, *Sheet(0.6f)));
    EXPECT_TRUE(map.rasterize({}, *Sheet(0.6f))) << "a test that ended early must not end the next";
    // The first flag culls front faces. At 0.1 the sheet would be in front of every stored depth,
    // so a false result can come only from culling.
    map.Walker().setCullFaces(true, false);
    EXPECT_FALSE(map.rasterize({}, *Sheet(0.1f)));
}

TEST_F(Raster, TiesAndOffsets) {
    const auto flat = MeshOf(TriangleList, {{-1, -1, 0.5f}, {1, -1, 0.5f}, {-1, 1, 0.5f}});
    MeshDepthMap map(8, 8);
    map.setWriting(true);
    map.rasterize({}, *flat);
    // A front face at the stored depth passes the test, so drawing the same face twice succeeds.
    // The same triangle wound the other way loses the tie, because back faces count as slightly
    // farther.
    EXPECT_TRUE(map.rasterize({}, *flat));
    EXPECT_FALSE(map.rasterize({}, *MeshOf(TriangleList, PositionsOf(*flat), {0, 2, 1})));

    // With uniqueness on, a tie no longer passes. The pixel then holds the next float below 0.5,
    // so the depth has moved by the smallest possible step towards the viewer.
    map.setUnique(true);
    EXPECT_FALSE(map.rasterize({}, *flat));
    EXPECT_EQ(map.Depths()[0], std::nextafter(0.5f, 0.0f));

    map.setPolygonOffset(true, 2);
    map.rasterize({}, *MeshOf(TriangleList, {{-1, -1, 0}, {1, -1, 0.2f}, {-1, 1, 0}}));
    // The depth rises by 0.2 over 8 pixels, so half a pixel in it is 0.2 / 16 = 0.0125. The offset
    // with factor 2 adds 2 * hypot(0.025, 0.025), about 0.0707, which moves the face away from the
    // viewer to about 0.083. That is still in front of the stored 0.5, so it is written.
    EXPECT_NEAR(map.Depths()[0], 0.2 / 16 + 2 * std::hypot(0.2 / 8, 0.2 / 8), 1e-6);
}

// ScanRows() must deliver the same pixels in the same order, row by row from the left, with the
// same bits in both weights. Comparing the sample lists as a whole checks all of this at once.
TEST(MeshScanConverter, FindsThePixelsAndWeightsOfATestOfEachPixelInTurn) {
    // The test of each pixel: from the left of the bounds, the first stretch of pixels whose three areas have one sign,
    // with the weights of the second and third corners.
    struct Sample {
        // The weights are held as bit patterns, so equality here is stricter than for floats: 0
        // and -0 differ, and a NaN equals the same NaN.
        bool operator==(const Sample&) const = default;

        vec2i pixel;
        std::uint32_t weight1;
        std::uint32_t weight2;
    };
    const auto eachPixel = [](const MeshScanConverter& scanner, const std::array<vec2f, 3>& p) {
        std::vector<Sample> samples;
        MeshScanConverter::Bounds bounds;
        // A triangle that reaches no pixel gives an empty list. The scan below skips ScanRows()
        // for the same reason, so both sides agree on nothing.
        if (!scanner.BoundsOf(p[0], p[1], p[2], bounds)) return samples;
        // Side i lies opposite corner i, so its area divided by the sum of the three is the weight
        // of corner i. The areas come from the library's own Side; the reference checks the choice
        // of pixels and the weights, not the area formula itself.
        const ScanDetail::Side opposite[] = {{p[1], p[2]}, {p[2], p[0]}, {p[0], p[1]}};
        for (int y = bounds.first.y; y <= bounds.last.y; ++y) {
            bool isInRow = false;
            for (int x = bounds.first.x; x <= bounds.last.x; ++x) {
                const vec2f center = scanner.CenterOf(x, y);
                std::array<float, 3> areas;
                for (int side = 0; side < 3; ++side)
                    areas[side] = opposite[side].AreasWith(opposite[side].RowShare(center.y), center.x);
                const auto [a, b, c] = areas;
                // Either sign is accepted, so both windings are scanned. Zero counts as inside, so
                // a centre exactly on an edge belongs to the triangle.
                if (!((a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0))) {
                    // A row ends with its first stretch. In a nearly flat triangle rounding can
                    // bring the signs together again farther right, and those pixels must not be
                    // taken.
                    if (isInRow) break;
                    continue;
                }
                isInRow = true;
                const float area = a + b + c;
                // Areas 1, 2 and 1 give the weights 0.5 and 0.25. The sum is zero only if all
                // three areas are, since they share a sign here; dividing would then give NaN, so
                // each corner gets a third.
                samples.push_back({{x, y},
                                   std::bit_cast<std::uint32_t>(area != 0 ? b / area : 1.0f / 3),
                                   std::bit_cast<std::uint32_t>(area != 0 ? c / area : 1.0f / 3)});
            }
        }
        return samples;
    };

    constexpr vec2i kSize(97, 61);
    const MeshScanConverter scanner(kSize.x, kSize.y);
    // The fixed seed repeats the same triangles on each run of a build. The distribution's results
    // are not fixed by the C++ standard, so another standard library may test other triangles.
    std::mt19937 random(5);
    const auto coordinate = [&](float from, float to) {
        return std::uniform_real_distribution<float>(from, to)(random);
    };
    // (k + 0.5) / 97 is the centre of column k, with the view running from 0 to 1. Such corners
    // make areas of exactly zero likely, which tests the rule for centres on an edge.
    const auto onCenter = [&] { return (float(random() % kSize.x) + 0.5f) / kSize.x; };
    std::vector<std::array<vec2f, 3>> triangles;
    for (int round = 0; round < 400; ++round) {
        // The range goes 0.3 beyond the view on both sides, so many triangles are partly or wholly
        // outside and their bounds have to be cut.
        const vec2f a(coordinate(-0.3f, 1.3f), coordinate(-0.3f, 1.3f));
        const vec2f b(coordinate(-0.3f, 1.3f), coordinate(-0.3f, 1.3f));
        const vec2f tiny(coordinate(-2e-3f, 2e-3f), coordinate(-2e-3f, 2e-3f));
        triangles.push_back({a, b, vec2f(coordinate(-0.3f, 1.3f), coordinate(-0.3f, 1.3f))});
        // Smaller than a pixel, flat, with a corner twice, nearly level, and with corners on pixel centres.
        triangles.push_back({a, a + tiny, a + vec2f(tiny.y, -tiny.x)});
        triangles.push_back({a, b, (a + b) * 0.5f});
        triangles.push_back({a, a, b});
        triangles.push_back({a, vec2f(b.x, a.y + 1e-6f), vec2f(coordinate(0, 1), a.y - 3e-7f)});
        triangles.push_back({vec2f(onCenter(), onCenter()), vec2f(onCenter(), onCenter()), vec2f(onCenter(), a.y)});
    }
    for (const auto& corners : triangles) {
        const auto& [p0, p1, p2] = corners;
        std::vector<Sample> found;
        MeshScanConverter::Bounds bounds;
        int count = 0;
        if (scanner.BoundsOf(p0, p1, p2, bounds)) {
            count = scanner.ScanRows(
                p0, p1, p2, bounds, bounds.first.y, bounds.last.y, [&](int x, int y, float weight1, float weight2) {
                    found.push_back(
                        {{x, y}, std::bit_cast<std::uint32_t>(weight1), std::bit_cast<std::uint32_t>(weight2)});
                });
        }
        // Each round adds six triangles, so the printed index modulo 6 tells the kind. Triangle 9
        // is the fourth of round 1, the one with a corner twice.
        ASSERT_EQ(found, eachPixel(scanner, corners)) << "triangle " << &corners - triangles.data();
        ASSERT_EQ(count, std::ssize(found));
    }
}

// A band must contain exactly what the whole scan gives for its rows, with equal parameters and in
// equal order. Stepping from the band's first row, instead of from the line's start, would change
// the rounding of t and fail here.
TEST(LineScanConverter, ScansOfBandsOfRowsAreThoseRowsOfTheWholeScan) {
    struct Pixel {
        bool operator==(const Pixel&) const = default;

        vec2i at;
        double t;
        bool backwards;
    };
    constexpr vec2i kSize(83, 64);
    const LineScanConverter scanner(kSize.x, kSize.y);
    std::mt19937 random(3);
    const auto coordinate = [&] { return std::uniform_real_distribution<float>(-0.2f, 1.2f)(random); };
    for (int round = 0; round < 300; ++round) {
        const vec2f start(coordinate(), coordinate());
        // Steep, shallow, level, upright, and a single pixel.
        const vec2f ends[] = {{coordinate(), coordinate()},
                              {coordinate(), start.y + 0.05f},
                              {coordinate(), start.y},
                              {start.x, coordinate()},
                              start + vec2f(1e-3f, 1e-3f)};
        for (const vec2f& end : ends) {
            std::vector<Pixel> whole;
            const int count = scanner.scanLine(
                start, end, [&](int x, int y, double t, bool backwards) { whole.push_back({{x, y}, t, backwards}); });
            // Bands start at -1, 6, 13 and so on up to 62 and hold 1 to 12 rows. So they overlap,
            // leave gaps and reach beyond the first and last row of the image.
            for (int firstRow = -1; firstRow <= kSize.y; firstRow += 7) {
                const int lastRow = firstRow + int(random() % 12);
                std::vector<Pixel> band;
                // The result is the pixel count of the whole line, even for a band that holds none
                // of it. A caller that splits a line into bands must not add these counts up.
                EXPECT_EQ(scanner.ScanRows(
                              start, end, firstRow, lastRow,
                              [&](int x, int y, double t, bool backwards) { band.push_back({{x, y}, t, backwards}); }),
                          count);
                std::vector<Pixel> expected;
                std::ranges::copy_if(whole, std::back_inserter(expected), [&](const Pixel& pixel) {
                    return pixel.at.y >= firstRow && pixel.at.y <= lastRow;
                });
                ASSERT_EQ(band, expected) << "round " << round << ", rows from " << firstRow;
            }
        }
    }
}

TEST_F(Raster, LinesWrittenWhileFacesAreScannedFollowTheFacesOfEachPixel) {
    // Many overlapping triangles at a few depths, and lines at one of them over and beside them: which of a line and
    // a face is in front where they tie tells which came first.
    std::mt19937 random(7);
    const auto coordinate = [&](float from, float to) {
        return std::uniform_real_distribution<float>(from, to)(random);
    };
    std::vector<vec3f> corners;
    for (int triangle = 0; triangle < 3000; ++triangle) {
        // The depths 0.25, 0.5 and 0.75 are exact in binary, and the corners get no offset in z.
        // Faces therefore tie exactly with one another and with the lines at 0.5.
        const vec3f center(coordinate(-1, 1), coordinate(-1, 1), 0.25f * float(1 + random() % 3));
        for (int corner = 0; corner < 3; ++corner)
            corners.push_back(center + vec3f(coordinate(-0.2f, 0.2f), coordinate(-0.2f, 0.2f), 0));
    }
    const auto faces = MeshOf(TriangleList, corners);
    constexpr vec2i kSize(300, 200);
    // Both variants add the same mesh and samples in the same order. The flag only decides whether
    // the faces may be scanned while the lines are being written, which must not show in the
    // layers.
    const auto layersOf = [&](bool scanMeanwhile) {
        auto layers = std::make_unique<DepthLayers>(kSize);
        layers->AddMesh(1, *faces, {});
        if (scanMeanwhile) layers->ResolveMeanwhile();
        layers->WriteInBands([&](int firstRow, int lastRow) {
            // The last row of a band may lie past the image, so it is cut to the height. Starting
            // at y % 3 shifts the pattern from row to row: row 0 takes columns 0, 3, 6 and row 1
            // takes 1, 4, 7. Untouched pixels thus lie beside written ones.
            for (int y = firstRow; y <= std::min(lastRow, kSize.y - 1); ++y)
                for (int x = y % 3; x < kSize.x; x += 3)
                    layers->AddSampleInBand(2, layers->PixelAt(x, y), 0.5);
        });
        layers->Resolve();
        return layers;
    };
    const auto inTurn = layersOf(false);
    // How the scan and the writing interleave can differ between runs, so several rounds give a
    // wrong order more chances to appear.
    for (int round = 0; round < 3; ++round) {
        const auto meanwhile = layersOf(true);
        for (int y = 0; y < kSize.y; ++y) {
            for (int x = 0; x < kSize.x; ++x) {
                for (int layer = 0; layer < DepthLayers::kLayerCount; ++layer) {
                    const std::ptrdiff_t pixel = inTurn->PixelAt(x, y);
                    ASSERT_EQ(meanwhile->Depth(layer, pixel), inTurn->Depth(layer, pixel)) << x << ", " << y;
                    ASSERT_EQ(meanwhile->ObjectID(layer, pixel), inTurn->ObjectID(layer, pixel)) << x << ", " << y;
                }
            }
        }
    }
}

TEST_F(Raster, FacesScannedManyPixelsAtATimeLayTheLayersOfOneSampleAfterAnother) {
    // Faces of three objects, facing either way, wide and narrow, in a few depths so that they tie, and crossing the
    // tiles' borders: scanned four or eight pixels at a time, each pixel's three layers are those that its samples
    // give one after another, to the bit.
    std::mt19937 random(3);
    const auto coordinate = [&](float from, float to) {
        return std::uniform_real_distribution<float>(from, to)(random);
    };
    std::vector<std::vector<vec3f>> meshes(3);
    for (int triangle = 0; triangle < 600; ++triangle) {
        const float reach = triangle % 3 == 0 ? 0.6f : 0.08f;
        // Keeping the centre away from the border by the reach holds the corners within -0.9 to
        // 0.9: for a reach of 0.6 the centre stays within -0.3 to 0.3. Nothing is clipped, so the
        // reference below can scan the corners as they are.
        const vec2f center(coordinate(-0.9f + reach, 0.9f - reach), coordinate(-0.9f + reach, 0.9f - reach));
        const float level = 0.25f * float(1 + random() % 3);
        for (int corner = 0; corner < 3; ++corner) {
            // Even triangles are level and tie with others at their depth; odd ones are tilted. As
            // 2 and 3 have no common factor, each of the three meshes gets both kinds.
            const float depth = triangle % 2 == 0 ? level : coordinate(0.1f, 0.9f);
            meshes[triangle % 3].emplace_back(center.x + coordinate(-reach, reach),
                                              center.y + coordinate(-reach, reach), depth);
        }
    }
    constexpr vec2i kSize(203, 150);
    const auto scanned = [&](bool wide) {
        auto layers = std::make_unique<DepthLayers>(kSize);
        // The lane width is chosen before the first mesh is added, so the whole scan uses one
        // width.
        layers->UseWideLanes(wide);
        for (std::size_t mesh = 0; mesh < meshes.size(); ++mesh)
            layers->AddMesh(int(mesh) + 1, *MeshOf(TriangleList, meshes[mesh]), {});
        layers->Resolve();
        return layers;
    };

    auto inTurn = std::make_unique<DepthLayers>(kSize);
    const MeshScanConverter scanner(kSize.x, kSize.y);
    for (std::size_t mesh = 0; mesh < meshes.size(); ++mesh) {
        for (std::size_t first = 0; first < meshes[mesh].size(); first += 3) {
            const vec3f* p = &meshes[mesh][first];
            // Maps the view's -1 to 1 onto the 0 to 1 that the scanner works in.
            const auto unit = [&](int corner) { return (p[corner].XY() + vec2f(1, 1)) * 0.5f; };
            const bool isFront = Mathematics::isPointLeftOfSegment(p[0].XY(), p[1].XY(), p[2].XY());
            MeshScanConverter::Bounds bounds;
            if (!scanner.BoundsOf(unit(0), unit(1), unit(2), bounds)) continue;
            scanner.ScanRows(unit(0), unit(1), unit(2), bounds, bounds.first.y, bounds.last.y,
                             [&](int x, int y, float weight1, float weight2) {
                                 // The comparison is exact, so this formula has to stay as it is
                                 // and in single precision. An equivalent form, such as a sum of
                                 // three weighted depths, may round differently.
                                 const float depth = p[0].z + weight1 * (p[1].z - p[0].z) + weight2 * (p[2].z - p[0].z);
                                 // A back face is put one float step farther away, so a front face
                                 // at the same depth wins whichever comes first. The 2.0 only
                                 // gives the direction, beyond the depths used here.
                                 inTurn->AddSample(int(mesh) + 1, inTurn->PixelAt(x, y),
                                                   isFront ? depth : std::nextafter(depth, 2.0f));
                             });
        }
    }

    for (const bool wide : {false, true}) {
        const auto layers = scanned(wide);
        int thirdLayers = 0;
        for (int y = 0; y < kSize.y; ++y) {
            for (int x = 0; x < kSize.x; ++x) {
                const std::ptrdiff_t pixel = inTurn->PixelAt(x, y);
                // Counts the pixels with a filled third layer. More than 7612 of the 30450 pixels
                // must have one, otherwise the comparison would say little about deep stacks.
                thirdLayers += inTurn->ObjectID(2, pixel) != DepthLayers::kNoObject;
                for (int layer = 0; layer < DepthLayers::kLayerCount; ++layer) {
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(layers->Depth(layer, pixel)),
                              std::bit_cast<std::uint32_t>(inTurn->Depth(layer, pixel)))
                        << x << ", " << y << " in layer " << layer << (wide ? " in wide lanes" : "");
                    ASSERT_EQ(layers->ObjectID(layer, pixel), inTurn->ObjectID(layer, pixel)) << x << ", " << y;
                }
            }
        }
        EXPECT_GT(thirdLayers, kSize.x * kSize.y / 4) << "most pixels see three faces";
    }
}

TEST_F(Raster, RowsAndStacksOfTheLayersReadWhatEachPixelHolds) {
    // Up to three samples a pixel, so that some tiles have no third layer and some no memory at all.
    constexpr vec2i kSize(53, 37);
    DepthLayers layers(kSize);
    for (int y = 0; y < kSize.y; ++y) {
        for (int x = 0; x < kSize.x; ++x) {
            // Leaves a corner of the image without samples, so reading must also work where
            // nothing was ever stored.
            if (x > 40 && y > 20) continue;
            // Pixel (2, 1) gets three samples: objects 3, 4 and 5 at depths 0.3, 0.4 and 0.5. At x
            // = 6 the depths wrap to 0.7, 0.1 and 0.2, so nearer samples also arrive after farther
            // ones.
            for (int sample = 0; sample < (x + y) % 4; ++sample)
                layers.AddSample(1 + (x * 7 + y * 3 + sample) % 5, layers.PixelAt(x, y), 0.1 * (1 + (x + sample) % 7));
        }
    }
    for (int y = 0; y < kSize.y; ++y) {
        for (int x = 0; x < kSize.x; ++x) {
            const std::ptrdiff_t pixel = layers.PixelAt(x, y);
            const DepthLayers::Stack stack = layers.StackAt(pixel);
            for (int layer = 0; layer < DepthLayers::kLayerCount; ++layer) {
                ASSERT_EQ(stack.depths[layer], layers.Depth(layer, pixel)) << x << ", " << y;
                ASSERT_EQ(stack.ids[layer], layers.ObjectID(layer, pixel)) << x << ", " << y;
            }
        }
        // Stretches within a tile, across one border and across several; one that is stopped part of the way.
        for (const auto& [first, last] : {std::pair(0, 0), std::pair(3, 12), std::pair(14, 18), std::pair(0, 52)}) {
            std::vector<std::pair<int, int>> read;
            // The callback sees every pixel from first to last, in order, including those without
            // an object. As it never answers true, the call returns false.
            EXPECT_FALSE(layers.AnyNearestInRow(first, last, y, [&](int x, int id) {
                read.emplace_back(x, id);
                return false;
            }));
            std::vector<std::pair<int, int>> held;
            for (int x = first; x <= last; ++x)
                held.emplace_back(x, layers.ObjectID(0, layers.PixelAt(x, y)));
            ASSERT_EQ(read, held) << "row " << y;
            int stoppedAt = -1;
            // A true answer ends the walk and becomes the result. It is given at the last pixel,
            // so the walk has to get that far.
            EXPECT_TRUE(layers.AnyNearestInRow(first, last, y, [&](int x, int) {
                stoppedAt = x;
                return x == last;
            }));
            EXPECT_EQ(stoppedAt, last);
        }
    }
}

TEST_F(Raster, TriangleSmallerThanAPixelHasItsOwnDepth) {
    constexpr float kSize = 1e-4f;
    MeshDepthMap map(1, 1);
    map.setWriting(true);
    // The centre of the single pixel lies at y = 0, halfway between the base at 0.2 and the tip at
    // 0.4, hence 0.3. Treating the tiny triangle as flat and averaging its corners would give
    // 0.267, which the tolerance rejects.
    map.rasterize({}, *MeshOf(TriangleList, {{-kSize, -kSize, 0.2f}, {kSize, -kSize, 0.2f}, {0, kSize, 0.4f}}));
    EXPECT_NEAR(map.Depths()[0], 0.3, 1e-3);
}

TEST_F(Raster, LinesWrittenAndThenClassifiedFollowLaterFaces) {
    HLRControlParameter settings;
    settings.mDepthMapSize = 64;
    DepthMapHiddenLine map({64, 64}, {}, {0, 100, false}, settings);
    map.rasterizeTriangles(1, *Sheet(0.5f), {});
    // The lines are taken while the face is scanned.
    map.ScanFaces();
    const auto line = MeshOf(LineList, {{-0.3f, 0, 0.3f}, {0.3f, 0, 0.3f}});
    const auto visibleLength = [&](int objectID) {
        double length = 0;
        map.rasterizeLines(objectID, *line, {},
                           [&](const HLR::Point& start, const HLR::Point& end) { length += Distance(start, end); });
        return length;
    };

    // This pass puts the line into the map, so the lengths it returns are ignored. Writing the
    // same line three times must not change what is found for it later.
    map.WritesLines(true);
    for (int item = 0; item < 3; ++item)
        visibleLength(2);
    map.WritesLines(false);
    // The line at depth 0.3 lies in front of the face at 0.5, so its full length from -0.3 to 0.3
    // counts. Object 3 never wrote a line and is classified from the same map.
    EXPECT_NEAR(visibleLength(2), 0.6, 1e-6);
    EXPECT_NEAR(visibleLength(3), 0.6, 1e-6) << "another object";

    // A face in front of the line: what was found before it no longer holds.
    map.rasterizeTriangles(4, *Sheet(0.1f), {});
    EXPECT_EQ(visibleLength(2), 0);
}

/// Tilted sheets and line items of many segments each, the same on every call, crossing each other in depth.
struct CrossedScene {
    std::vector<AutoPtr<Devices::SimpleMesh>> faces;
    std::vector<AutoPtr<Devices::SimpleMesh>> lines;

    CrossedScene() {
        std::uint32_t seed = 12345;
        const auto next = [&] {
            // Unsigned overflow wraps by definition, so the sequence is the same on all platforms.
            // The upper 24 bits divided by 2^24 fit a float exactly and stay below 1.
            seed = seed * 1664525u + 1013904223u;
            return static_cast<float>(seed >> 8) / float(1 << 24);
        };
        // Within the view a slope shifts a sheet by at most 0.05, so the sheets, 0.1 apart, keep
        // their order. The first one, between 0.15 and 0.25, covers the whole view and decides
        // what is visible.
        for (int face = 0; face < 6; ++face)
            faces.push_back(Sheet(0.2f + 0.1f * face, 0.1f * (next() - 0.5f)));
        for (int item = 0; item < 24; ++item) {
            std::vector<vec3f> points;
            for (int segment = 0; segment < 40; ++segment) {
                // Starts have depths from 0.15 to 0.85 and the ends differ by up to 0.1, so some
                // segments pass through a sheet and are cut there.
                const vec3f start(2 * next() - 1, 2 * next() - 1, 0.15f + 0.7f * next());
                points.push_back(start);
                points.push_back(start + vec3f(0.4f * next() - 0.2f, 0.4f * next() - 0.2f, 0.2f * next() - 0.1f));
            }
            lines.push_back(MeshOf(LineList, points));
        }
    }

    /// The visible pieces of each item, reported in the given order.
    std::vector<std::vector<HLR::ParamLine>> Report(DepthMapHiddenLine& map, const std::vector<int>& order) const {
        // Pieces are stored by item and not by position in the order, so reports made in different
        // orders can be compared directly. Items left out of the order stay empty.
        std::vector<std::vector<HLR::ParamLine>> pieces(lines.size());
        // Ends the writing pass. The map stays in reporting mode afterwards, so further reports
        // may follow on the same map.
        map.WritesLines(false);
        for (const int item : order)
            map.rasterizeLines(item + 1, *lines[item], {}, [&](const HLR::Point& start, const HLR::Point& end) {
                pieces[item].push_back({start, end});
            });
        return pieces;
    }
};

TEST_F(Raster, VerdictsFoundWhileLinesAreReportedAreThoseOfEachLineAlone) {
    const CrossedScene scene;
    HLRControlParameter settings;
    settings.mDepthMapSize = 256;
    std::vector<int> inOrder(scene.lines.size());
    std::iota(inOrder.begin(), inOrder.end(), 0);
    const std::vector<int> reversed(inOrder.rbegin(), inOrder.rend());

    // Builds a fresh map with the faces scanned and the lines written in item order. Each
    // comparison needs its own, because reporting and adding faces change what the map holds.
    const auto filled = [&] {
        auto map = std::make_unique<DepthMapHiddenLine>(vec2i(256, 256), mat4f{}, DepthRange{0, 100, false}, settings);
        for (int face = 0; face < std::ssize(scene.faces); ++face)
            map->rasterizeTriangles(100 + face, *scene.faces[face], {});
        map->ScanFaces();
        map->WritesLines(true);
        map->LinesAreEdges(true);
        for (int item = 0; item < std::ssize(scene.lines); ++item)
            map->rasterizeLines(item + 1, *scene.lines[item], {}, [](const HLR::Point&, const HLR::Point&) {});
        return map;
    };

    // Reported in reverse, no item comes as written: each is classified on its own.
    const auto alone = scene.Report(*filled(), reversed);
    std::size_t visible = 0;
    for (const auto& pieces : alone)
        visible += pieces.size();
    ASSERT_GT(visible, scene.lines.size()) << "the scene hides too much or too little";
    // Reporting in the order of writing lets the map use verdicts found ahead of time. They must
    // equal the ones found line by line, and the rounds vary the timing.
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(scene.Report(*filled(), inOrder), alone) << "round " << round;

    // Taken as written up to a face added on the way: from there on, the verdicts follow the new face.
    auto map = filled();
    const std::vector<int> firstHalf(inOrder.begin(), inOrder.begin() + 12);
    const std::vector<int> secondHalf(inOrder.begin() + 12, inOrder.end());
    auto pieces = scene.Report(*map, firstHalf);
    map->rasterizeTriangles(200, *Sheet(0.5f, 0.3f), {});
    const auto later = scene.Report(*map, secondHalf);
    // The expected result comes from a map that has the new face before its first report and
    // reports in reverse, so no verdict found ahead of time can enter it.
    auto fresh = filled();
    fresh->rasterizeTriangles(200, *Sheet(0.5f, 0.3f), {});
    const auto expected = scene.Report(*fresh, reversed);
    for (const int item : secondHalf)
        EXPECT_EQ(later[item], expected[item]) << "item " << item;
    for (const int item : firstHalf)
        EXPECT_EQ(pieces[item], alone[item]) << "item " << item;

    // Gone while other threads classify what no item took.
    for (int round = 0; round < 3; ++round)
        scene.Report(*filled(), {0});
}

TEST(SegmentPieces, CutsAtTheFirstOfEnoughContrarySamples) {
    const auto piecesOf = [](std::string_view samples) {
        SegmentPieces pieces;
        // Three contrary samples in a row are needed to start a new piece; shorter runs are taken
        // as noise.
        pieces.Begin(3);
        for (std::size_t i = 0; i < samples.size(); ++i)
            pieces.Add(double(i) / 20, samples[i] == 'v');
        return std::vector(pieces.Pieces().begin(), pieces.Pieces().end());
    };

    const auto halves = piecesOf("vvvvvvvvvv..........");
    ASSERT_EQ(halves.size(), 2u);
    // The first hidden sample is number 10, at 10 / 20 = 0.5, and the cut goes there. The total is
    // 13 because the three samples that proved the change were already counted in the first piece;
    // with 10 of 13 visible it still counts as visible.
    EXPECT_EQ(std::tuple(halves[0].end, halves[0].total, halves[0].visible), std::tuple(0.5, 13, 10));
    EXPECT_TRUE(halves[0].IsVisible());
    EXPECT_FALSE(halves[1].IsVisible());

    // Four samples are hidden, but never more than two in a row, so the visible one between them
    // starts the count again and the segment stays whole.
    EXPECT_EQ(piecesOf("vvvv..v..vvvv").size(), 1u);
    EXPECT_TRUE(piecesOf("v")[0].IsVisible());
    EXPECT_FALSE(piecesOf(".")[0].IsVisible());
}

TEST_F(Raster, KnowsALineOnItsOwnObject) {
    constexpr int kOwn = 7;
    constexpr int kOther = 8;
    struct Case {
        // Object and distance of each surface, in the order in which they are added. Distances run
        // from 0 to 100 and become depths by dividing by 100.
        std::vector<std::pair<int, double>> surfaces;
        // 0 belongs to none of the surfaces in the table.
        int lineID;
        bool isEdge;
        double distance;
        bool isVisible;
    };
    // The rows work in contrast. On its own surface at 10, a line that is no edge passes at 10.9
    // but not at 11.1, while an edge passes even at 15. Another object's surface at 10 hides a
    // line at 10.01. A second own surface at 14 narrows the freedom of an edge: 11 passes and 13
    // does not.
    const Case cases[] = {
        {{{kOwn, 10}}, 0, true, 10.5, false},
        {{{kOwn, 10}}, kOwn, true, 15, true},
        {{{kOwn, 10}}, kOwn, false, 10.9, true},
        {{{kOwn, 10}}, kOwn, false, 11.1, false},
        {{{kOther, 10}}, kOwn, true, 10.01, false},
        {{{kOwn, 14}, {kOwn, 10}}, kOwn, true, 11, true},
        {{{kOwn, 14}, {kOwn, 10}}, kOwn, true, 13, false},
        {{{kOwn, 10}, {kOther, 10.1}}, kOwn, false, 10.08, true},
        {{{kOwn, 10}, {kOther, 11}}, kOwn, false, 10.8, false},
        {{{kOther, 20}, {kOther, 11}, {kOther, 30}, {kOwn, 10}}, kOwn, false, 10.8, true},
        {{{kOther, 20}, {kOther, 11}, {kOther, 30}, {kOwn, 10}}, kOwn, false, 16, false},
        {{{kOwn, 10}, {kOther, 12}}, kOwn, true, 15, false},
        {{{kOther, 20}, {kOwn, 10}}, kOwn, false, 15, true},
    };
    HLRControlParameter settings;
    settings.mDepthMapSize = 64;
    for (const Case& given : cases) {
        // All 81 pixels hold the same surfaces, so the judge meets the same stack at pixel (4, 4)
        // and up to four pixels around it.
        DepthLayers layers({9, 9});
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x)
                for (const auto& [id, distance] : given.surfaces)
                    layers.AddSample(id, layers.PixelAt(x, y), distance / 100);

        const SampleJudge judge(layers, {0, 100, false}, {{{0, 0.5, 0}, {1, 0.5, 0}}, given.lineID, given.isEdge});
        EXPECT_EQ(judge.IsVisible({4, 4}, given.distance), given.isVisible) << "case " << &given - cases;

        // The same with faces and a line in a view of depths from 0 to 100. Each face is one triangle within the
        // view: where two triangles of a face meet, their edge is sampled twice and gives two surfaces.
        DepthMapHiddenLine map({64, 64}, {}, {0, 100, false}, settings);
        for (const auto& [id, distance] : given.surfaces) {
            const auto depth = static_cast<float>(distance / 100);
            map.rasterizeTriangles(
                id, *MeshOf(TriangleList, {{-0.9f, -0.9f, depth}, {0.9f, -0.9f, depth}, {0, 0.9f, depth}}), {});
        }
        map.LinesAreEdges(given.isEdge);
        const auto depth = static_cast<float>(given.distance / 100);
        double visibleLength = 0;
        // At y = 0 the triangle reaches from -0.45 to 0.45, so the line lies over the face along
        // its full length. It must come out wholly visible, with length 0.6, or wholly hidden.
        map.rasterizeLines(
            given.lineID, *MeshOf(LineList, {{-0.3f, 0, depth}, {0.3f, 0, depth}}), {},
            [&](const HLR::Point& start, const HLR::Point& end) { visibleLength += Distance(start, end); });
        EXPECT_NEAR(visibleLength, given.isVisible ? 0.6 : 0, 1e-6) << "case " << &given - cases << " in a view";
    }
}

TEST(Clipping, SegmentsEndAtDepthZeroAndTrianglesGainCorners) {
    HLR::HPoint start(0, 0, -1, 1);
    HLR::HPoint end(1, 0, 1, 1);
    ASSERT_TRUE(HLR::clipSegment(start, end));
    // Depth runs from -1 to 1 and is zero halfway, so the start moves to x = 0.5 while the end
    // stays.
    EXPECT_EQ(start, HLR::HPoint(0.5, 0, 0, 1));
    start = {0, 0, 0, -1};
    end = {0, 0, 0, 1};
    ASSERT_TRUE(HLR::clipSegment(start, end));
    // With w from -1 to 1 the start is cut just above w = 0, at 1e-5, so the later division by w
    // stays finite and keeps its sign.
    EXPECT_NEAR(start.w, 1e-5, 1e-12);

    HLR::ClipPolygon polygon;
    polygon.Add({0, 0, -0.5, 1});
    polygon.Add({2, 0, 0, 1});
    polygon.Add({0, 1, 0, 1});
    // The corner with x = 2 and w = 1 lies beyond the right side of the view, so the triangle
    // crosses the border. The polygon is cut in place and ends with four corners, each of which
    // must be inside.
    EXPECT_EQ(HLR::clipTriangle(polygon, {}), HLR::EContainment::Crossing);
    ASSERT_EQ(polygon.count, 4);
    for (int corner = 0; corner < 4; ++corner)
        EXPECT_TRUE(HLR::insideView(polygon.Position(corner), true));

    float s = 0;
    float t = 0;
    EXPECT_TRUE(Mathematics::isPointInTriangleDefinitive({1, 2}, {0, 0}, {0, 4}, {4, 0}, s, t));
    // The point is s * (4, 0) + t * (0, 4), so s weighs the third corner and t the second. For (3,
    // 2) the weights would be 0.75 and 0.5; their sum exceeds 1, which puts the point outside.
    EXPECT_EQ(vec2f(s, t), vec2f(0.25f, 0.5f));
    EXPECT_FALSE(Mathematics::isPointInTriangleDefinitive({3, 2}, {0, 0}, {4, 0}, {0, 4}, s, t));
}

TEST(LineSupplement, JoinsInAnyOrderButNotAroundCorners) {
    const vec3f a(0, 0, 0), b(0.1f, 0, 0), c(0.2f, 0.02f, 0), d(0.3f, 0.02f, 0), corner(0.3f, 0.5f, 0);
    // The list holds the segments b-c, corner-d, d-c and a-b. The turns at b and c are about 11
    // degrees, below the limit of 25, so these join, with d-c reversed. The turn at d is 90
    // degrees, so that segment stays alone.
    const auto joined = Devices::LineSupplement::JoinLineListInXYProj(std::array{b, c, corner, d, d, c, a, b}, 25);
    EXPECT_EQ(joined, (std::vector<std::vector<vec3f>>{{a, b, c, d}, {corner, d}}));
}

} // namespace
} // namespace QEL::Testing
