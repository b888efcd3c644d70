#pragma once

#include <qel/pipeline/AAgent.h>
#include <qel/toolkit/traversal/TraversalStateList.h>

namespace QEL::Graphics {

/// An agent that sets states aside in a list, which one of its results holds. A caller may put a list of its own into
/// that result before a pass; should it put none there, the agent keeps the one it has.
class ListingAgent : public AAgent {
public:
    /// The list of the current or the last pass.
    TraversalStateList& List() const { return *mList; }

    bool BeginPass(ADrawContext&, IWorld*, bool) override {
        AParameter& result = *Results()[mResultName];
        if (auto* given = result.AsObject<TraversalStateList>())
            mList = given;
        else
            result.AsObject(mList);
        return false;
    }

protected:
    explicit ListingAgent(const UString* resultName) : mResultName(resultName) {
        Results().Declare(resultName, EParameterType::CountedObject)->AsObject(mList);
    }

private:
    const UString* mResultName;
    AutoPtr<TraversalStateList> mList = Make<TraversalStateList>();
};

} // namespace QEL::Graphics
