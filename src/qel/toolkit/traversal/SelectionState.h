#pragma once

#include <qel/platform/devices/picking/NodeState.h>
#include <qel/toolkit/traversal/ClientTraversalState.h>

namespace QEL::Graphics {

/// The client state of picking: the `NodeState` of the node under test, made and copied as the table of `NodeState`
/// says: `Acquire` gives a new record, `Clone` (and the copy constructor) `Cloned`, `Reset` and `CopyFrom`
/// `ResetFrom`, and `Clear` `ClearVisit`.
class SelectionState final : public Prototype<SelectionState, ClientTraversalState, "QEL::Graphics::SelectionState">,
                             public NodeState {
public:
    SelectionState() = default;
    SelectionState(const SelectionState& other) : Prototype(other), NodeState(other.Cloned()) {}

    AutoPtr<ClientTraversalState> Acquire() const override { return Make<SelectionState>(); }

    /// The source must be a selection state.
    void Reset(const ClientTraversalState& source) override { ResetFrom(static_cast<const SelectionState&>(source)); }
    void CopyFrom(const ClientTraversalState& source) override { Reset(source); }

    void Activate(ADrawContext&) override {}

    void Clear() override { ClearVisit(); }
    /// The other must be a selection state. A reset from itself only empties the sub-entity path, which a reset from
    /// it does not read: the walk asks this of a state and itself before it shares the state among cells, and the
    /// comparison of a record with itself, which would read the placement's sixteen numbers, can only agree.
    bool KeepsAlike(const ClientTraversalState& other) const override {
        if (&other == this) return true;
        return NodeState::KeepsAlike(static_cast<const SelectionState&>(other));
    }
};

} // namespace QEL::Graphics
