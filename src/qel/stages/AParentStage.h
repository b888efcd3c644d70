#pragma once

#include <qel/stages/IStage.h>

namespace QEL::Graphics {

/// Borrowed stages, in order. No entry is null.
using StageList = std::vector<IStage*>;

/// A stage that runs others. It does not keep its children alive.
///
/// Attaching makes one parameter object serve each name throughout the subtree, and lists them all in the parent's
/// sets. The first owner wins: the source, then the parent, then the children in order. Every stage keeps its own
/// "Stage Name". Attaching may be repeated.
///
/// Property: "List of Stages", the `StageList`.
class AParentStage : public CountedStage<AParentStage, IStage> {
public:
    void AttachParameters(bool toArguments, const AParameterSet* source, const ListOfPUStrings* exclusions) override;

    /// Both are about the children only.
    bool GetIsAborted() const override { return IsAnyAborted(mChildren); }
    void SetIsAborted(bool aborted) override { SetAllAborted(mChildren, aborted); }

    void Dump(bool flag, int indent) const override;

protected:
    explicit AParentStage(AVirtualDevice* device) : CountedStage(device) {}

    /// Declares the child list. An override calls this one, and adds its children and its own parameters.
    virtual void InitializeParameterSets();
    /// Adds the names that neither reach `child` nor come up from it.
    virtual void ExcludeFromChild(bool /*toArguments*/, IStage* /*child*/, ListOfPUStrings& /*names*/) {}

    /// The `Initialize` of a parent whose children exist.
    bool InitializeParent(bool attach);

    StageList& Children() { return mChildren; }
    /// Those of any parent, for a parent that looks through the tree.
    static const StageList& ChildrenOf(const AParentStage& parent) { return parent.mChildren; }
    /// The main child of a wrapper, which it runs though its children hold it only once it is initialised; null for
    /// other parents.
    static const IStage* MainChildOf(const AParentStage& parent);
    static bool RunChildStage(IStage* child, double time, void* data, bool draw) {
        return child && child->RunInternal(time, data, draw);
    }

    /// These reach the flag that every stage has, as well as whatever its class puts in that flag's place.
    static bool IsAnyAborted(const StageList& stages);
    static void SetAllAborted(const StageList& stages, bool aborted);

private:
    StageList mChildren;
};

/// A parent with one main child, which may be null. The settings of the walk are that child's.
class AWrapperStage : public AParentStage {
public:
    bool Initialize(bool attach) override { return InitializeParent(attach); }

    bool MultiThreaded() const override { return mChild && mChild->MultiThreaded(); }
    void MultiThreaded(bool on) override;
    bool EnableOccurrencePath() const override { return mChild && mChild->EnableOccurrencePath(); }
    void EnableOccurrencePath(bool on) override;

protected:
    AWrapperStage(IStage* child, AVirtualDevice* device) : AParentStage(device), mChild(child) {}

    void InitializeParameterSets() override;

    IStage* Child() const { return mChild; }
    void Child(IStage* child) { mChild = child; }

private:
    friend class AParentStage;

    IStage* mChild;
};

/// A mix-in for parents that copy parameters from set to set, where attaching would share them. Both operations leave
/// "Stage Name" alone.
class AParameterMirror {
public:
    virtual ~AParameterMirror() = default;

    /// Adds an unchanged copy of each parameter whose name `destination` lacks.
    virtual void MirrorParameterDefinitions(AParameterSet& destination, const AParameterSet& source);
    /// Copies the values of the names that both have. "List of Agent Strings" goes only with `includeAgentList`, and
    /// once for each change.
    virtual void PassThroughParameterValues(AParameterSet& source, AParameterSet& destination, bool includeAgentList);
};

} // namespace QEL::Graphics
