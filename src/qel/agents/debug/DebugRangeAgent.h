#pragma once

#include <qel/pipeline/AAgent.h>

namespace QEL::Graphics {

/// Numbers the nodes from 0 in the order visited and prunes those outside a range, so that one which draws wrongly can
/// be found by halving. The numbers repeat from pass to pass only in a serial walk.
///
/// Parameters, read by position: "First Object Drawn" (0), "Last Object Drawn" (999999999), and "Count Cells in Range"
/// (false), without which nodes that have children pass uncounted.
class DebugRangeAgent : public AgentPrototype<DebugRangeAgent, AAgent, "DebugRangeAgent"> {
public:
    DebugRangeAgent() {
        Parameters().Declare("First Object Drawn"_id, mFirst);
        Parameters().Declare("Last Object Drawn"_id, mLast);
        Parameters().Declare("Count Cells in Range"_id, mCountsCells);
    }

    bool BeginPass(ADrawContext&, IWorld*, bool) override {
        mNextNumber = 0;
        mFirst = Parameters()[FirstDrawn]->AsInt();
        mLast = Parameters()[LastDrawn]->AsInt();
        mCountsCells = Parameters()[CountCells]->AsBool();
        return true;
    }

    EAgentControl Visit(ADrawContext&, TraversalState& state, IteratorPtr&) override {
        if (!mCountsCells && state.mpNode->HasChildren()) return EAgentControl::Continue;

        const int number = mNextNumber++;
        return number >= mFirst && number <= mLast ? EAgentControl::Continue : EAgentControl::Prune;
    }

private:
    enum EParameter { FirstDrawn, LastDrawn, CountCells };

    int mFirst = 0;
    int mLast = 999'999'999;
    bool mCountsCells = false;
    std::atomic<int> mNextNumber = 0;
};

} // namespace QEL::Graphics
