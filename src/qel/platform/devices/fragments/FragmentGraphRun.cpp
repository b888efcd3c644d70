/*
 * Runs a graph's connected fragments on demand, from a wanted output back to its sources. Produce
 * calls itself for the sources of a fragment's inputs, executes the fragment and then marks it, so
 * that one feeding several others executes once per run. The current run is kept per thread, which
 * lets EvaluateParameter join it when called during an Execute. A failure ends the run and reaches
 * the caller as false or null.
 */
#include <qel/platform/devices/fragments/FragmentGraph.h>

#include <qel/platform/devices/fragments/AProcFragment.h>
#include <qel/platform/objects/support/Containers.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/platform/objects/system/ObjModel.h>

#include <algorithm>
#include <array>

namespace QEL::Devices {
namespace {

/// One run over connected fragments, on one thread. A style graph is run for every node of every frame, so this
/// lives on the stack and allocates only for a large graph.
class Evaluation {
public:
    /// The innermost one of this thread, or null.
    static Evaluation* Current() { return sCurrent; }

    bool Produce(OutParameter& output, AnyPointer context) {
        AFragment* fragment = output.Owner();
        // An output without an owner has nothing to execute and counts as produced.
        if (!fragment || HasRun(fragment)) return true;

        auto* procedure = InterfaceCast<AProcFragment>(fragment);
        if (!procedure) {
            ObjModel::Error(L"A fragment of this kind cannot be run.", TextOf(fragment->Name()));
            return false;
        }

        if (!ProduceInputsOf(*procedure, context) || !procedure->Execute(context, &output)) return false;
        // The mark comes only after Execute has succeeded, so the recursion ends only if the
        // connections hold no loop.
        MarkAsRun(fragment);
        return true;
    }

private:
    bool ProduceInputsOf(const AFragment& fragment, AnyPointer context) {
        for (int index = 0; index < fragment.InputCount(); ++index) {
            const InParameter* input = fragment.Input(index);
            // Inputs evaluated by their owner are not run ahead; an Execute can ask for them
            // through EvaluateParameter.
            OutParameter* source = input && !input->EvaluatedByOwner() ? input->Source() : nullptr;
            if (source && !Produce(*source, context)) return false;
        }
        return true;
    }

    bool HasRun(const AFragment* fragment) const {
        return Contains(std::span(mFirstRun).first(mFirstRunCount), fragment) || Contains(mFurtherRun, fragment);
    }

    void MarkAsRun(const AFragment* fragment) {
        // The 33rd fragment is the first to go into the vector.
        if (mFirstRunCount < mFirstRun.size())
            mFirstRun[mFirstRunCount++] = fragment;
        else
            mFurtherRun.push_back(fragment);
    }

    static inline thread_local Evaluation* sCurrent = nullptr;

    std::array<const AFragment*, 32> mFirstRun{};
    std::size_t mFirstRunCount = 0;
    std::vector<const AFragment*> mFurtherRun;
    const ScopedValue<Evaluation*> mInnermost{sCurrent, this};
};

} // namespace

bool FragmentGraph::Interpret(AnyPointer context) const {
    Evaluation evaluation;
    for (int index = 0; index < OutputCount(); ++index) {
        OutParameter* output = Output(index);
        // One Evaluation serves all outputs, so a fragment behind two of them executes once.
        // Outputs owned by the graph itself are skipped, as producing one would lead back to this
        // graph.
        if (output && output->Owner() != this && !evaluation.Produce(*output, context)) return false;
    }
    return true;
}

bool FragmentGraph::Interpret(OutParameter* output, AnyPointer context) const {
    return output && (output->Owner() == this || Evaluation().Produce(*output, context));
}

AParameter* FragmentGraph::EvaluateParameter(InParameter* input, AnyPointer context, bool force) {
    if (!input) return nullptr;

    if (OutParameter* source = input->Source()) {
        // A fresh Evaluation has no marks: with force, everything upstream executes again, even
        // what the surrounding run has already done.
        Evaluation* surrounding = force ? nullptr : Evaluation::Current();
        const bool done = surrounding ? surrounding->Produce(*source, context) : Evaluation().Produce(*source, context);
        if (!done) return nullptr;
    }
    return input->Owner() ? input->Owner()->EffectiveInput(input) : input->Effective();
}

} // namespace QEL::Devices
