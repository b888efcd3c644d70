#include <qel/edges/contour/IntervalIndex.h>

#include <algorithm>

namespace QEL::Korvi {

IntervalIndex::IntervalIndex(std::vector<Interval> intervals) {
    std::erase_if(intervals, [](const Interval& interval) { return !(interval.low < interval.high); });
    mByLow.reserve(intervals.size());
    mByHigh.reserve(intervals.size());
    mRoot = Build(intervals);
}

int IntervalIndex::Build(std::span<Interval> intervals) {
    if (intervals.empty()) return kNoNode;

    // The median of the middles: at most half the intervals end by it, and at most half start after it. The node
    // holds at least the median's own interval, unless rounding puts its middle at its high: then its low does.
    const auto middleOf = [](const Interval& interval) { return interval.low / 2 + interval.high / 2; };
    const auto median = intervals.begin() + std::ptrdiff_t(intervals.size() / 2);
    std::ranges::nth_element(intervals, median, {}, middleOf);
    const double middle = middleOf(*median);
    const double centre = middle < median->high ? middle : median->low;

    const auto endsBefore = std::ranges::partition(intervals, [&](const Interval& i) { return i.high <= centre; });
    const std::span<Interval> rest(endsBefore.begin(), intervals.end());
    const auto holdsCentre = std::ranges::partition(rest, [&](const Interval& i) { return i.low <= centre; });
    const std::span<Interval> left(intervals.begin(), endsBefore.begin());
    const std::span<Interval> here(rest.begin(), holdsCentre.begin()), right(holdsCentre.begin(), rest.end());

    const int made = int(mNodes.size());
    Node& node = mNodes.emplace_back();
    node.centre = centre;
    node.first = mByLow.size();
    node.count = here.size();
    mByLow.insert(mByLow.end(), here.begin(), here.end());
    mByHigh.insert(mByHigh.end(), here.begin(), here.end());
    std::ranges::sort(std::span(mByLow).subspan(node.first), {}, &Interval::low);
    std::ranges::sort(std::span(mByHigh).subspan(node.first), std::ranges::greater(), &Interval::high);

    const int leftNode = Build(left);
    const int rightNode = Build(right);
    mNodes[std::size_t(made)].left = leftNode;
    mNodes[std::size_t(made)].right = rightNode;
    return made;
}

} // namespace QEL::Korvi
