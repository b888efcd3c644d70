/*
 * Links inputs to the outputs that feed them and to the leaders they follow. Connections are
 * looked up through the leader on each request, while values are pushed to followers when set. A
 * copy takes over neither owner nor links.
 */
#include <qel/platform/devices/parameters/AFragmentParameter.h>

namespace QEL::Devices {

AFragmentParameter::AFragmentParameter(AFragment* owner, const UString* name, EType type, unsigned size)
    : Prototype(name, type, size), mOwner(owner), mInternalName(name) {}

AFragmentParameter::AFragmentParameter(const AFragmentParameter& source)
    : Prototype(source), mOwner(nullptr), mInternalName(source.mInternalName), mSemantic(source.mSemantic) {}

InParameter::InParameter(const InParameter& source) : Prototype(source), mEvaluatedByOwner(source.mEvaluatedByOwner) {}

InParameter::~InParameter() {
    // Leader and followers know each other by plain pointers, so both directions must be undone
    // before this input goes.
    Follow(nullptr);
    for (InParameter* follower : mFollowers)
        follower->mLeader = nullptr;
}

OutParameter* InParameter::Source() const {
    // An input's own source wins over its leader's.
    return mSource || !mLeader ? mSource.Get() : mLeader->Source();
}

AParameter* InParameter::Effective() {
    OutParameter* source = Source();
    return source ? source->Effective() : this;
}

void InParameter::Follow(InParameter* leader) {
    if (mLeader) std::erase(mLeader->mFollowers, this);
    mLeader = leader;
    if (mLeader) mLeader->mFollowers.push_back(this);
}

void InParameter::OnValueSet() {
    for (InParameter* follower : mFollowers)
        follower->CopyValue(*this);
}

AliasParameter::AliasParameter(AFragmentParameter& original)
    : Prototype(original.Owner(), original.InternalName(), original.Type(), original.Size()), mOriginal(&original) {}

} // namespace QEL::Devices
