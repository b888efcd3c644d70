/*
 * Builds graphs out of connected fragments. `Connect` links an output to an input, and `AddGraph`
 * then walks those links upstream, adopts what it finds as members and shows their open inputs as
 * the graph's own. The shown parameters belong to the members, so copying a graph means cloning
 * the members and then translating links, leaders and shown parameters to the clones. Membership
 * is kept twice, in `mMembers` and in each member's `mParent` and `mIsMember`, and the two must
 * change together.
 */
#include <qel/platform/devices/fragments/FragmentGraph.h>

#include <qel/platform/objects/strings/Format.h>
#include <qel/platform/objects/support/Containers.h>

#include <algorithm>
#include <unordered_map>

namespace QEL::Devices {
namespace {

template <class Visitor>
void ForEachInput(const AFragment& fragment, const Visitor& visit) {
    for (int index = 0; index < fragment.InputCount(); ++index)
        if (InParameter* input = fragment.Input(index)) visit(*input);
}

/// Whether `fragment` or anything upstream of it takes its value from `input`.
bool DependsOn(const AFragment* fragment, const InParameter& input, std::vector<const AFragment*>& seen) {
    // Fragments seen before are skipped, so a source shared by several branches is searched once.
    // Its first visit has already reported any dependence.
    if (!fragment || Contains(seen, fragment)) return false;
    seen.push_back(fragment);

    bool depends = false;
    ForEachInput(*fragment, [&](const InParameter& own) {
        const OutParameter* source = own.Source();
        depends = depends || own.IsOrFollows(input) || (source && DependsOn(source->Owner(), input, seen));
    });
    return depends;
}

// Member "Blur" with input "radius" gives "Blur_radius", the form that `FragmentGraph::Input`
// takes apart again.
const UString* QualifiedName(const AFragment& member, const AParameter& input) {
    return Intern(Format(L"%s_%s", member.Name(), input.InternalName()));
}

/// Each leader serves a member once, so that a second input of one name merges with the second of other members.
InParameter* TakeLeaderFor(const InParameter& input, std::vector<InParameter*>& leaders) {
    const auto found = std::ranges::find_if(leaders, [&](const InParameter* leader) {
        return leader->Name() == input.Name() && leader->Type() == input.Type();
    });
    if (input.IsUnique() || found == leaders.end()) return nullptr;

    InParameter* leader = *found;
    leaders.erase(found);
    return leader;
}

/// The parameters of a graph's copy, by those of the original.
class Counterparts {
public:
    // Pairs by position, so both lists must hold the leaves in the same order, and each copy its
    // parameters in the order of its original.
    Counterparts(const std::vector<AFragment*>& originals, const std::vector<AFragment*>& copies) {
        for (std::size_t i = 0; i < std::min(originals.size(), copies.size()); ++i) {
            Pair(originals[i]->Inputs(), copies[i]->Inputs());
            Pair(originals[i]->Outputs(), copies[i]->Outputs());
        }
    }

    /// Null for one from outside the graph.
    template <class Parameter>
    Parameter* Of(const Parameter* original) const {
        const auto found = mCopies.find(original);
        return found == mCopies.end() ? nullptr : InterfaceCast<Parameter>(found->second);
    }

    void ReplaceIn(AParameterSet& set) const {
        // Works from a copy of the set, since the set itself is emptied before it is refilled. A
        // parameter without a counterpart is put back as it was.
        const AParameterSet originals = set;
        set.Clear();
        for (const auto& original : originals) {
            AParameter* copy = Of(original.Get());
            set.Add(copy ? copy : original);
        }
    }

private:
    void Pair(const AParameterSet& originals, const AParameterSet& copies) {
        for (int index = 0; index < originals.Count(); ++index)
            mCopies[originals[index]] = copies[index];
    }

    std::unordered_map<const AParameter*, AParameter*> mCopies;
};

} // namespace

FragmentGraph::FragmentGraph() : Prototype(EFragmentType::Graph) {}

// The steps depend on each other: members are adopted first, because `Link` looks at their
// parents, and the pairs must exist before anything can be translated. A source outside the
// original graph has no counterpart, so that connection is not made in the copy.
FragmentGraph::FragmentGraph(const FragmentGraph& source) : Prototype(source), mIsInitialized(source.mIsInitialized) {
    for (const auto& member : source.mMembers)
        Adopt(member->Clone());

    const Leaves originals = LeavesOf(source);
    const Counterparts copies(originals, LeavesOf(*this));
    for (const AFragment* leaf : originals) {
        ForEachInput(*leaf, [&](const InParameter& original) {
            InParameter* input = copies.Of(&original);
            if (!input) return;

            input->Follow(copies.Of(original.Leader()));
            if (OutParameter* output = copies.Of(original.mSource.Get())) Link(*output, *input);
        });
    }

    copies.ReplaceIn(Inputs());
    copies.ReplaceIn(Outputs());
}

// Members may outlive the graph through other references, and their borrowed parent pointer would
// then dangle.
FragmentGraph::~FragmentGraph() {
    for (const auto& member : mMembers) {
        member->mParent = nullptr;
        member->mIsMember = false;
    }
}

// Depth first, in member order: a graph of A and an inner graph of B and C gives A, B, C.
FragmentGraph::Leaves FragmentGraph::LeavesOf(const AFragment& fragment) {
    // Not by interface: this is also asked of a graph whose constructor still runs.
    const auto* graph = dynamic_cast<const FragmentGraph*>(&fragment);
    if (!graph) return {const_cast<AFragment*>(&fragment)};

    Leaves leaves;
    for (const auto& member : graph->mMembers)
        std::ranges::copy(LeavesOf(*member), std::back_inserter(leaves));
    return leaves;
}

// Climbs by membership, so a parent that was just lent does not count. A fragment encloses itself;
// null is enclosed by nothing.
bool FragmentGraph::Encloses(const AFragment& outer, const AFragment* inner) {
    while (inner && inner != &outer)
        inner = inner->mIsMember ? inner->mParent : nullptr;
    return inner != nullptr;
}

/// The largest graph around `fragment` that is not also around `other`, or else the fragment itself.
AFragment* FragmentGraph::OutermostApartFrom(AFragment* fragment, const AFragment* other) {
    // If F is in G1, G1 in G2, and `other` elsewhere in G2, the climb stops at G1, since G2 is
    // around both. With a null `other` it goes to the outermost graph.
    while (fragment && fragment->mIsMember && !Encloses(*fragment->mParent, other))
        fragment = fragment->mParent;
    return fragment;
}

void FragmentGraph::Link(OutParameter& output, InParameter& input) {
    input.mSource = &output;
    input.mUpstream = OutermostApartFrom(output.Owner(), input.Owner());
}

// The loop check includes the output's own fragment, so feeding a fragment from itself is refused.
// After a refusal the input keeps its earlier source.
bool FragmentGraph::Connect(OutParameter* output, InParameter* input) {
    std::vector<const AFragment*> seen;
    if (!output || !input || DependsOn(output->Owner(), *input, seen)) return false;

    Link(*output, *input);
    return true;
}

bool FragmentGraph::AddGraph(OutParameter* output) {
    if (!output) return false;

    // Marks where the new members begin, as the inputs of earlier ones are shown already. For an
    // output of an existing member nothing is gathered, and just the output is added.
    const std::size_t firstNew = mMembers.size();
    Gather(output->Owner());
    for (std::size_t i = firstNew; i < mMembers.size(); ++i)
        ShowOpenInputsOf(*mMembers[i]);

    if (!Outputs().Contains(output)) Outputs().Add(output);
    return true;
}

void FragmentGraph::Gather(AFragment* leaf) {
    AFragment* member = OutermostApartFrom(leaf, this);
    // Left alone are fragments that are already in this graph or share a surrounding graph with
    // it, and a graph that contains this one, which would otherwise become its own descendant.
    if (!member || member->mIsMember || Encloses(*member, this)) return;

    // Claimed before its upstream is gathered, which may lead back to another part of it.
    member->mParent = this;
    member->mIsMember = true;

    for (const AFragment* part : LeavesOf(*member)) {
        ForEachInput(*part, [&](const InParameter& input) {
            if (const OutParameter* source = input.Source()) Gather(source->Owner());
        });
    }
    // Adopting after the recursion gives the order that `GetFragments` promises: for A feeding B
    // feeding C, `Gather` starts at C but adopts A, B, C.
    Adopt(member);
}

void FragmentGraph::Adopt(AutoPtr<AFragment> member) {
    if (!member) return;

    member->mParent = this;
    member->mIsMember = true;
    mMembers.push_back(std::move(member));
}

void FragmentGraph::ShowOpenInputsOf(const AFragment& member) {
    // Collected before the member's inputs are added, so two inputs of one name in the same member
    // do not merge with each other but are both shown.
    std::vector<InParameter*> leaders;
    ForEachInput(*this, [&](InParameter& shown) {
        if (!shown.IsUnique() && !shown.Source()) leaders.push_back(&shown);
    });

    ForEachInput(member, [&](InParameter& input) {
        // Taken even for a connected input. If the first of two inputs "x" is connected, it still
        // uses up the first leader, and the second pairs with the second.
        InParameter* leader = TakeLeaderFor(input, leaders);
        if (input.Source()) return;

        if (leader) {
            input.Follow(leader);
            if (!input.HasValue() && leader->HasValue()) input.CopyValue(*leader);
            return;
        }

        // One that an inner graph or the host has renamed keeps that name.
        if (input.IsUnique() && input.Name() == input.InternalName()) input.Name(QualifiedName(member, input));
        Inputs().Add(&input);
    });
}

// A member whose name fits but lacks the input does not end the search. For "A_B_x", member "A" is
// asked for "B_x", and if it has none, member "A_B" is asked for "x". The call is virtual, so
// names reach into inner graphs the same way.
InParameter* FragmentGraph::Input(const UString* name) const {
    if (InParameter* shown = AFragment::Input(name)) return shown;

    for (const auto& member : mMembers) {
        const std::wstring_view text = TextOf(name);
        const std::wstring_view prefix = TextOf(member->Name());
        if (!text.starts_with(prefix) || !text.substr(prefix.size()).starts_with(L'_')) continue;

        if (InParameter* input = member->Input(Intern(text.substr(prefix.size() + 1)))) return input;
    }
    return nullptr;
}

bool FragmentGraph::Initialize() {
    // Stops at the first member that fails, leaving later ones uninitialized. A graph without
    // members counts as initialized.
    mIsInitialized = std::ranges::all_of(mMembers, [](const auto& member) { return member->Initialize(); });
    return mIsInitialized;
}

} // namespace QEL::Devices
