/*
 * Runs the sharing of parameters between a parent stage and its children, and passes abort flags,
 * dumps and settings of the walk down to them. Attaching goes through a pool that grows from the
 * source, the parent and each child in turn, and what is new in it is finally listed in the
 * parent's own set. The child list must therefore be filled before a parent attaches.
 * `AParameterMirror` stands apart from this: it copies parameters and keeps the sets separate.
 */
#include <qel/stages/AParentStage.h>

#include <qel/platform/objects/support/Containers.h>

#include <algorithm>

namespace QEL::Graphics {

namespace {

using Parameters::Stages::StageName;

void RemoveSharedEntries(ASharedParameterSet& set) {
    // Goes backwards, because a removal shifts the entries behind it. With entries 1 and 2 of four
    // shared, removing 2 first leaves 1 where it was.
    for (int index = set.Count() - 1; index >= 0; --index)
        if (set.IsShared(set[index])) set.RemoveAt(index);
}

bool IsExcluded(const AParameter& parameter, const ListOfPUStrings* exclusions) {
    return exclusions && Contains(*exclusions, parameter.Name());
}

/// Whether a parameter of one stage is news to `set`, and meant for other stages.
bool IsOfferedTo(const AParameterSet& set, const AParameter& parameter) {
    return parameter.Name() != StageName() && !set.Contains(&parameter);
}

void Offer(AParameterSet& pool, const AParameterSet& parameters, const ListOfPUStrings* exclusions) {
    for (const AutoPtr<AParameter>& parameter : parameters)
        if (IsOfferedTo(pool, *parameter) && !IsExcluded(*parameter, exclusions)) pool.Add(parameter);
}

} // namespace

void AParentStage::InitializeParameterSets() {
    // The property holds the address of the list, so children that are added later show up in it
    // as well.
    Properties()
        .Declare(Parameters::Stages::AParentStage::ListOfStages(), EParameterType::Object)
        ->AsObject(&mChildren);
}

bool AParentStage::InitializeParent(bool attach) {
    if (!CheckDevice()) return false;

    // Comes before `Attach`, which hands parameters only to the children that are listed by then.
    InitializeParameterSets();
    if (attach) Attach();
    return true;
}

void AParentStage::AttachParameters(bool toArguments, const AParameterSet* source, const ListOfPUStrings* exclusions) {
    ASharedParameterSet& target = ParameterSet(toArguments);
    // Entries that an earlier attachment listed here belong to other stages. If they stayed, they
    // would be offered below as the parent's own and win over newer ones.
    RemoveSharedEntries(target);
    // Swaps the parent's own parameters for those of the source first, so that the pool then
    // receives the objects that are really in use.
    IStage::AttachParameters(toArguments, source, exclusions);

    AParameterSet pool;
    if (source) {
        for (const AutoPtr<AParameter>& parameter : *source)
            if (!IsExcluded(*parameter, exclusions)) pool.Add(parameter);
    }
    Offer(pool, target, exclusions);

    for (IStage* child : mChildren) {
        ListOfPUStrings privateNames;
        ExcludeFromChild(toArguments, child, privateNames);
        child->AttachParameters(toArguments, &pool, &privateNames);
        // Offered after the child has attached, for the benefit of its later siblings. If two
        // children declare a name that neither the source nor the parent has, the first child's
        // object enters the pool and the second child takes it in place of its own.
        Offer(pool, toArguments ? child->Arguments() : child->Properties(), &privateNames);
    }

    // `AddShared` marks these entries as borrowed, which is how the next attachment finds and
    // removes them.
    for (const AutoPtr<AParameter>& parameter : pool)
        if (IsOfferedTo(target, *parameter)) target.AddShared(parameter);
}

const IStage* AParentStage::MainChildOf(const AParentStage& parent) {
    const auto* wrapper = dynamic_cast<const AWrapperStage*>(&parent);
    return wrapper ? wrapper->mChild : nullptr;
}

bool AParentStage::IsAnyAborted(const StageList& stages) {
    // The qualified call bypasses the override. A nested parent's override looks at its children
    // only, so an abort set in that parent's own flag would otherwise go unseen.
    return std::ranges::any_of(
        stages, [](const IStage* stage) { return stage->IStage::GetIsAborted() || stage->GetIsAborted(); });
}

void AParentStage::SetAllAborted(const StageList& stages, bool aborted) {
    for (IStage* stage : stages) {
        stage->IStage::SetIsAborted(aborted);
        stage->SetIsAborted(aborted);
    }
}

void AParentStage::Dump(bool flag, int indent) const {
    IStage::Dump(flag, indent);

    PrintLine(indent, L"  Child Stages:");
    for (const IStage* child : mChildren)
        child->Dump(flag, indent + 1);
}

void AWrapperStage::MultiThreaded(bool on) {
    if (mChild) mChild->MultiThreaded(on);
}

void AWrapperStage::EnableOccurrencePath(bool on) {
    if (mChild) mChild->EnableOccurrencePath(on);
}

void AWrapperStage::InitializeParameterSets() {
    AParentStage::InitializeParameterSets();
    // The list takes the main child as it is now, so `Child` has to be set before initialisation.
    if (mChild) Children().push_back(mChild);
}

void AParameterMirror::MirrorParameterDefinitions(AParameterSet& destination, const AParameterSet& source) {
    for (const AutoPtr<AParameter>& parameter : source) {
        if (parameter->Name() == StageName() || destination[parameter->Name()]) continue;
        destination.Add(parameter->Clone())->ClearChanged();
    }
}

void AParameterMirror::PassThroughParameterValues(AParameterSet& source, AParameterSet& destination,
                                                  bool includeAgentList) {
    for (const AutoPtr<AParameter>& parameter : source) {
        AParameter* copy = destination[parameter->Name()];
        if (!copy || parameter->Name() == StageName()) continue;

        if (parameter->Name() != StandardNames::ListOfAgentStrings()) {
            // A changed agent list can make the receiving stage compose all its agents anew.
            // Clearing the source's mark keeps the next call from copying the same list again.
            copy->CopyValue(*parameter);
        } else if (includeAgentList && parameter->IsChanged()) {
            copy->CopyValue(*parameter);
            parameter->ClearChanged();
        }
    }
}

} // namespace QEL::Graphics
