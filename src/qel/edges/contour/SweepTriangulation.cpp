#include <qel/edges/contour/SweepTriangulation.h>

#include <qel/edges/contour/ContourSweep.h>

#include <optional>

namespace QEL::Korvi {

namespace {

/// Crossings that differ by less than this share of their coordinates are one point, computed twice.
constexpr double kSamePoint = 1e-11;

enum class ESide { Left, Right };

ESide Opposite(ESide side) {
    return side == ESide::Left ? ESide::Right : ESide::Left;
}

/// The vertices of a monotone piece that triangles have not yet cut off, oldest first. All but the first lie on one
/// side, where they bend away from the inside.
struct Chain {
    std::vector<int> mVertices;
    ESide mSide = ESide::Left;
};

/// What is filled between two neighbouring edges. After two regions have merged it holds a chain of each, until the
/// next vertex comes to which the point of merging can be joined.
struct Region {
    Chain& On(ESide side) { return side == ESide::Left ? mLeft : mRight; }
    bool IsMerged() const { return !mRight.mVertices.empty(); }

    Chain mLeft;
    Chain mRight;
};

class Triangulator final : public ContourSweep {
public:
    Triangulator(const KT_Contour_Set_Data& set, KT_Contour_Set_Data::Callback callback)
        : ContourSweep(Projection::Of(set)), mCallback(callback) {
        AddContours(set, 0);
    }

    using ContourSweep::Run;

private:
    /// The region that lies to the right of each slot; every other one has none.
    std::optional<Region>& RegionAfter(Slot slot) { return mRegions[slot]; }
    /// Of a slot that holds a region: the slots to either side of one without hold one.
    Region& RegionOf(Slot slot) {
        return *RegionAfter(slot); // NOLINT(bugprone-unchecked-optional-access): regions alternate along the sweep
    }

    void Begin(Slot left, Slot right, int vertex) override {
        mRegions.resize(SlotLimit());
        const Slot before = LeftOf(left);
        RegionAfter(left).reset();
        RegionAfter(right).reset();
        if (before != kNoSlot) {
            if (std::optional<Region>& above = RegionAfter(before)) {
                RegionAfter(right) = Split(*above, vertex);
                return;
            }
        }
        RegionAfter(left) = Region{{{vertex}}};
    }

    void Pass(Slot slot, int vertex) override {
        if (std::optional<Region>& own = RegionAfter(slot))
            Extend(*own, ESide::Left, vertex);
        else
            Extend(RegionOf(LeftOf(slot)), ESide::Right, vertex);
    }

    void Cross(Slot left, Slot right, int vertex) override {
        if (std::optional<Region>& own = RegionAfter(left)) {
            Close(*own, vertex);
            own = Region{{{vertex}}};
        } else {
            Pass(left, vertex);
            Pass(right, vertex);
        }
    }

    void End(Slot left, Slot right, int vertex) override {
        if (std::optional<Region>& own = RegionAfter(left)) return Close(*own, vertex);

        Pass(left, vertex);
        Pass(right, vertex);
        RegionOf(LeftOf(left)).mRight = std::move(RegionOf(right).mLeft);
    }

    void Extend(Region& region, ESide side, int vertex) {
        if (region.IsMerged()) {
            Fan(region.On(side), vertex);
            region = Region{std::move(region.On(Opposite(side)))};
        }
        Extend(region.mLeft, side, vertex);
    }

    void Close(const Region& region, int vertex) {
        Fan(region.mLeft, vertex);
        Fan(region.mRight, vertex);
    }

    /// Joins the vertex to the region's newest. `region` becomes the part left of that, and the right part is answered.
    Region Split(Region& region, int vertex) {
        if (!region.IsMerged()) {
            region.mRight = {{region.mLeft.mVertices.back()}};
            if (region.mLeft.mSide == ESide::Left) std::swap(region.mLeft, region.mRight);
        }
        Extend(region.mLeft, ESide::Right, vertex);
        Extend(region.mRight, ESide::Left, vertex);
        return {std::exchange(region.mRight, {})};
    }

    void Extend(Chain& chain, ESide side, int vertex) {
        std::vector<int>& pending = chain.mVertices;
        if (side != chain.mSide) {
            Fan(chain, vertex);
            pending.erase(pending.begin(), pending.end() - 1);
            chain.mSide = side;
        }
        while (pending.size() > 1 && CanCutOff(pending[pending.size() - 2], pending.back(), vertex, side)) {
            Report(vertex, pending.back(), pending[pending.size() - 2]);
            pending.pop_back();
        }
        pending.push_back(vertex);
    }

    /// A straight corner is cut off too: left standing, a doubled point would hide the turn that is made there.
    bool CanCutOff(int older, int corner, int newer, ESide side) const {
        const vec2d& from = VertexAt(older).mAt;
        const vec2d& at = VertexAt(corner).mAt;
        if (IsNear(from, at, kSamePoint * (std::abs(at.x) + std::abs(at.y) + Distance(at, VertexAt(newer).mAt))))
            return true;

        const double turn = Orientation(from, at, VertexAt(newer).mAt);
        return side == ESide::Left ? turn <= 0 : turn >= 0;
    }

    void Fan(const Chain& chain, int vertex) {
        for (std::size_t i = 1; i < chain.mVertices.size(); ++i)
            Report(vertex, chain.mVertices[i], chain.mVertices[i - 1]);
    }

    void Report(int first, int second, int third) const {
        if (first == second || second == third || third == first) return;

        const Vertex &a = VertexAt(first), &b = VertexAt(second), &c = VertexAt(third);
        mCallback(a.mPoint, b.mPoint, c.mPoint, a.mSource, b.mSource, c.mSource);
    }

    KT_Contour_Set_Data::Callback mCallback;
    std::vector<std::optional<Region>> mRegions;
};

} // namespace

void TriangulateEvenOdd(const KT_Contour_Set_Data& set, KT_Contour_Set_Data::Callback callback) {
    Triangulator(set, callback).Run();
}

} // namespace QEL::Korvi
