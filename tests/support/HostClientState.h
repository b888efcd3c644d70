#pragma once

#include <qel/toolkit/traversal/ClientTraversalState.h>

namespace QEL::Testing {

/// A host's client state, which carries nothing. It does not say that it keeps alike with its own reset, so a walk
/// that meets it cannot let two states trade places and begins a state of its own for every cell that it enters.
class HostClientState final : public Prototype<HostClientState, Graphics::ClientTraversalState, "Testing.HostState"> {
public:
    AutoPtr<Graphics::ClientTraversalState> Acquire() const override { return Make<HostClientState>(); }
    void Reset(const Graphics::ClientTraversalState&) override {}
    void CopyFrom(const Graphics::ClientTraversalState&) override {}
    void Activate(Devices::ADrawContext&) override {}
    void Clear() override {}
};

} // namespace QEL::Testing
