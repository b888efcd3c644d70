#include <qel/stages/control/SeriesStage.h>

#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/support/ScopeGuard.h>

#include <algorithm>

namespace QEL::Graphics {

namespace {

/// The series whose abort flags this thread is walking, innermost last. Per thread, since another thread may abort
/// the tree while this one walks it.
thread_local std::vector<const SeriesStage*> tAbortWalk;

/// Enters a series into this thread's walk of abort flags, unless a loop of stages has brought the walk back to it.
class AbortWalkEntry {
public:
    explicit AbortWalkEntry(const SeriesStage& series)
        : mEntered(std::ranges::find(tAbortWalk, &series) == tAbortWalk.end()) {
        if (mEntered) tAbortWalk.push_back(&series);
    }
    ~AbortWalkEntry() {
        if (mEntered) tAbortWalk.pop_back();
    }
    AbortWalkEntry(const AbortWalkEntry&) = delete;
    AbortWalkEntry& operator=(const AbortWalkEntry&) = delete;

    bool Entered() const { return mEntered; }

private:
    const bool mEntered;
};

} // namespace

void SeriesStage::InitializeParameterSets() {
    AParentStage::InitializeParameterSets();
    SetStageName(L"SeriesStage");
}

bool SeriesStage::Runs(const IStage& from, const IStage& stage, std::vector<const IStage*>& seen) {
    if (&from == &stage) return true;
    // A loop that is already there, below, is looked through once.
    if (std::ranges::find(seen, &from) != seen.end()) return false;
    seen.push_back(&from);

    const auto runs = [&](const IStage* child) { return Runs(*child, stage, seen); };
    if (const auto* series = dynamic_cast<const SeriesStage*>(&from)) return std::ranges::any_of(series->mSeries, runs);
    const auto* parent = dynamic_cast<const AParentStage*>(&from);
    if (!parent) return false;
    // A wrapper that is not yet initialised holds its main child outside its children.
    const IStage* wrapped = MainChildOf(*parent);
    return (wrapped && runs(wrapped)) || std::ranges::any_of(ChildrenOf(*parent), runs);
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

bool SeriesStage::GetIsAborted() const {
    // Back at this series through a loop, whose outer walk answers for it.
    const AbortWalkEntry entry(*this);
    return entry.Entered() && (AParentStage::GetIsAborted() || IsAnyAborted(mSeries));
}

void SeriesStage::SetIsAborted(bool aborted) {
    const AbortWalkEntry entry(*this);
    if (!entry.Entered()) return;
    AParentStage::SetIsAborted(aborted);
    SetAllAborted(mSeries, aborted);
}

} // namespace QEL::Graphics
