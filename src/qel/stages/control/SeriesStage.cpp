#include <qel/stages/control/SeriesStage.h>

#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/support/ScopeGuard.h>

#include <algorithm>

namespace QEL::Graphics {

namespace {

/// The stages that `stage` runs, as far as they are known: a series's own, and a parent's "List of Stages" once it is
/// initialised.
const StageList* ChildrenOf(const IStage& stage) {
    if (const auto* series = dynamic_cast<const SeriesStage*>(&stage)) return &series->Series();
    return stage.Property(Parameters::Stages::AParentStage::ListOfStages()).AsObject<StageList>();
}

/// Whether running `from` would run `stage`. The trees are small, and this runs only when a stage is added.
bool Runs(const IStage& from, const IStage& stage) {
    if (&from == &stage) return true;
    const StageList* children = ChildrenOf(from);
    return children && std::ranges::any_of(*children, [&](const IStage* child) { return Runs(*child, stage); });
}

} // namespace

void SeriesStage::InitializeParameterSets() {
    AParentStage::InitializeParameterSets();
    SetStageName(L"SeriesStage");
}

bool SeriesStage::Add(IStage* stage) {
    if (!stage) return false;
    if (Runs(*stage, *this)) {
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
