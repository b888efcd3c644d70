#pragma once

#include <qel/pipeline/AAgent.h>

#include <functional>

namespace QEL::Testing {

/// An agent whose visit is a given function. It asks for no cells unless told to.
class FunctionAgent : public Graphics::AAgent {
public:
    using Function = std::function<Graphics::EAgentControl(Devices::ADrawContext&, Graphics::TraversalState&)>;

    explicit FunctionAgent(Function visit, bool wantsCells = false)
        : mVisit(std::move(visit)), mWantsCells(wantsCells) {}

    bool BeginPass(Devices::ADrawContext&, IWorld*, bool) override { return mWantsCells; }
    Graphics::EAgentControl Visit(Devices::ADrawContext& context, Graphics::TraversalState& state,
                                  IteratorPtr&) override {
        return mVisit(context, state);
    }

private:
    Function mVisit;
    bool mWantsCells;
};

/// An agent that lets everything pass, and calls `look(TraversalState&)` for each render node.
template <class Look>
AutoPtr<Graphics::AAgent> Observer(Look look) {
    return Make<FunctionAgent>([look](Devices::ADrawContext&, Graphics::TraversalState& state) {
        if (state.RenderNode()) look(state);
        return Graphics::EAgentControl::Continue;
    });
}

} // namespace QEL::Testing
