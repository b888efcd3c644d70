#pragma once

#include <qel/toolkit/Forward.h>

#include <vector>

namespace QEL::Graphics {

/// Data of one kind that travels with traversal states, for the agents of picking, consolidation and the like.
/// A traversal state has at most one of each class, and keeps the object for reuse when it is recycled.
/// In every call below, `source` is of the object's own class.
class ClientTraversalState : public Identified<ClientTraversalState, ARefCounted, "ClientTraversalState"> {
public:
    /// A new object of the same class, with default data.
    virtual AutoPtr<ClientTraversalState> Acquire() const = 0;

    /// Takes over the data of the parent, or of a prototype, for a new node.
    virtual void Reset(const ClientTraversalState& source) = 0;
    /// Becomes a copy, for the same node.
    virtual void CopyFrom(const ClientTraversalState& source) = 0;
    /// Becomes a copy for one render item of the node.
    virtual void CopyItemState(const ClientTraversalState& source, int /*item*/) { CopyFrom(source); }
    /// Takes in what was gathered for an occurrence.
    virtual void Merge(ADrawContext&, TraversalState&, const ClientTraversalState& /*source*/) {}

    /// Called before the state, and before each of its items, is drawn.
    virtual void Activate(ADrawContext&) = 0;
    virtual void ActivateItem(ADrawContext&, int /*item*/) {}

    /// Drops what must not survive recycling.
    virtual void Clear() = 0;

    /// Whether this state and `other` may trade places at the start of a node: each keeps the same data across
    /// `Reset` and `Clear`, and a `Reset` from itself would change nothing that a `Reset` from it reads. False unless
    /// the class knows.
    virtual bool KeepsAlike(const ClientTraversalState& /*other*/) const { return false; }
};

/// The client states of one traversal state, or of one captured occurrence. They stand in the order in which the
/// process first met their classes. Only the active ones count; the others wait to be used again.
class ClientStateChain {
public:
    ClientStateChain() = default;
    ClientStateChain(const ClientStateChain&) = delete;
    ClientStateChain& operator=(const ClientStateChain&) = delete;

    /// The active state of exactly that class, or null.
    ClientTraversalState* Find(const UString* className) const;

    template <class Visitor>
    void ForEach(const Visitor& visit) const {
        for (const Link& link : mLinks)
            if (link.active) visit(*link.state);
    }

    /// The state of the source's class, made if need be, and active. Its data is the caller's to set.
    ClientTraversalState& Activate(const ClientTraversalState& source);
    /// The same where the caller knows that `className` is the source's `ClassName()`.
    ClientTraversalState& Activate(const ClientTraversalState& source, const UString* className);

    // After each of these the active states are exactly those of `source`, set by the call of the same name.

    void Reset(const ClientStateChain& source) {
        // Most walks attach no client state, and every node's state is reset from its parent's.
        if (!mLinks.empty() || !source.mLinks.empty()) ResetLinks(source);
    }
    void CopyFrom(const ClientStateChain& source);
    void CopyItemState(const ClientStateChain& source, int item);

    /// Clears and deactivates every state.
    void Clear();

    /// Whether `other` holds a link of the class of each active state of this chain, active or not, that keeps alike
    /// with it. A link that is not active here counts for nothing: no walk reads its data until a `Reset` or a copy
    /// from an active source sets it, so a state that keeps it waiting, for a class that a host attached to some
    /// earlier walk, may still trade places with one that does not.
    bool KeepsAlike(const ClientStateChain& other) const {
        // Both chains stand in the order of their classes' indices.
        const Link* theirs = other.mLinks.data();
        const Link* const theirEnd = theirs + other.mLinks.size();
        for (const Link& mine : mLinks) {
            if (!mine.active) continue;
            while (theirs != theirEnd && theirs->classIndex < mine.classIndex)
                ++theirs;
            if (theirs == theirEnd || theirs->className != mine.className || !mine.state->KeepsAlike(*theirs->state))
                return false;
            ++theirs;
        }
        return true;
    }

private:
    struct Link {
        const UString* className;
        AutoPtr<ClientTraversalState> state;
        int classIndex;
        bool active;
    };

    template <class Set>
    void Follow(const ClientStateChain& source, const Set& set);
    void ResetLinks(const ClientStateChain& source);

    std::vector<Link> mLinks;
};

} // namespace QEL::Graphics
