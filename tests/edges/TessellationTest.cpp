#include <qel/edges/clipping/Tessellation.h>
#include <support/Geometry.h>

#include <algorithm>
#include <chrono>
#include <limits>

namespace QEL::Graphics {
namespace {

using Outline = std::vector<vec3f>;

constexpr vec3f kUp(0, 0, 1);

/// Twice the area, positive when the corners turn counter-clockwise about z.
float TurnAt(const vec3f& before, const vec3f& corner, const vec3f& after) {
    return Dot(Cross(corner - before, after - corner), kUp);
}

bool Encloses(const Outline& outline, const vec2f& point) {
    bool inside = false;
    for (std::size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
        const vec2f a = outline[i].XY(), b = outline[j].XY();
        if ((a.y > point.y) != (b.y > point.y) && point.x < a.x + (b.x - a.x) * (point.y - a.y) / (b.y - a.y))
            inside = !inside;
    }
    return inside;
}

/// Strictly inside a piece that turns counter-clockwise.
bool Holds(const Polygon& piece, const vec2f& point) {
    if (piece.empty()) return false;
    for (int i = 0; i < piece.sides(); ++i)
        if (!(TurnAt(piece[i], piece.vertex(i + 1), vec3f(point, 0)) > 0)) return false;
    return true;
}

std::vector<Polygon> PiecesOf(const Outline& outline, int maxSides) {
    Tessellation tessellation;
    tessellation.triangulate(outline, kUp);
    tessellation.recombine(maxSides);

    std::vector<Polygon> pieces;
    for (int slot = 0; slot < tessellation.polyCount(); ++slot)
        pieces.push_back(tessellation.poly(slot));
    return pieces;
}

int NonEmpty(const std::vector<Polygon>& pieces) {
    return int(std::ranges::count_if(pieces, [](const Polygon& piece) { return !piece.empty(); }));
}

Outline Regular(int sides, bool clockwise = false) {
    Outline points;
    for (int i = 0; i < sides; ++i) {
        const float angle = kTwoPi<float> * float(clockwise ? -i : i) / float(sides);
        points.emplace_back(3 * std::cos(angle), 3 * std::sin(angle), 0);
    }
    return points;
}

TEST(Tessellation, PiecesAreConvexWithinTheLimitAndCoverThePolygonOnce) {
    const Outline ell{{0, 0, 0}, {4, 0, 0}, {4, 1, 0}, {1, 1, 0}, {1, 4, 0}, {0, 4, 0}};
    const Outline comb{{0, 0, 0}, {5, 0, 0}, {5, 3, 0}, {4, 3, 0}, {4, 1, 0}, {3, 1, 0},
                       {3, 3, 0}, {2, 3, 0}, {2, 1, 0}, {1, 1, 0}, {1, 3, 0}, {0, 3, 0}};
    Testing::RandomGeometry random;

    for (const Outline& outline : {ell, comb, Regular(8), Regular(8, true), Regular(13)}) {
        for (const int maxSides : {3, 4, 6}) {
            SCOPED_TRACE(testing::Message() << outline.size() << " corners, at most " << maxSides);
            const std::vector<Polygon> pieces = PiecesOf(outline, maxSides);
            for (const Polygon& piece : pieces) {
                if (piece.empty()) continue;
                EXPECT_LE(piece.sides(), maxSides);
                for (int i = 0; i < piece.sides(); ++i) {
                    const float turn = TurnAt(piece.vertex(i - 1), piece[i], piece.vertex(i + 1));
                    EXPECT_GT(turn, 0) << "a piece is strictly convex and turns counter-clockwise";
                }
            }
            for (int sample = 0; sample < 200; ++sample) {
                const vec2f point =
                    vec2f(random.Point(3.2).XY()) + (outline[0] == vec3f() ? vec2f(2.5f, 2.5f) : vec2f());
                const auto holders = std::ranges::count_if(pieces, [&](const Polygon& p) { return Holds(p, point); });
                EXPECT_EQ(holders, Encloses(outline, point) ? 1 : 0) << point.x << ", " << point.y;
            }
        }
    }
}

TEST(Tessellation, PiecesTurnAboutTheNormalWhereRoundingBendsStraightSidesOffTheirLine) {
    // Corners along straight sides, placed in a tilted plane and rounded once to float, lie a little off their lines
    // and off the plane: the triangles between them are thinner than that rounding and turn either way.
    const std::vector<vec2d> ell{{-1, -1}, {0, -1},   {1, -1},  {1, -0.75}, {1, -0.5}, {1, -0.25}, {1, 0},  {0.5, 0},
                                 {0, 0},   {0, 0.25}, {0, 0.5}, {0, 0.75},  {0, 1},    {-0.5, 1},  {-1, 1}, {-1, 0}};
    std::vector<vec2d> saw;
    for (int tooth = 0; tooth < 14; ++tooth) {
        const double left = -1 + tooth / 7.0, right = left + 1 / 14.0;
        saw.insert(saw.end(), {{left, 1}, {right, 1}, {right, 0}});
    }
    saw.insert(saw.end(), {{1, 0}, {1, 1}, {1, -1}, {-1, -1}});
    const auto areaOf = [](const std::vector<vec2d>& outline) {
        double area = 0;
        for (std::size_t i = 0; i < outline.size(); ++i)
            area += Cross(outline[i], outline[(i + 1) % outline.size()]);
        return std::abs(area) / 2;
    };

    Testing::RandomGeometry random;
    for (const auto& [flat, size, distance] : {std::tuple(ell, 1000.0, 1000.0), {ell, 1.0, 1000.0}, {saw, 1.0, 0.0}}) {
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE(testing::Message()
                         << flat.size() << " corners, " << size << " across at " << distance << ", round " << round);
            const vec3d normal = random.Direction(), centre = random.Direction() * distance;
            const vec3d x = Normalized(Cross(vec3d(1, 0, 0), normal)) * size, y = Cross(normal, x);
            Outline placed;
            for (const vec2d& corner : flat)
                placed.push_back(vec3f(centre + x * corner.x + y * corner.y));
            placed.push_back(placed.front());

            Tessellation tessellation;
            tessellation.triangulate(placed, vec3f(normal));
            tessellation.recombine(6);
            double covered = 0;
            for (int slot = 0; slot < tessellation.polyCount(); ++slot) {
                const Polygon& piece = tessellation.poly(slot);
                for (int i = 0; i < piece.sides(); ++i) {
                    const vec3d corner(piece[i]), before(piece.vertex(i - 1)), after(piece.vertex(i + 1));
                    // Convex up to the rounding of the corners, which need not lie in the plane.
                    const double rounding = 4 * (distance + size) * std::numeric_limits<float>::epsilon();
                    EXPECT_GT(Dot(Cross(corner - before, after - corner), normal),
                              -rounding * (Length(corner - before) + Length(after - corner)))
                        << "corner " << i;
                    covered += Dot(Cross(before - centre, corner - centre), normal) / 2;
                }
            }
            EXPECT_NEAR(covered, areaOf(flat) * size * size, 1e-4 * areaOf(flat) * size * size);
        }
    }
}

/// An outline that winds in and out seventeen times around the origin, at most 1.8 times `scale` across.
Outline Wavy(int corners, double scale) {
    Outline wavy;
    for (int i = 0; i < corners; ++i) {
        const double angle = kTwoPi<double> * i / corners, radius = scale * (0.6 + 0.3 * std::sin(17 * angle));
        wavy.push_back(vec3f(vec3d(radius * std::cos(angle), radius * std::sin(angle), 0)));
    }
    return wavy;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSanitizerSlowing = 10; // the sanitizers run this code several times slower
#else
constexpr int kSanitizerSlowing = 1;
#endif

int NonEmptySlots(const Tessellation& tessellation) {
    int pieces = 0;
    for (int slot = 0; slot < tessellation.polyCount(); ++slot)
        pieces += !tessellation.poly(slot).empty();
    return pieces;
}

TEST(Tessellation, RecombinesAHundredThousandCornersInTimeThatGrowsWithThem) {
    // A merge renumbered the records of the whole table: eight seconds for this outline.
    constexpr int kCorners = 100'000;
    Tessellation tessellation;
    tessellation.triangulate(Wavy(kCorners, 1), kUp);

    const auto started = std::chrono::steady_clock::now();
    tessellation.recombine(6);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2 * kSanitizerSlowing));
    EXPECT_LT(NonEmptySlots(tessellation), kCorners / 2) << "neighbours merged";
}

TEST(Tessellation, TriangulatesAHundredThousandCornersOfASmallOutlineInTimeThatGrowsWithThem) {
    // The edges of an outline this small hash to a few of the table's buckets, and each new edge was looked for
    // among all the edges of its bucket: a second and a half for this outline.
    constexpr int kCorners = 100'000;
    const Outline wavy = Wavy(kCorners, 0.1);

    const auto started = std::chrono::steady_clock::now();
    Tessellation tessellation;
    tessellation.triangulate(wavy, kUp);
    tessellation.recombine(6);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(700 * kSanitizerSlowing));
    EXPECT_LT(NonEmptySlots(tessellation), kCorners / 2) << "neighbours merged";
}

TEST(Tessellation, MergesOnlyWhatStaysWithinTheLimitAndStrictlyConvex) {
    const Outline square{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};

    const std::vector<Polygon> merged = PiecesOf(square, 6);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(NonEmpty(merged), 1);
    EXPECT_EQ(std::ranges::max(merged, {}, &Polygon::sides).sides(), 4);

    EXPECT_EQ(NonEmpty(PiecesOf(square, 3)), 2) << "two triangles would make four sides";
    EXPECT_GE(NonEmpty(PiecesOf(Regular(8), 6)), 2);

    // Merging the two halves would leave a straight corner at (2, 0).
    EXPECT_EQ(NonEmpty(PiecesOf({{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {2, 2, 0}}, 6)), 2);
}

TEST(Tessellation, DropsCornersThatCoincideAndRepeatsItself) {
    // The doubled corner differs by less than the tolerance, so the triangle between the two has no corners to spare.
    const Outline doubled{{0, 0, 0}, {2, 0, 0}, {2 + 4e-7f, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    const std::vector<Polygon> pieces = PiecesOf(doubled, 6);
    for (const Polygon& piece : pieces)
        for (int i = 0; i < piece.sides(); ++i)
            EXPECT_FALSE(isEqualTo(piece[i], piece.vertex(i + 1)));

    EXPECT_EQ(PiecesOf(Regular(13), 6), PiecesOf(Regular(13), 6));
}

} // namespace
} // namespace QEL::Graphics
