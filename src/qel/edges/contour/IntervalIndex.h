#pragma once

#include <span>
#include <vector>

namespace QEL::Korvi {

/// Finds the half-open intervals [low, high) that contain a value, in log n time plus one step for each it finds: a
/// centred tree whose every node holds the intervals that contain its centre, once ordered by their lows and once by
/// their highs. Built once; any number of threads may then look up at once.
class IntervalIndex {
public:
    struct Interval {
        double low, high;
        /// The caller's number for what the interval stands for.
        int item;
    };

    /// Empty intervals, which contain nothing, are left out.
    explicit IntervalIndex(std::vector<Interval> intervals);

    /// Calls `visit(item)` for each interval that contains `value`, in no particular order.
    template <class Visit>
    void ForEachContaining(double value, Visit&& visit) const {
        for (int at = mRoot; at != kNoNode;) {
            const Node& node = mNodes[std::size_t(at)];
            if (value < node.centre) {
                // Each of the node's intervals reaches past the centre, so past the value: those that start by it hold
                // it.
                for (const Interval& interval : std::span(mByLow).subspan(node.first, node.count)) {
                    if (interval.low > value) break;
                    visit(interval.item);
                }
                at = node.left;
            } else {
                for (const Interval& interval : std::span(mByHigh).subspan(node.first, node.count)) {
                    if (interval.high <= value) break;
                    visit(interval.item);
                }
                at = value > node.centre ? node.right : kNoNode;
            }
        }
    }

private:
    static constexpr int kNoNode = -1;

    struct Node {
        double centre;
        int left = kNoNode, right = kNoNode;
        /// Where the intervals that contain the centre lie in `mByLow` and in `mByHigh`.
        std::size_t first = 0, count = 0;
    };

    int Build(std::span<Interval> intervals);

    std::vector<Node> mNodes;
    /// Node after node: ascending lows, and descending highs.
    std::vector<Interval> mByLow, mByHigh;
    int mRoot = kNoNode;
};

} // namespace QEL::Korvi
