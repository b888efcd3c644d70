#pragma once

#include <qel/platform/devices/parameters/AParameterSet.h>
#include <qel/platform/objects/worlds/IWorld.h>
#include <qel/toolkit/traversal/TraversalState.h>

#include <initializer_list>
#include <span>

namespace QEL::Graphics {

class BSPCell;
class TreeCellDescent;

/// An agent's verdict on the node that it visits. Any other value prunes.
enum class EAgentControl : int {
    /// On to the next agent, and after the last one to the node's children.
    Continue = 1,
    /// No further agent sees the node, and its children are not visited.
    Prune = 2,
    /// The whole walk ends.
    Abort = 3,
    /// No further agent sees the node, but its children are visited.
    SkipAgents = 4,
};

/// Settles, before any agent sees it, a node for which the agents' answer is known in advance, and for which they would
/// do nothing that lasts or that a host could see. Used by the walking threads at once, so it only reads.
class INodeScreen {
public:
    enum class EVerdict {
        /// The agents see the node.
        Visit,
        /// The walk passes over the node as if an agent had pruned it.
        PassOver,
        /// For a cell only: the agents would give its state no more than its world box, and go on to its children.
        /// The walk visits them at once.
        Enter,
    };

    /// `parent` is the state of the node's parent. For `Enter`, the screen sets `box` to the cell's world box; it comes
    /// in as an earlier judgement left it.
    virtual EVerdict Judge(const TraversalState& parent, ISpatialNode& node, SBox3& box) const = 0;
    /// The same where the walk knows the node's class, as the walk of a tree's cell does: a member, which is a render
    /// node, or a cell of the tree that is exactly a `BSPCell`. By default `Judge`.
    virtual EVerdict JudgeMember(const TraversalState& parent, ARenderNode& member, SBox3& box) const;
    virtual EVerdict JudgeTreeCell(const TraversalState& parent, BSPCell& cell, SBox3& box) const;

    /// Walks a tree's cell that the walk entered, and all that the walk would walk at once below it (see
    /// `TreeCellDescent`).
    using TreeDescentFunction = void(TreeCellDescent& walk, const INodeScreen& screen, BSPCell& cell);
    /// A walk of a tree's cells made for the screen's own class, for a serial walk; by default none, and the general
    /// walk asks the judgements through the table.
    virtual TreeDescentFunction* TreeDescent() const { return nullptr; }

protected:
    ~INodeScreen() = default;
};

/// One step of a pipeline: it sees every node of a walk, and reads or enriches the node's traversal state.
///
/// `Visit` may run on several threads at once, each with a context and a state of its own and never for the same
/// render node. Everything else runs on the thread that runs the pipeline, while no node is being visited.
///
///     class FrustumAgent : public AgentPrototype<FrustumAgent, AAgent, "FrustumAgent"> { ... };
class AAgent : public Identified<AAgent, ARefCounted, "AAgent"> {
public:
    AAgent(const AAgent&) = delete;
    AAgent& operator=(const AAgent&) = delete;

    /// The inputs. An agent declares them in its constructor and reads them in `BeginPass`. The set tracks the writes
    /// of its values, so that an agent may keep what it read while a `RememberedReads` of the set is current.
    AParameterSet& Parameters() const { return *mParameters; }
    /// The outputs, to be read after the pass.
    AParameterSet& Results() const { return *mResults; }

    /// Answers whether the agent asks to see spatial cells. Cells are shown to all the agents up to the last one that
    /// asks, so one that does not ask may be shown them all the same.
    virtual bool BeginPass(ADrawContext&, IWorld*, bool /*multiThreaded*/) { return true; }

    /// The state always has a node. An iterator left in `extra` is walked under a copy of the state, whatever the
    /// answer.
    virtual EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) = 0;

    /// The next state that the agent held back, or null. The agents behind this one then visit it, and its node's
    /// children are walked. Asked after every walk, from the last agent to the first, until none has any.
    virtual TraversalStatePtr GetDeferred(ADrawContext&) { return nullptr; }

    /// A screen for the nodes that this agent would prune or pass on, or null. Asked once every agent has begun the
    /// pass, of the agents that see cells, with those that see a cell before this one and those that would see it
    /// after; the screen serves until the pass ends.
    virtual const INodeScreen* Screen(ADrawContext&, std::span<const AutoPtr<AAgent>> /*ahead*/,
                                      std::span<const AutoPtr<AAgent>> /*behind*/) {
        return nullptr;
    }

    /// Also called for a pass that was aborted, or that an exception ended: for every agent whose `BeginPass`
    /// returned, whatever the others throw.
    virtual void EndPass(ADrawContext&, IWorld*) {}

protected:
    AAgent() { mParameters->TrackWrites(); }

private:
    const AutoPtr<AParameterSet> mParameters = Make<AParameterSet>();
    const AutoPtr<AParameterSet> mResults = Make<AParameterSet>();
};

/// The base of an agent whose clone is a new agent with default settings.
template <class Derived, class Base, ClassId Id>
class AgentPrototype : public Identified<Derived, Base, Id> {
public:
    using Identified<Derived, Base, Id>::Identified;

    AutoPtr<ARefCounted> CloneObject() const override { return Make<Derived>(); }
};

/// In the order in which they see a node. No entry is null.
using ListOfAgents = std::vector<AutoPtr<AAgent>>;

/// A clone of the class factory's agent of that name; null when there is none.
AutoPtr<AAgent> CreateAgent(const UString* name);

/// The same for each name. A name without an agent is left out, after an error report that gives it; a list shorter
/// than `names` says so to the caller.
ListOfAgents CreateAgents(std::span<const UString* const> names);
inline ListOfAgents CreateAgents(std::initializer_list<const UString*> names) {
    return CreateAgents(std::span(names.begin(), names.size()));
}

/// The agent's parameter of that name, for code that hands an agent its settings. Null, after an error report that
/// names the agent's class and the parameter, when the agent has none: an agent made from a prototype that a host
/// replaced may lack it.
AParameter* SettingParameter(const AAgent& agent, const UString* name);
/// Reports that the agent lacks the parameter of that name, as `SettingParameter` does. Null.
AParameter* ReportMissingSetting(const AAgent& agent, const UString* name);
/// The same through a lookup that the caller keeps from one pass to the next; in line, since a stage asks it of its
/// agents before each run.
inline AParameter* SettingParameter(const AAgent& agent, RememberedLookup& lookup) {
    AParameter* parameter = lookup.In(agent.Parameters());
    return parameter ? parameter : ReportMissingSetting(agent, lookup.Name());
}

/// The first agent that is a `T`, or null.
template <class T>
T* FindAgent(const ListOfAgents& agents) {
    for (const AutoPtr<AAgent>& agent : agents)
        if (T* found = InterfaceCast<T>(agent.Get())) return found;
    return nullptr;
}

} // namespace QEL::Graphics
