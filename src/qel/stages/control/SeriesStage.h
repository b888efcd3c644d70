#pragma once

#include <qel/stages/AParentStage.h>

namespace QEL::Graphics {

/// Runs stages one after another, up to the first that fails. They are not among its "List of Stages", so their
/// parameters stay their own and the host sets them on each.
class SeriesStage : public AParentStage, public AParameterMirror {
public:
    explicit SeriesStage(AVirtualDevice* device) : AParentStage(device) {}

    /// Borrows the stage, which may be added more than once, and also during a run. False for null, and, with a
    /// report, for a stage that runs this series: the series itself, or a parent of it.
    virtual bool Add(IStage* stage);

    bool Initialize(bool attach) override { return InitializeParent(attach); }
    bool RunInternal(double time, void* data, bool draw) override;

    /// Both reach each stage once, also through a loop of stages that adding could not see.
    bool GetIsAborted() const override;
    void SetIsAborted(bool aborted) override;

protected:
    void InitializeParameterSets() override;

private:
    /// Whether running `from` would run `stage`, as far as the stages under `from` are known: a series's own, a
    /// wrapper's main child, and a parent's children once it is initialised. `seen` holds the stages already looked
    /// through.
    static bool Runs(const IStage& from, const IStage& stage, std::vector<const IStage*>& seen);

    StageList mSeries;
    /// Set while it runs, so that a loop of stages ends in an error rather than without end.
    bool mRunning = false;
};

} // namespace QEL::Graphics
