#pragma once

#include <qel/pipeline/AAgent.h>
#include <qel/pipeline/Lanes.h>

namespace QEL::Graphics {

class SwapAgent;

/// The render items that a style graph makes of the nodes of a world, made ahead in a walk on several threads and then
/// taken, node by node, by serial walks that meet the nodes in their own order. The edges of faces cost far more to
/// make than to classify, and each node's are made on their own; the order in which they are used is the walk's.
///
/// The walks that take them must see the world, the view and the graph as the walk that made them did, as the
/// hidden-line stage's walks of one run do. A node that the walk ahead did not meet in the same way, under the same
/// matrix, locale and level of detail, finds nothing.
class LinesAhead {
public:
    /// From the threads of the walk ahead.
    void Keep(const TraversalState& state);
    /// Ends the walk ahead: what was kept can be found from now on.
    void Seal();
    /// Null when nothing was kept for the node as the state meets it.
    const ListOfRenderables* Find(const TraversalState& state) const;
    /// Lets go of all the items.
    void Clear();

    bool IsSealed() const { return mIsSealed; }

private:
    struct Entry {
        bool Matches(const TraversalState& state) const;

        const ISpatialNode* node;
        int lod;
        const UString* attribute;
        const ALocale* locale;
        mat4f world;
        ListOfRenderables items;
    };

    LaneList<Entry> mKept;
    /// In the order of their nodes' addresses.
    std::vector<Entry> mEntries;
    bool mIsSealed = false;
};

/// In the walk ahead, behind the swap agent: keeps what it made of each node.
class KeepLinesAgent : public AgentPrototype<KeepLinesAgent, AAgent, "QEL.Graphics.KeepLinesAgent"> {
public:
    void Lines(LinesAhead* lines) { mLines = lines; }

    bool BeginPass(ADrawContext&, IWorld*, bool) override { return false; }
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

private:
    LinesAhead* mLines = nullptr;
};

/// In a serial walk, behind a swap agent that gave each node its plain items: puts in their place those made ahead for
/// the node. For a node that the walk ahead did not meet so, its own swap agent, which runs the same graph, makes
/// them now, as the walk's swap agent would have. Without lines made ahead it lets every node pass.
class TakeLinesAgent : public AgentPrototype<TakeLinesAgent, AAgent, "QEL.Graphics.TakeLinesAgent"> {
public:
    TakeLinesAgent();
    ~TakeLinesAgent() override;

    /// Both for the passes to come; null for none.
    void Lines(const LinesAhead* lines, StyleGraph* graph);

    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
    void EndPass(ADrawContext& context, IWorld* world) override;

private:
    const LinesAhead* mLines = nullptr;
    const AutoPtr<SwapAgent> mMaker;
};

} // namespace QEL::Graphics
