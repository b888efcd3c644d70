#include <qel/stages/control/SeriesStage.h>

#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/support/ScopeGuard.h>

#include <algorithm>

namespace QEL::Graphics {

void SeriesStage::InitializeParameterSets() {
    AParentStage::InitializeParameterSets();
    SetStageName(L"SeriesStage");
}

bool SeriesStage::Runs(const IStage& from, const IStage& stage, std::vector<const IStage*>& seen) {
    if (&from == &stage) return true;
    // A loop that is already there, below, is looked through once.
    if (std::ranges::find(seen, &from) != seen.end()) return false;
    seen.push_back(&from);

    const StageList* children = nullptr;
    if (const auto* series = dynamic_cast<const SeriesStage*>(&from))
        children = &series->mSeries;
    else if (const auto* parent = dynamic_cast<const AParentStage*>(&from))
        children = &ChildrenOf(*parent);
    return children && std::ranges::any_of(*children, [&](const IStage* child) { return Runs(*child, stage, seen); });
}

bool SeriesStage::Add(IStage* stage) {
    if (!stage) return false;
    std::vector<const IStage*> seen;
    if (Runs(*stage, *this, seen)) {
        Sys::Error(L"A stage that runs a series cannot be added to it.");
        return false;
    }
    mSeries.push_back(stage);
    return true;
}

bool SeriesStage::RunInternal(double time, void* data, bool draw) {
    // A loop that adding could not see, through a parent that was initialised later, ends here.
    if (mRunning) {
        Sys::Error(L"A series cannot run inside itself.");
        return false;
    }
    mRunning = true;
    const ScopeGuard done([this] { mRunning = false; });

    // By index, since a stage may add others while it runs.
    for (std::size_t index = 0; index < mSeries.size(); ++index)
        if (!RunChildStage(mSeries[index], time, data, draw)) return false;
    return true;
}

void SeriesStage::SetIsAborted(bool aborted) {
    AParentStage::SetIsAborted(aborted);
    SetAllAborted(mSeries, aborted);
}

} // namespace QEL::Graphics
