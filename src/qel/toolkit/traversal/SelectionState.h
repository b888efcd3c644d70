#pragma once

#include <qel/platform/devices/picking/NodeState.h>
#include <qel/toolkit/traversal/ClientTraversalState.h>

namespace QEL::Graphics {

/// The client state of picking: the `NodeState` of the node under test.
class SelectionState final : public Prototype<SelectionState, ClientTraversalState, "QEL::Graphics::SelectionState">,
                             public NodeState {
public:
    SelectionState() = default;
    /// Carries neither the hit id, nor the transform matrix, nor the line lists that were lent for one visit.
    SelectionState(const SelectionState& other) : Prototype(other), NodeState(other.Duplicate()) {
        mpReportedLines = nullptr;
        mpExcludedLines = nullptr;
    }

    AutoPtr<ClientTraversalState> Acquire() const override { return Make<SelectionState>(); }

    void Reset(const ClientTraversalState& source) override { Inherit(static_cast<const SelectionState&>(source)); }
    void CopyFrom(const ClientTraversalState& source) override { Reset(source); }

    void Activate(ADrawContext&) override {}

    void Clear() override {
        mpReportedLines = nullptr;
        mpExcludedLines = nullptr;
    }
};

} // namespace QEL::Graphics
