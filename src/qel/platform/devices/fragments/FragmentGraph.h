#pragma once

#include <qel/platform/devices/fragments/AFragment.h>

namespace QEL::Devices {

/// Connected fragments that act as one. Connect first, then take in all that feeds an output:
///
///     FragmentGraph::Connect(scene->Output(0), blur->Input("input"_id));
///     graph->AddGraph(blur->Output(0));
///
/// The graph's inputs and outputs are parameters of its members. It shows every input that is still open: those of one
/// name and type merged into one (see `InParameter`; each keeps its own value until the graph's is set), and a unique
/// one renamed to "<member>_<input>". Graphs nest. A clone has members of its own, wired alike.
///
/// Its XML names the members, which `FromXML` clones from the class factory, and holds the values of their inputs.
///
/// Running changes nothing in the graph itself, so several threads may run one graph if its members allow that.
class FragmentGraph : public Prototype<FragmentGraph, AFragment, "QEL.Devices.FragmentGraph"> {
public:
    FragmentGraph();
    FragmentGraph(const FragmentGraph& source);
    ~FragmentGraph() override;

    const UString* SuperClass() const override { return "FragmentGraph"_id; }

    /// Feeds `input` from `output`, in place of any earlier source, and keeps the upstream fragment alive.
    /// False when either is null, or the connection would close a loop.
    static bool Connect(OutParameter* output, InParameter* input);

    /// Adds `output` to the graph's outputs, and makes members of its fragment and all upstream of that. A fragment
    /// that is in another graph brings that whole graph in as one member. False for null.
    bool AddGraph(OutParameter* output);

    /// Each after those it reads from.
    const std::vector<AutoPtr<AFragment>>& GetFragments() const { return mMembers; }

    /// The first output, and the fragment that makes it; null for an empty graph.
    OutParameter* RootOutput() const { return Output(0); }
    AFragment* RootFragment() const { return RootOutput() ? RootOutput()->Owner() : nullptr; }

    using AFragment::Input;
    /// Also finds any member's own input as "<member>_<input>", and a unique input by its internal name.
    InParameter* Input(const UString* name) const override;

    /// Initializes the members; false when one fails.
    bool Initialize() override;
    bool IsInitialized() const override { return mIsInitialized; }

    /// Runs what all outputs need, or what one needs: each fragment once, after those it reads from, and nothing for
    /// an input that is evaluated by its owner. Ends with false at the first fragment that fails.
    bool Interpret(AnyPointer context) const;
    bool Interpret(OutParameter* output, AnyPointer context) const;

    /// For a running fragment: runs what feeds `input`, and answers the parameter that then holds its value, or null
    /// on failure. Fragments that the surrounding `Interpret` has run already are run again only with `force`.
    static AParameter* EvaluateParameter(InParameter* input, AnyPointer context, bool force);

    void ToXML(StringBuilderA& out) const override;

protected:
    bool ReadXMLElement(const XMLElement& element) override;

private:
    using Leaves = std::vector<AFragment*>;

    /// The fragments that are no graphs, at any depth.
    static Leaves LeavesOf(const AFragment& fragment);
    static bool Encloses(const AFragment& outer, const AFragment* inner);
    static AFragment* OutermostApartFrom(AFragment* fragment, const AFragment* other);
    static void Link(OutParameter& output, InParameter& input);

    void Gather(AFragment* leaf);
    void Adopt(AutoPtr<AFragment> member);
    void ShowOpenInputsOf(const AFragment& member);

    void WriteMembers(StringBuilderA& out) const;
    bool ReadMember(const XMLElement& element);
    bool ReadWiring(const XMLElement& wiring);

    std::vector<AutoPtr<AFragment>> mMembers;
    bool mIsInitialized = false;
};

} // namespace QEL::Devices
