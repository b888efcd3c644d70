#include <qel/stages/control/SeriesStage.h>

namespace QEL::Graphics {

void SeriesStage::InitializeParameterSets() {
    AParentStage::InitializeParameterSets();
    SetStageName(L"SeriesStage");
}

bool SeriesStage::Add(IStage* stage) {
    if (stage) mSeries.push_back(stage);
    return stage != nullptr;
}

bool SeriesStage::RunInternal(double time, void* data, bool draw) {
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
