#include <qel/edges/contour/KT_Contour_Set.h>

#include <gmock/gmock.h>

#include <map>
#include <random>
#include <set>
#include <span>
#include <sstream>

namespace QEL::Korvi {
namespace {

using Polygon = std::vector<vec2f>;
using Polygons = std::vector<Polygon>;
using enum KT_Contour_Operation;

/// Lays the polygons into the plane across `normalAxis`, the first point of the last one raised off it by `lift`.
KT_Contour_Set SetOf(const Polygons& polygons, KT_Fill_Mode mode = KT_Fill_Mode::Even_Odd, int normalAxis = 2,
                     float lift = 0) {
    std::vector<int> counts;
    std::vector<KT_Point> points;
    for (const Polygon& polygon : polygons) {
        counts.push_back(int(polygon.size()));
        for (const vec2f& corner : polygon) {
            KT_Point& point = points.emplace_back(7.0f, 7.0f, 7.0f);
            point[(normalAxis + 1) % 3] = corner.x;
            point[(normalAxis + 2) % 3] = corner.y;
        }
    }
    if (lift != 0) points[points.size() - polygons.back().size()][normalAxis] += lift;
    const auto set = Make<KT_Contour_Set_Data>(counts, points, true);
    set->fill_mode = mode;
    return set;
}

Polygon Square(float x, float y, float size) {
    return {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}};
}

/// By summing angles, which shares nothing with the code under test.
int Winding(const Polygons& polygons, const vec2d& point) {
    double angle = 0;
    for (const Polygon& polygon : polygons) {
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            const vec2d a = vec2d(polygon[i]) - point, b = vec2d(polygon[(i + 1) % polygon.size()]) - point;
            angle += std::atan2(Cross(a, b), Dot(a, b));
        }
    }
    return int(std::lround(angle / kTwoPi<double>));
}

bool IsNearAnEdge(const Polygons& polygons, const vec2d& point, double distance = 1e-4) {
    for (const Polygon& polygon : polygons) {
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            const vec2d a(polygon[i]), b(polygon[(i + 1) % polygon.size()]);
            if (a != b && std::abs(Cross(Normalized(b - a), point - a)) < distance) return true;
        }
    }
    return false;
}

struct Triangulation {
    explicit Triangulation(KT_Contour_Set_Data& set, int normalAxis = 2) {
        set.triangulate([&](const KT_Point& a, const KT_Point& b, const KT_Point& c, auto ofA, auto ofB, auto ofC) {
            const auto flat = [&](const KT_Point& p) {
                return vec2d(p[(normalAxis + 1) % 3], p[(normalAxis + 2) % 3]);
            };
            mTriangles.push_back({flat(a), flat(b), flat(c)});
            mSources.insert(mSources.end(), {ofA.index, ofB.index, ofC.index});
        });
    }

    double Area() const {
        double area = 0;
        for (const auto& [a, b, c] : mTriangles)
            area += std::abs(Cross(b - a, c - a)) / 2;
        return area;
    }

    int Coverage(const vec2d& p) const {
        return int(std::ranges::count_if(mTriangles, [&](const auto& triangle) {
            const auto& [a, b, c] = triangle;
            const double ab = Cross(b - a, p - a), bc = Cross(c - b, p - b), ca = Cross(a - c, p - c);
            return (ab > 0 && bc > 0 && ca > 0) || (ab < 0 && bc < 0 && ca < 0);
        }));
    }

    std::vector<std::array<vec2d, 3>> mTriangles;
    std::vector<int> mSources;
};

/// Contours within [0, 6] squared. Most lie on a coarse grid, where they touch, overlap and repeat points all the time;
/// some grids are turned, so that all this holds only up to rounding.
class RandomContours {
public:
    explicit RandomContours(unsigned seed) : mRandom(seed), mKind(seed % 4) {}

    Polygons Next() {
        Polygons polygons(1 + mRandom() % 3);
        for (Polygon& polygon : polygons) {
            polygon.resize(3 + mRandom() % 9);
            std::ranges::generate(polygon, [this] { return Corner(); });
        }
        return polygons;
    }

    vec2d Sample() { return {Real(), Real()}; }

private:
    double Real() { return std::uniform_real_distribution(0.0, 6.0)(mRandom); }

    vec2f Corner() {
        if (mKind == 0) return vec2f(Sample());
        const unsigned lines = mKind == 1 ? 7 : 4;
        const vec2f onGrid(float(mRandom() % lines), float(mRandom() % lines));
        return mKind == 3 ? vec2f(1.7f, 0.3f) + onGrid * 1.1f + Perpendicular(onGrid) * 0.37f : onGrid;
    }

    std::mt19937 mRandom;
    unsigned mKind;
};

constexpr unsigned kSeeds = 1200;

/// The outlines as a failure shows them: contours apart by ';', each a list of x y.
std::string Describe(const Polygons& polygons) {
    std::ostringstream text;
    text.precision(9);
    for (const Polygon& polygon : polygons) {
        if (&polygon != polygons.data()) text << ';';
        for (const vec2f& corner : polygon)
            text << ' ' << corner.x << ' ' << corner.y;
    }
    return text.str();
}

template <class IsInside>
void ExpectCoveredOnce(const Triangulation& result, const Polygons& outlines, std::span<const vec2d> samples,
                       IsInside inside, double nearEdge = 1e-4) {
    for (const vec2d& point : samples) {
        if (!IsNearAnEdge(outlines, point, nearEdge)) {
            ASSERT_EQ(result.Coverage(point), inside(point) ? 1 : 0)
                << "at " << point.x << ", " << point.y << " of" << Describe(outlines);
        }
    }
}

template <class IsInside>
void ExpectCoveredOnce(const Triangulation& result, const Polygons& outlines, RandomContours& random, IsInside inside) {
    std::vector<vec2d> samples(40);
    std::ranges::generate(samples, [&] { return random.Sample(); });
    ExpectCoveredOnce(result, outlines, samples, inside);
}

/// Some corners given two or three times over.
Polygons WithRepeatedPoints(Polygons polygons, unsigned seed) {
    std::mt19937 random(seed);
    for (Polygon& polygon : polygons) {
        for (std::size_t i = polygon.size(); i-- > 0;)
            if (random() % 4 == 0) polygon.insert(polygon.begin() + std::ptrdiff_t(i), 1 + random() % 2, polygon[i]);
    }
    return polygons;
}

/// One seed's contours, as given and with repeated points, in the seed's plane and fill mode.
void ExpectSeedCoveredOnce(unsigned seed, std::span<const vec2d> samples) {
    RandomContours random(seed);
    const Polygons given = random.Next();
    const int normalAxis = seed % 3;
    const bool evenOdd = seed % 5 < 3;
    for (const Polygons& polygons : {given, WithRepeatedPoints(given, seed)}) {
        const auto inside = [&](const vec2d& p) { return evenOdd ? Winding(polygons, p) % 2 : Winding(polygons, p); };
        const auto set = SetOf(polygons, evenOdd ? KT_Fill_Mode::Even_Odd : KT_Fill_Mode::Non_Zero, normalAxis);
        ExpectCoveredOnce(Triangulation(*set, normalAxis), polygons, samples, inside);
    }
}

TEST(ContourSet, TrianglesCoverWhatIsFilledExactlyOnce) {
    for (unsigned seed = 0; seed < kSeeds && !HasFailure(); ++seed) {
        SCOPED_TRACE(seed);
        RandomContours random(seed);
        const Polygons polygons = random.Next();
        const int normalAxis = seed % 3;
        const bool evenOdd = seed % 5 < 3;
        const auto inside = [&](const vec2d& p) { return evenOdd ? Winding(polygons, p) % 2 : Winding(polygons, p); };

        const auto set = SetOf(polygons, evenOdd ? KT_Fill_Mode::Even_Odd : KT_Fill_Mode::Non_Zero, normalAxis);
        ExpectCoveredOnce(Triangulation(*set, normalAxis), polygons, random, inside);

        const vec2f level(float(random.Sample().x), 2.0f); // Level with many corners.
        if (normalAxis == 2 && !IsNearAnEdge(polygons, vec2d(level))) {
            EXPECT_EQ(set->point_inside({level, 0}), inside(vec2d(level)) != 0);
        }

        std::vector<vec2d> samples(40);
        std::ranges::generate(samples, [&] { return random.Sample(); });
        const Polygons repeated = WithRepeatedPoints(polygons, seed);
        ExpectCoveredOnce(Triangulation(*SetOf(repeated, set->fill_mode, normalAxis), normalAxis), repeated, samples,
                          inside);
    }
}

unsigned FromEnvironment(const char* name, unsigned fallback) {
    const char* value = std::getenv(name);
    return value ? unsigned(std::stoul(value)) : fallback;
}

/// Seeds beyond those above, sampled on a grid. A long scan is the same test with QEL_SCAN_FIRST (seed),
/// QEL_SCAN_COUNT and QEL_SCAN_GRID (samples along each side) set, such as 0, 100000 and 40.
TEST(ContourSet, ScanOfSeedsCoversWhatIsFilledExactlyOnce) {
    const unsigned first = FromEnvironment("QEL_SCAN_FIRST", kSeeds);
    const unsigned count = FromEnvironment("QEL_SCAN_COUNT", 800);
    const unsigned grid = std::max(1u, FromEnvironment("QEL_SCAN_GRID", 16));
    std::vector<vec2d> samples;
    for (unsigned i = 0; i < grid; ++i)
        for (unsigned j = 0; j < grid; ++j)
            samples.emplace_back((i + 0.5) * 6 / grid + 0.0123,
                                 (j + 0.5) * 6 / grid + 0.0271); // Off the lines of the grids.

    const testing::TestResult& result = *testing::UnitTest::GetInstance()->current_test_info()->result();
    for (unsigned seed = first; seed - first < count && result.total_part_count() < 20; ++seed) {
        SCOPED_TRACE(seed);
        ExpectSeedCoveredOnce(seed, samples);
    }
}

TEST(ContourSet, BooleansAgreeWithTheWindingOfBothSets) {
    for (unsigned seed = 0; seed < kSeeds / 2 && !HasFailure(); ++seed) {
        SCOPED_TRACE(seed);
        RandomContours random(seed);
        Polygons a = random.Next(), both = a;
        a.insert(a.begin(), Square(-2, -2, 1)); // Gives a plane even to contours that have no area.
        const Polygons b = random.Next();
        both.insert(both.end(), b.begin(), b.end());
        const auto operation = KT_Contour_Operation(seed / 4 % 4);

        const auto result = SetOf(a)->process(operation, SetOf(b, KT_Fill_Mode::Non_Zero).Get());
        ExpectCoveredOnce(Triangulation(*result), both, random, [&](const vec2d& point) {
            const bool inA = Winding(a, point) % 2, inB = Winding(b, point);
            return std::array{inA && inB, inA || inB, inA && !inB, inB && !inA}[int(operation)];
        });
    }
}

/// Every point of a fine grid over the contours, off their edges, is covered once where the contours fill.
void ExpectCoveredOnce(const Triangulation& result, const Polygons& polygons, KT_Fill_Mode mode) {
    vec2d low(1e9, 1e9), high(-1e9, -1e9);
    for (const Polygon& polygon : polygons)
        for (const vec2f& corner : polygon)
            low = Min(low, vec2d(corner)), high = Max(high, vec2d(corner));
    std::vector<vec2d> samples;
    for (int i = 0; i < 50; ++i)
        for (int j = 0; j < 50; ++j)
            samples.push_back(low + (high - low) * vec2d((i + 0.437) / 50, (j + 0.611) / 50));
    const double nearEdge = std::min(1e-4, 1e-3 * std::max(high.x - low.x, high.y - low.y));
    ExpectCoveredOnce(
        result, polygons, samples,
        [&](const vec2d& point) {
            const int winding = Winding(polygons, point);
            return mode == KT_Fill_Mode::Even_Odd ? winding % 2 != 0 : winding != 0;
        },
        nearEdge);
}

/// In each of the three axis planes.
void ExpectCoveredOnce(const Polygons& polygons, KT_Fill_Mode mode = KT_Fill_Mode::Even_Odd) {
    for (const int normalAxis : {0, 1, 2}) {
        SCOPED_TRACE(normalAxis);
        ExpectCoveredOnce(Triangulation(*SetOf(polygons, mode, normalAxis), normalAxis), polygons, mode);
    }
}

TEST(ContourSet, CoversContoursThatOnceCoveredWrongly) {
    const Polygon triangle = {{0, 0}, {4, 0}, {2, 4}};
    for (const Polygons& polygons : {
             // A run whose ends were exchanged must still link to its neighbours along the contour.
             Polygons{{{0, 0}, {2, 0}, {2, 1}, {3, 1}, {3, 3}, {1, 3}, {1, 2}, {0, 2}}},
             // A vertex inside a piece joins its newest vertex only, not all of the pending chain.
             Polygons{{{5, 5}, {4.2f, 1.8f}, {3, 3}, {2, 0}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}},
             // A path crosses one of the two edges that head for a top.
             Polygons{triangle, {{5, 1}, {1, 3}, {5, 2}}},
             // Three edges through one point, met there in two steps; there two paths that head for one top exchange
             // places with a third.
             Polygons{{{0, 0}, {2, 2}, {2, 0}, {0, 2}}, {{1, -1}, {1.5f, 3}, {1, 3}}},
             Polygons{{{0, 0}, {4, 4}, {4, 0}, {0, 4}}, {{0, 2}, {4, 2}, {4, 3}, {0, 3}}, {{2, 0}, {3, 0}, {2, 4}}},
             // Tops whose runs cross edges: each edge that takes over another path there, and each pair that becomes
             // neighbours, is tested for a crossing, which the path may make before any other event.
             Polygons{{{1, 1}, {0, 0}, {3, 2}, {2, 2}, {3, 2}, {1, 3}}, {{1, 2}, {3, 3}, {1, 1}, {2, 3}, {2, 2}}},
             Polygons{{{1, 0}, {1, 1}, {3, 0}, {1, 3}, {0, 1}, {0, 1}, {1, 2}, {1, 2}, {1, 3}},
                      {{1, 3}, {0, 3}, {3, 0}, {0, 2}, {2, 0}, {2, 3}}},
             Polygons{{{2, 5}, {3, 0}, {6, 6}, {1, 1}, {4, 2}, {6, 4}},
                      {{6, 1}, {3, 5}, {0, 6}, {5, 3}, {5, 4}, {0, 4}}},
             Polygons{{{1, 0}, {1, 3}, {3, 3}, {3, 1}, {1, 3}, {2, 3}}, {{1, 0}, {3, 2}, {2, 2}}},
             Polygons{{{0, 0}, {2, 1}, {3, 0}, {0, 3}, {2, 3}, {0, 0}}, {{2, 3}, {2, 0}, {0, 3}, {3, 2}, {3, 1}}},
             // Corners on one line and a spike off it: a contour that faces no way and encloses nothing. Seen
             // edge-on, across any plane but its own, its triangles would have area in its plane.
             Polygons{{{2, 3}, {1, 1}, {2, 0}, {2, 0}, {0, 2}, {1, 1}}},
             // Runs that overlap at one level, with the edges that leave their ends.
             Polygons{Square(0, 0, 2), Square(1, 0, 2), Square(0.5f, 2, 2)},
             // Two pieces merge, and the next vertex beside them takes over both chains.
             Polygons{{{0, 4}, {0, 0}, {3, 3}, {6, 0}, {6, 4}, {4, 5}, {3, 4.5f}, {2, 5}}},
             // The same, where the vertex sees corners of the chain that it takes over: it fans them before it joins
             // it, or they stay pending behind it and the piece is covered wrongly.
             Polygons{{{1, 2}, {0, 0}, {1, 1}, {3, 0}, {0, 3}, {0, 1}}},
             // A point given twice, where two loops touch, and a spike that goes out from a run and straight back.
             Polygons{{{0, 0}, {2, 1}, {4, 0}, {4, 2}, {2, 1}, {0, 2}}},
             Polygons{{{0, 0}, {2, 0}, {2, 3}, {2, 0}, {4, 0}, {4, 2}, {0, 2}}},
             // A run within a hair's breadth of one point wide.
             Polygons{{{0, 0}, {2, 0}, {1, 2}, {1 + 3e-7f, 2}}},
             // A top whose run crosses a piece below it that has a chain of corners pending on its left: that piece
             // closes along the run at the point where the run meets its right edge, not at the run's far end.
             Polygons{{{0, 0}, {40, 0}, {40, 5}, {0, 5}},
                      {{2, 1}, {38, 1}, {38, 10}, {2, 10}},
                      {{7, 1.5f}, {30, 6.6f}, {30, 9}, {10, 9}, {10, 3}, {9, 2}}},
             // A contour a hair's breadth high, whose last run joins its first: it lies at one level and is left
             // out, and the square above it is still covered.
             Polygons{{{0, 0}, {1, 1.5e-6f}, {2, 0.8e-6f}}, Square(0, 1, 2)},
             // Two tops at one place, one edge of each on a line through it: the run of one (a single point) passes
             // the edges of the other whichever side of them the rounding puts it.
             Polygons{{{4.26f, 3.61f}, {5, 1.41f}, {2.8f, 0.67f}}, {{4.26f, 3.61f}, {3.16f, 3.24f}, {4.63f, 2.51f}}},
         }) {
        SCOPED_TRACE(Describe(polygons));
        ExpectCoveredOnce(polygons);
        ExpectCoveredOnce(polygons, KT_Fill_Mode::Non_Zero);
    }
}

Polygons Scaled(Polygons polygons, float scale) {
    for (Polygon& polygon : polygons)
        for (vec2f& corner : polygon)
            corner *= scale;
    return polygons;
}

/// The sweeps' tolerances are absolute: a set a few thousandths across, whose corners lie closer together than they,
/// must still be covered and combined as its copy at the size of the others.
TEST(ContourSet, SmallSetsAreCoveredAndCombinedAsLargeOnes) {
    for (const float scale : {1e-3f, 1e-6f}) {
        for (unsigned seed = 0; seed < 60 && !HasFailure(); ++seed) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", seed " << seed);
            RandomContours random(seed);
            const Polygons a = Scaled(random.Next(), scale), b = Scaled(random.Next(), scale);
            ExpectCoveredOnce(Triangulation(*SetOf(a)), a, KT_Fill_Mode::Even_Odd);
            ExpectCoveredOnce(Triangulation(*SetOf(a, KT_Fill_Mode::Non_Zero)), a, KT_Fill_Mode::Non_Zero);

            Polygons both = a;
            both.insert(both.end(), b.begin(), b.end());
            const auto operation = KT_Contour_Operation(seed % 4);
            const auto result = SetOf(a)->process(operation, SetOf(b).Get());
            ASSERT_TRUE(result);
            std::vector<vec2d> samples(400);
            std::ranges::generate(samples, [&] { return random.Sample() * double(scale); });
            ExpectCoveredOnce(
                Triangulation(*result), both, samples,
                [&](const vec2d& point) {
                    const bool inA = Winding(a, point) % 2, inB = Winding(b, point) % 2;
                    return std::array{inA && inB, inA || inB, inA && !inB, inB && !inA}[int(operation)];
                },
                1e-4 * scale);
        }
    }
}

/// The triangles of `polygons` under each fill rule cover each of `samples` farther than `nearEdge` from an edge once
/// where the rule fills it, and nowhere else.
void ExpectCoveredOnceInBothModes(const Polygons& polygons, std::span<const vec2d> samples, double nearEdge) {
    for (const KT_Fill_Mode mode : {KT_Fill_Mode::Even_Odd, KT_Fill_Mode::Non_Zero}) {
        ExpectCoveredOnce(
            Triangulation(*SetOf(polygons, mode)), polygons, samples,
            [&](const vec2d& point) {
                const int winding = Winding(polygons, point);
                return mode == KT_Fill_Mode::Even_Odd ? winding % 2 != 0 : winding != 0;
            },
            nearEdge);
    }
}

/// At sizes past 1 a set is swept as it is given: its edges are long, and its corners far from the origin.
TEST(ContourSet, LargeSetsAndSetsFarFromTheOriginAreCoveredAsAtTheOrigin) {
    for (const auto& [scale, offset] : {std::pair(1e4f, vec2f()), std::pair(1e5f, vec2f()),
                                        std::pair(1.0f, vec2f(3e4f, -5e4f)), std::pair(1e3f, vec2f(-2e6f, 1e6f))}) {
        for (unsigned seed = 0; seed < 100 && !HasFailure(); ++seed) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", offset " << offset.x << ", seed " << seed);
            RandomContours random(seed);
            Polygons polygons = Scaled(random.Next(), scale);
            for (Polygon& polygon : polygons)
                for (vec2f& corner : polygon)
                    corner += offset;
            std::vector<vec2d> samples(200);
            std::ranges::generate(samples, [&] { return random.Sample() * double(scale) + vec2d(offset); });
            ExpectCoveredOnceInBothModes(polygons, samples, 1e-4 * scale + 1e-6 * Length(vec2d(offset)));
        }
    }
}

/// Contours a few thousandths across, with a triangle far off that makes their set 1 across and so leaves it unscaled:
/// their edges are short, and a corner off such an edge by less than the set's thousandth lies clearly beside it.
TEST(ContourSet, SmallContoursInALargeSetAreCoveredAsOnTheirOwn) {
    const Polygon farOff = {{-1, -1}, {-0.9f, -1}, {-1, -0.9f}};
    const auto withFarOff = [&](Polygons polygons) {
        polygons.push_back(farOff);
        return polygons;
    };
    // Two triangles side by side: the corner of the right one at the bottom lies two thousandths right of the left
    // one's short right edge, which a band measured in the unnormalised cross product took it to lie on, and it was
    // put inside the left one's piece.
    const Polygons sideBySide = {
        {{0.178620741f, 0.11396905f}, {0.17819643f, 0.113265388f}, {0.178614631f, 0.113448501f}},
        {{0.180523396f, 0.113749847f}, {0.179607868f, 0.114043608f}, {0.180523157f, 0.114928499f}}};
    std::vector<vec2d> samples;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j)
            samples.push_back(vec2d(0.178, 0.113) + vec2d((i + 0.437) / 40, (j + 0.611) / 40) * 3e-3);
    const Polygons fixture = withFarOff(sideBySide);
    ExpectCoveredOnce(
        Triangulation(*SetOf(fixture)), fixture, samples,
        [&](const vec2d& point) { return Winding(fixture, point) % 2 != 0; }, 1e-6);

    for (unsigned seed = 0; seed < 200 && !HasFailure(); ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        RandomContours random(seed);
        const Polygons polygons = withFarOff(Scaled(random.Next(), 1e-3f));
        std::vector<vec2d> within(200);
        std::ranges::generate(within, [&] { return random.Sample() * 1e-3; });
        ExpectCoveredOnceInBothModes(polygons, within, 1e-7);
    }
}

TEST(ContourSet, CoversWherePathsCrossNearlyParallelOrSeveralAtOnePoint) {
    for (const Polygons& polygons : {
             // Two edges that cross at a small angle near the end of one of them, which a floor on how parallel they
             // may look, or a margin at their ends, would let go.
             Polygons{{{5, 1.41000009f},
                       {3.88999987f, 4.71000004f},
                       {2.78999996f, 4.34000015f},
                       {4.26000023f, 3.61000013f}}},
             // A corner that rounding puts a hair across another edge, at the end of the edge that leads up to it:
             // the two cross within a millionth of that end, and still exchange places there, or the piece beside
             // them is covered twice. A margin at the ends would let this crossing go.
             Polygons{{{2.43000031f, 1.7700001f},
                       {0.960000038f, 2.5f},
                       {4.26000023f, 3.61000013f},
                       {3.16000009f, 3.24000001f},
                       {1.70000005f, 0.300000012f}}},
             // Two crossings at one place between edges that head for the same two points: the second is its own.
             Polygons{{{3, 3}, {5, 1}, {0, 6}}, {{5, 6}, {5, 6}, {0, 2}}},
             // Three lines through one point and a bottom on it: the crossings, which rounding puts a hair above the
             // bottom, are met after it.
             Polygons{{{3.88999987f, 4.71000004f},
                       {5, 1.41000009f},
                       {2.80000019f, 0.670000017f},
                       {2.06000018f, 2.86999989f}},
                      {{3.53000021f, 2.1400001f}, {2.43000031f, 1.7700001f}, {2.43000031f, 1.7700001f}},
                      {{1.70000005f, 0.300000012f}, {3.16000009f, 3.24000001f}, {3.88999987f, 4.71000004f}}},
             // Two edges that leave one point, given twice, cross there: they leave it in the other order.
             Polygons{{{4.26000023f, 3.61000013f},
                       {1.33000004f, 1.4000001f},
                       {0.590000033f, 3.60000014f},
                       {3.9000001f, 1.03999996f},
                       {1.33000004f, 1.4000001f}}},
             // A path that rounding leaves between two edges that cross is crossed at their point too.
             Polygons{{{2, 2}, {1, 0}, {3, 3}, {1, 3}, {3, 0}, {3, 1}, {2, 1}}},
             // Crossings at one point between other paths exchange the two paths of a later one there first.
             Polygons{{{2, 2}, {0, 1}, {0, 0}}, {{3, 1}, {0, 1}, {3, 2}, {2, 3}, {1, 0}, {2, 2}}},
         }) {
        SCOPED_TRACE(Describe(polygons));
        ExpectCoveredOnce(polygons);
    }
}

/// Each triangle as the sorted sources of its corners, whatever the order and orientation it is reported in.
std::multiset<std::array<int, 3>> CornersOf(const Triangulation& result) {
    std::multiset<std::array<int, 3>> triangles;
    for (std::size_t i = 0; i < result.mSources.size(); i += 3) {
        std::array<int, 3> corners = {result.mSources[i], result.mSources[i + 1], result.mSources[i + 2]};
        std::ranges::sort(corners);
        triangles.insert(corners);
    }
    return triangles;
}

/// Where the points that the triangulation made lie, by their sources.
std::map<int, vec2d> MadePoints(const Triangulation& result) {
    std::map<int, vec2d> made;
    for (std::size_t corner = 0; corner < result.mSources.size(); ++corner)
        if (result.mSources[corner] < 0)
            made.emplace(result.mSources[corner], result.mTriangles[corner / 3][corner % 3]);
    return made;
}

TEST(ContourSet, TheSweepGivesTheTrianglesOfItsSteps) {
    const Polygon hole = {{1, 1}, {1, 3}, {3, 3}, {3, 1}};
    struct Case {
        const char* name;
        Polygons polygons;
        std::multiset<std::array<int, 3>> triangles;
        std::map<int, vec2d> made = {};
    };
    for (const Case& row : {
             Case{"a square with a hole that runs the other way",
                  {Square(0, 0, 4), hole},
                  {{0, 1, 4}, {1, 4, 7}, {0, 4, 5}, {1, 6, 7}, {3, 5, 6}, {0, 3, 5}, {2, 3, 6}, {1, 2, 6}}},
             Case{"a square with a hole that runs the same way",
                  {Square(0, 0, 4), Square(1, 1, 2)},
                  {{0, 1, 4}, {1, 4, 5}, {0, 4, 7}, {1, 5, 6}, {3, 6, 7}, {0, 3, 7}, {2, 3, 6}, {1, 2, 6}}},
             Case{"a bow-tie", {{{0, 0}, {2, 2}, {2, 0}, {0, 2}}}, {{-1, 1, 2}, {-1, 0, 3}}, {{-1, {1, 1}}}},
             Case{"an L, ranked concave",
                  {{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}},
                  {{0, 1, 2}, {0, 2, 3}, {0, 3, 5}, {3, 4, 5}}},
             Case{"a level edge, and a point given three times",
                  {{{0, 0}, {2, 0}, {2, 1}, {2, 1}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}},
                  {{0, 1, 2}, {0, 2, 5}, {0, 5, 7}, {5, 6, 7}}},
             Case{"a spike out of a run and back",
                  {{{0, 0}, {2, 0}, {2, 3}, {2, 0}, {4, 0}, {4, 2}, {0, 2}}},
                  {{0, 4, 6}, {4, 5, 6}}},
             Case{"collinear corners on a reflex chain",
                  {{{0, 0}, {20, 9}, {5, 10}, {4, 5}, {3, 3}, {2, 1}}},
                  {{3, 4, 5}, {1, 3, 5}, {0, 1, 5}, {1, 2, 3}}},
             Case{"two squares side by side",
                  {Square(0, 0, 1), Square(2, 0, 1)},
                  {{0, 1, 3}, {1, 2, 3}, {4, 5, 7}, {5, 6, 7}}},
             Case{"a contour at one level beside a square",
                  {Square(0, 0, 1), {{0, 3}, {1, 3}, {2, 3}, {3, 3}}},
                  {{0, 1, 3}, {1, 2, 3}}},
             // A path passes upward through the point where two others start: the edges that leave the point are
             // put in the order of their directions there, and no crossing is made at it.
             Case{"a path through the point where a triangle starts",
                  {{{2, 0}, {2, 2}, {0, 4}, {0, 1}}, {{2, 2}, {4, 5}, {1, 5}}},
                  {{0, 1, 4}, {0, 3, 4}, {1, 4, 6}, {1, 5, 6}, {2, 3, 4}}},
             // The bottom run ends on the triangle's left edge, and its contour goes on along that edge: the right
             // end lies right of it by the plain tie, so the run passes the edge with a point made there, as a bottom
             // decides any other edge. The walk's stricter tie would leave it left of the edge.
             Case{"a bottom run that ends on an edge and goes on along it",
                  {{{3, -1}, {6, 2}, {0, 2}}, {{0, 0}, {2, 0}, {1, 1}}},
                  {{-2, -1, 5}, {-2, 2, 5}, {-1, 0, 4}, {-1, 3, 5}, {0, 1, 2}, {0, 2, 5}, {0, 4, 5}},
                  {{-1, {2, 0}}, {-2, {1, 1}}}},
             // The square's top run crosses both edges of the triangle: the piece at its left end closes up to the
             // first, the triangle's lower part closes up to the second, and the edges between take over the paths
             // to their left.
             Case{"a top run across a piece below it",
                  {Square(0, 0, 2), {{1, 1}, {1.5f, 3}, {0.5f, 3}}},
                  {{0, 1, 4}, {0, 3, 4}, {-1, 3, 4}, {-2, 1, 4}, {-2, 1, 2}, {-2, -1, 6}, {-2, 5, 6}},
                  {{-1, {0.75, 2}}, {-2, {1.25, 2}}}},
         }) {
        SCOPED_TRACE(row.name);
        const Triangulation result(*SetOf(row.polygons));
        EXPECT_EQ(CornersOf(result), row.triangles);
        EXPECT_EQ(MadePoints(result), row.made);
    }
}

TEST(ContourSet, ARunMakesPointsOnTheEdgesThatItCrosses) {
    // The top run of the square at y = 2 crosses both upper sides of the triangle.
    const Triangulation result(*SetOf({Square(0, 0, 2), {{1, 1}, {1.5f, 3}, {0.5f, 3}}}));
    std::set<std::pair<double, double>> made;
    for (std::size_t corner = 0; corner < result.mSources.size(); ++corner)
        if (result.mSources[corner] < 0)
            made.emplace(result.mTriangles[corner / 3][corner % 3].x, result.mTriangles[corner / 3][corner % 3].y);
    EXPECT_EQ(made, (std::set<std::pair<double, double>>{{0.75, 2}, {1.25, 2}}));
    EXPECT_EQ(result.Area(), 4 - 0.25 + 0.75);
}

/// The sources of the points that the triangulation made.
std::set<int> Created(const Triangulation& result) {
    std::set<int> made;
    std::ranges::copy_if(result.mSources, std::inserter(made, made.end()), [](int index) { return index < 0; });
    return made;
}

TEST(ContourSet, CoversWhereAMissedCrossingOrAnEdgeOnViewWouldNot) {
    const Polygon smallBowTie = {{0, 0}, {0.002f, 0.002f}, {0.002f, 0}, {0, 0.002f}};
    struct Case {
        const char* name;
        Polygons polygons;
        double area;
        int created;
        /// Raises the first point of the last contour off the plane.
        float lift = 0;
    };
    for (const Case& row : {
             // The new right-hand edge of a bottom event crosses the edge to its right before anything else meets it.
             Case{"a bottom's new edge crosses its right neighbour",
                  {Square(5, 0, 10), {{4, 1}, {8, 5}, {4, 6}}},
                  98.75,
                  2},
             // Its two halves are covered once each, with the point where its edges cross, however nearly parallel
             // those edges look in their unnormalised cross product.
             Case{"a small bow-tie", {smallBowTie}, 2e-6, 1},
             // Of opposite turns, the squares cancel in the normal of all points as one sequence; one point a little
             // off the plane leaves a normal that lies in the plane.
             Case{"contours whose turns cancel", {Square(0, 0, 2), {{3, -3}, {3, -1}, {5, -1}, {5, -3}}}, 8, 0, 0.01f},
         }) {
        SCOPED_TRACE(row.name);
        for (const int normalAxis : {0, 1, 2}) {
            SCOPED_TRACE(normalAxis);
            const auto set = SetOf(row.polygons, KT_Fill_Mode::Even_Odd, normalAxis, row.lift);
            const Triangulation result(*set, normalAxis);
            ExpectCoveredOnce(result, row.polygons, KT_Fill_Mode::Even_Odd);
            EXPECT_NEAR(result.Area(), row.area, row.area * 1e-5);
            std::set<int> numbered;
            for (int index = -1; index >= -row.created; --index)
                numbered.insert(index);
            EXPECT_EQ(Created(result), numbered);
            EXPECT_EQ(set->processing_info->lateral_axis + set->processing_info->sweep_axis, 3 - normalAxis)
                << "seen across the plane of the contours";
        }
    }
}

TEST(ContourSet, PathsKeepTheirOwnEdgesPastACrossing) {
    // The edge from (-1000, -3000) to (1000, 3000) is crossed far down, at a point that floats cannot hold; the run at
    // level 0 then meets it at (0, 0), which the edge's own ends give exactly, and the crossing's rounding would not.
    const Triangulation result(*SetOf({{{-1000, -3000}, {1000, 3000}, {-2000, 3000}},
                                       {{-500, -2500}, {-900.7f, -1700.3f}, {-900.7f, 0}, {500, 0}, {500, -2500}}}));
    std::vector<vec2d> madeAtZero;
    for (std::size_t corner = 0; corner < result.mSources.size(); ++corner) {
        const vec2d& point = result.mTriangles[corner / 3][corner % 3];
        if (result.mSources[corner] < 0 && std::abs(point.y) < 1) madeAtZero.push_back(point);
    }
    ASSERT_FALSE(madeAtZero.empty());
    for (const vec2d& point : madeAtZero)
        EXPECT_EQ(point, vec2d(0, 0));
}

TEST(ContourSet, SourcesNameInputPointsAndCountTheCrossings) {
    using testing::Each, testing::ElementsAre, testing::Ge;

    EXPECT_THAT(Triangulation(*SetOf({{{0, 0}, {2, 0}, {3, 2}, {1, 3}, {-1, 2}}})).mSources,
                ElementsAre(0, 1, 4, 1, 2, 4, 4, 2, 3));

    const Triangulation frame(*SetOf({Square(0, 0, 4), Square(1, 1, 2)}));
    EXPECT_EQ(frame.Area(), 12);
    EXPECT_THAT(frame.mSources, Each(Ge(0)));

    EXPECT_THAT(Triangulation(*SetOf({{{0, 0}, {2, 0}, {1, 3}}})).mSources, ElementsAre(0, 1, 2));
    const Triangulation closedSquare(*SetOf({{{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}}));
    EXPECT_THAT(closedSquare.mSources, ElementsAre(0, 1, 4, 1, 2, 4, 4, 2, 3));
    EXPECT_EQ(closedSquare.Area(), 4);

    const Triangulation bowTie(*SetOf({{{0, 0}, {2, 2}, {2, 0}, {0, 2}}}));
    EXPECT_EQ(bowTie.Area(), 2);
    EXPECT_EQ(std::ranges::min(bowTie.mSources), -1);
    std::set<std::pair<double, double>> crossings;
    for (std::size_t corner = 0; corner < bowTie.mSources.size(); ++corner)
        if (bowTie.mSources[corner] < 0)
            crossings.emplace(bowTie.mTriangles[corner / 3][corner % 3].x, bowTie.mTriangles[corner / 3][corner % 3].y);
    EXPECT_EQ(crossings, (std::set<std::pair<double, double>>{{1, 1}})) << "one point is made, where the edges cross";

    const Triangulation separate(*SetOf({Square(0, 0, 2), Square(1, 1, 2)}, KT_Fill_Mode::Separate));
    EXPECT_EQ(separate.Area(), 8);
    EXPECT_EQ(std::ranges::max(separate.mSources), 3);
    const Triangulation apart(*SetOf({Square(0, 0, 1), Square(3, 0, 1)}, KT_Fill_Mode::Separate));
    ASSERT_EQ(apart.mSources.size(), 12u);
    for (const auto& [first, x] : {std::pair{0, 0.0}, {6, 3.0}}) {
        const std::span<const int> sources(apart.mSources.data() + first, 6);
        EXPECT_THAT(sources, ElementsAre(0, 1, 3, 1, 2, 3)) << "each square counts from its own first point";
        EXPECT_EQ(apart.mTriangles[std::size_t(first) / 3][0], vec2d(x, 0));
    }
    // Not convex: the strip would fold over its notch, and the sweep covers it instead.
    const Polygon ell = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    const Triangulation notched(*SetOf({ell}));
    EXPECT_EQ(notched.Area(), 3);
    EXPECT_EQ(notched.Coverage({1.5, 1.5}), 0);
    Polygon hole = Square(1, 1, 2);
    std::ranges::reverse(hole);
    EXPECT_EQ(Triangulation(*SetOf({Square(0, 0, 4), hole}, KT_Fill_Mode::Separate)).Area(), 12)
        << "a contour that runs against the first makes a hole";
}

TEST(ContourSet, CollinearCornersOnAChainGiveATriangleWithoutArea) {
    // The left side bends into the inside at (2, 1) and (3, 3), and goes on straight to (4, 5).
    const Triangulation result(*SetOf({{{0, 0}, {20, 9}, {5, 10}, {4, 5}, {3, 3}, {2, 1}}}));
    EXPECT_EQ(result.Area(), 67);
    std::multiset<std::set<int>> flat;
    for (std::size_t i = 0; i < result.mTriangles.size(); ++i) {
        const auto& [a, b, c] = result.mTriangles[i];
        if (Cross(b - a, c - a) == 0)
            flat.insert({result.mSources[3 * i], result.mSources[3 * i + 1], result.mSources[3 * i + 2]});
    }
    EXPECT_EQ(flat, (std::multiset<std::set<int>>{{3, 4, 5}}));
}

TEST(ContourSet, WhatEnclosesNothingYieldsNothing) {
    const float nan = std::nanf("");
    for (const Polygons& polygons :
         {Polygons(), Polygons{{}}, Polygons{{{0, 0}, {1, 1}}},
          Polygons{{{0, 0}, {1, 0}, {2, 0}}, {{3, 1}, {3, 1}, {3, 1}}}, Polygons{{{0, 0}, {nan, 1}, {1, 2}, {0, 1}}}})
        EXPECT_TRUE(Triangulation(*SetOf(polygons)).mTriangles.empty());
}

TEST(ContourSet, AContourThatIsNotFiniteTakesNoPartInAnyPlane) {
    const float nan = std::nanf(""), inf = INFINITY;
    const Polygon other = Square(1, 1, 2);
    for (const Polygon& broken : {Polygon{{nan, nan}, {nan, nan}, {nan, nan}}, Polygon{{0, 0}, {nan, 1}, {1, 1}},
                                  Polygon{{0, 0}, {inf, 1}, {1, -inf}}}) {
        for (const KT_Fill_Mode mode : {KT_Fill_Mode::Even_Odd, KT_Fill_Mode::Non_Zero}) {
            for (int axis = 0; axis < 3; ++axis) {
                const auto set = SetOf({broken, Square(0, 0, 2)}, mode, axis);
                EXPECT_EQ(Triangulation(*set, axis).Area(), 4) << axis;
                EXPECT_EQ(Triangulation(*set->process(Union, SetOf({other}, mode, axis).Get()), axis).Area(), 7)
                    << axis;
                EXPECT_EQ(Triangulation(*SetOf({other}, mode, axis)->process(Intersection, set.Get()), axis).Area(), 1)
                    << axis;
            }
            const auto flat = SetOf({broken, Square(0, 0, 2)}, mode);
            EXPECT_TRUE(flat->point_inside({1.5f, 0.25f, 0}));
            EXPECT_FALSE(flat->point_inside({3, 0.5f, 0}));
        }
    }
}

TEST(ContourSet, ASetThatEnclosesNothingCombinesInThePlaneOfTheOther) {
    // Three points on a line give no plane of their own: the square must not be seen edge-on.
    for (int axis = 0; axis < 3; ++axis) {
        const auto line = SetOf({{{0, 0}, {1, 0}, {2, 0}}}, KT_Fill_Mode::Even_Odd, axis);
        const auto square = SetOf({Square(0, 0, 2)}, KT_Fill_Mode::Even_Odd, axis);
        for (const auto& [operation, area] : {std::pair{Union, 4}, {B_Minus_A, 4}, {Intersection, 0}, {A_Minus_B, 0}})
            EXPECT_EQ(Triangulation(*line->process(operation, square.Get()), axis).Area(), area) << axis;
    }
}

TEST(ContourSet, SeparateContoursWithAHoleFillEvenOddInEveryUse) {
    // The inner square turns as the outer one does, and the small one against them.
    Polygon against = Square(5, 5, 1);
    std::ranges::reverse(against);
    const auto set = SetOf({Square(0, 0, 4), Square(1, 1, 2), against}, KT_Fill_Mode::Separate);
    EXPECT_EQ(Triangulation(*set).Area(), 13);
    EXPECT_FALSE(set->point_inside({2, 2, 0}));
    EXPECT_TRUE(set->point_inside({0.5f, 2, 0}));
    EXPECT_EQ(Triangulation(*set->process(Union, nullptr)).Area(), 13);
    EXPECT_EQ(Triangulation(*set->process(Intersection, SetOf({Square(0, 0, 6)}).Get())).Area(), 13);
}

TEST(ContourSet, APointLevelWithACornerIsInsideWhereTheContourCrossesItsLine) {
    const Polygon notched = {{0, 0}, {4, 0}, {4, 4}, {2, 4}, {2, 2}, {1, 2}, {1, 4}, {0, 4}};
    const Polygon stepped = {{0, 0}, {4, 0}, {4, 4}, {1, 4}, {1, 2}, {0, 2}};
    const Polygon cornered = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 2}};
    for (const auto& [polygons, mode, point, inside] : {
             std::tuple{Polygons{{{0, 0}, {1, 1}, {2, 0}}}, KT_Fill_Mode::Even_Odd, vec2f(5, 1), false},
             {Polygons{cornered}, KT_Fill_Mode::Even_Odd, vec2f(2, 2), true},
             {Polygons{stepped}, KT_Fill_Mode::Even_Odd, vec2f(3, 2), true},
             {Polygons{stepped}, KT_Fill_Mode::Non_Zero, vec2f(3, 2), true},
             {Polygons{notched}, KT_Fill_Mode::Even_Odd, vec2f(3, 2), true},
             {Polygons{notched}, KT_Fill_Mode::Even_Odd, vec2f(1.5f, 3), false},
             {Polygons{Square(0, 0, 2), Square(1, 1, 2)}, KT_Fill_Mode::Even_Odd, vec2f(1.5f, 1.5f), false},
             {Polygons{Square(0, 0, 2), Square(1, 1, 2)}, KT_Fill_Mode::Non_Zero, vec2f(1.5f, 1.5f), true},
         }) {
        EXPECT_EQ(SetOf(polygons, mode)->point_inside({point, 0}), inside) << point.x << ", " << point.y;
    }
}

TEST(ContourSet, RanksConvexConcaveAndWindingContours) {
    const auto rankOf = [](const Polygon& polygon) { return KD_Rank_Polygon(SetOf({polygon})->point_span()); };
    EXPECT_EQ(rankOf({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}), KT_Polygon_Rank::Convex);
    EXPECT_EQ(rankOf({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}), KT_Polygon_Rank::Concave);
    EXPECT_EQ(rankOf({{0, 0}, {6, 4}, {-1, 4}, {5, 0}, {2.5f, 7}}), KT_Polygon_Rank::Winding);
}

TEST(ContourSet, OverlappingSquaresCombineToTheirAreas) {
    const auto a = SetOf({Square(0, 0, 2)}), b = SetOf({Square(1, 1, 2)}), none = SetOf({});
    for (const auto& [operation, ofBoth, withoutB, withoutA] :
         {std::tuple{Intersection, 1, 0, 0}, {Union, 7, 4, 4}, {A_Minus_B, 3, 4, 0}, {B_Minus_A, 3, 0, 4}}) {
        EXPECT_EQ(Triangulation(*a->process(operation, b.Get())).Area(), ofBoth);
        EXPECT_EQ(Triangulation(*a->process(operation, none.Get())).Area(), withoutB);
        EXPECT_EQ(Triangulation(*none->process(operation, b.Get())).Area(), withoutA);
    }
    EXPECT_EQ(Triangulation(*SetOf({Square(0, 0, 2), Square(1, 1, 2)})).Area(), 6);
    EXPECT_EQ(Triangulation(*SetOf({Square(0, 0, 2), Square(1, 1, 2)}, KT_Fill_Mode::Non_Zero)).Area(), 7);
}

TEST(ContourSet, SquaresThatShareAllOrPartOfAnEdgeUniteToOneOutline) {
    for (const Polygon& neighbour : {Square(2, 0, 2), Square(0, 2, 2), Square(2, 1, 2), Square(0.5f, -1, 1)}) {
        EXPECT_EQ(SetOf({Square(0, 0, 2)})->process(Union, SetOf({neighbour}).Get())->contour_count, 1);
        EXPECT_EQ(SetOf({Square(0, 0, 2), neighbour}, KT_Fill_Mode::Non_Zero)->process(Union, nullptr)->contour_count,
                  1);
    }
}

TEST(ContourSet, ClipsOpenLinesAndLonePoints) {
    using testing::ElementsAre;
    const auto area = SetOf({Square(0, 0, 2)});
    const auto lines = SetOf({{{-1, 1}, {1, 1}, {1, 3}}, {{5, 5}, {5, 5}}});

    const auto inside = area->process(Clip_B_Inside_A, lines.Get());
    EXPECT_EQ(inside->contour_count, 1);
    EXPECT_THAT(inside->point_span(), ElementsAre(KT_Point(0, 1, 7), KT_Point(1, 1, 7), KT_Point(1, 2, 7)));

    const auto outside = area->process(Clip_B_Outside_A, lines.Get());
    EXPECT_EQ(outside->contour_count, 3);
    EXPECT_THAT(outside->point_span(), ElementsAre(KT_Point(-1, 1, 7), KT_Point(0, 1, 7), KT_Point(1, 2, 7),
                                                   KT_Point(1, 3, 7), KT_Point(5, 5, 7), KT_Point(5, 5, 7)));
}

TEST(ContourSet, ACopyOutlivesItsSource) {
    const KT_Point points[] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    for (const bool owning : {false, true}) {
        auto source = Make<KT_Contour_Set_Data>(points, owning);
        source->fill_mode = KT_Fill_Mode::Non_Zero;
        const KT_Contour_Set copy = source->copy();
        source.Reset(); // A set of one contour keeps its count itself.
        EXPECT_EQ(copy->points != points, owning);
        EXPECT_EQ(copy->owns_arrays, owning);
        EXPECT_EQ(copy->fill_mode, KT_Fill_Mode::Even_Odd);
        EXPECT_EQ(Triangulation(*copy).Area(), 2);
    }
}

TEST(ContourSet, CountedDataStartUnheldAndGoWithTheirLastHolder) {
    struct Probe final : KT_Counted {
        explicit Probe(int& alive) : alive(alive) { ++alive; }
        Probe(const Probe& other) : KT_Counted(other), alive(other.alive) { ++alive; }
        ~Probe() override { --alive; }
        Probe* copy() const override { return new Probe(*this); }
        int& alive;
    };
    int alive = 0;
    {
        const AutoPtr<KT_Counted> held(new Probe(alive));
        EXPECT_EQ(held->ref_count(), 1u);
        const AutoPtr<KT_Counted> again = held;
        EXPECT_EQ(held->ref_count(), 2u);
        const KT_Counted* copied = held->copy();
        EXPECT_EQ(copied->ref_count(), 0u) << "a copy starts unheld, whatever its source's count";
        const AutoPtr<const KT_Counted> copyHeld(copied);
        EXPECT_EQ(alive, 2);
    }
    EXPECT_EQ(alive, 0) << "the last release deletes through the virtual destructor";

    // A set's copy: unheld, even-odd, with neither cache, and the borrowed points still borrowed.
    const KT_Point points[] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}};
    const int counts[] = {4, 4};
    const auto source = Make<KT_Contour_Set_Data>(counts, points, false);
    source->fill_mode = KT_Fill_Mode::Non_Zero;
    EXPECT_EQ(source->ref_count(), 1u);
    EXPECT_EQ(Triangulation(*source).Area(), 7);
    ASSERT_TRUE(source->processing_info && source->processed_set);
    KT_Contour_Set_Data* copied = source->copy();
    EXPECT_EQ(copied->ref_count(), 0u);
    const KT_Contour_Set copy = copied;
    EXPECT_EQ(copy->fill_mode, KT_Fill_Mode::Even_Odd);
    EXPECT_FALSE(copy->processing_info);
    EXPECT_FALSE(copy->processed_set);
    EXPECT_EQ(copy->points, points);
    EXPECT_THAT(std::span(copy->counts, 2), testing::ElementsAre(4, 4));
    EXPECT_EQ(copy->point_count, 8);
    EXPECT_EQ(Triangulation(*copy).Area(), 6);
}

TEST(ContourSet, AHandleIsMadeFromACallersArrays) {
    const KT_Point points[] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}};
    const int counts[] = {4, 4};
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy);
        const KT_Contour_Set triangle(3, points, copy);
        ASSERT_TRUE(triangle);
        EXPECT_EQ(triangle->ref_count(), 1u);
        EXPECT_EQ(triangle->contour_count, 1);
        EXPECT_EQ(triangle->point_count, 3);
        EXPECT_EQ(triangle->counts == &triangle->single_count, !copy) << "a copy owns its counts too";
        EXPECT_EQ(triangle->fill_mode, KT_Fill_Mode::Even_Odd);
        EXPECT_EQ(triangle->points == points, !copy);
        EXPECT_EQ(triangle->owns_arrays, copy);
        EXPECT_THAT(Triangulation(*triangle).mSources, testing::ElementsAre(0, 1, 2));

        const KT_Contour_Set frame(2, counts, points, copy);
        EXPECT_EQ(frame->ref_count(), 1u);
        EXPECT_EQ(frame->contour_count, 2);
        EXPECT_EQ(frame->point_count, 8);
        EXPECT_NE(frame->counts, counts) << "the counts are the set's own";
        EXPECT_EQ(frame->points == points, !copy);
        EXPECT_EQ(Triangulation(*frame).Area(), 12);
        {
            const KT_Contour_Set shared = frame;
            EXPECT_EQ(frame->ref_count(), 2u);
        }
        EXPECT_EQ(frame->ref_count(), 1u);
    }

    // What holds nothing: no points, no counts, no contours.
    EXPECT_EQ(KT_Contour_Set(0, points, false)->contour_count, 0);
    EXPECT_EQ(KT_Contour_Set(3, nullptr, true)->contour_count, 0);
    const KT_Contour_Set countless(2, nullptr, points, false);
    EXPECT_EQ(countless->contour_count, 2);
    EXPECT_EQ(countless->point_count, 0);
    EXPECT_TRUE(Triangulation(*countless).mTriangles.empty());

    // The result of an operation is held in the same way.
    const KT_Contour_Set outline = KT_Contour_Set(2, counts, points, false)->process(Union, nullptr);
    ASSERT_TRUE(outline);
    EXPECT_EQ(outline->ref_count(), 1u);
}

TEST(ContourSet, AFunctionWithItsDataIsCalledForEachTriangle) {
    struct Collected {
        std::vector<vec2d> corners;
        std::vector<int> sources;
    };
    const auto set = SetOf({Square(0, 0, 4), Square(1, 1, 2)});
    const Triangulation expected(*set);
    ASSERT_FALSE(expected.mTriangles.empty());

    Collected full;
    set->triangulate(
        [](const KT_Point* a, const KT_Point* b, const KT_Point* c, const KT_Contour_Point_Source* ofA,
           const KT_Contour_Point_Source* ofB, const KT_Contour_Point_Source* ofC, void* data) {
            auto& collected = *static_cast<Collected*>(data);
            for (const KT_Point* point : {a, b, c})
                collected.corners.emplace_back(point->x, point->y);
            collected.sources.insert(collected.sources.end(), {ofA->index, ofB->index, ofC->index});
        },
        &full);
    Collected simple;
    set->triangulate(
        [](const KT_Point* a, const KT_Point* b, const KT_Point* c, void* data) {
            for (const KT_Point* point : {a, b, c})
                static_cast<Collected*>(data)->corners.emplace_back(point->x, point->y);
        },
        &simple);

    std::vector<vec2d> corners;
    for (const auto& triangle : expected.mTriangles)
        corners.insert(corners.end(), triangle.begin(), triangle.end());
    EXPECT_EQ(full.corners, corners);
    EXPECT_EQ(full.sources, expected.mSources);
    EXPECT_EQ(simple.corners, corners);
    set->triangulate(KT_Contour_Set_Data::Triangle_Function(nullptr), &full);
    EXPECT_EQ(full.corners, corners) << "no function, no call";
}

TEST(ContourSet, ACallerMayFillTheFieldsOfASetOnItsStack) {
    const int counts[] = {4, 4};
    const KT_Point points[] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}};
    KT_Contour_Set_Data frame;
    frame.contour_count = 2;
    frame.counts = counts;
    frame.points = points;
    frame.point_count = 8;
    EXPECT_EQ(Triangulation(frame).Area(), 12);
    ASSERT_TRUE(frame.processing_info);
    EXPECT_EQ(frame.processing_info->lateral_axis, 0);
    EXPECT_EQ(frame.processing_info->sweep_axis, 1);
    EXPECT_FALSE(frame.point_inside({2, 2, 0}));
    EXPECT_EQ(Triangulation(*KT_Contour_Set(frame.copy())).Area(), 12);

    KT_Contour_Set_Data pointless;
    pointless.contour_count = 1;
    pointless.counts = counts;
    pointless.point_count = 4;
    EXPECT_TRUE(Triangulation(pointless).mTriangles.empty());
    EXPECT_EQ(pointless.process(Union, SetOf({Square(0, 0, 2)}).Get()), nullptr)
        << "only one of the two sets has points";
    EXPECT_EQ(SetOf({Square(0, 0, 2)})->process(Intersection, &pointless), nullptr);
}

} // namespace
} // namespace QEL::Korvi
