/*
 * Guards the order of calls on a sink and keeps the list of generators. The public calls check and
 * move the state around the sink's own hooks; after an abandonment only `Terminate` is accepted,
 * and it makes the sink idle for another parse.
 */
#include <qel/text/richtext/Interfaces.h>

#include <algorithm>

namespace RichText::ZOKA {

Status ISink::Initialize(IEnvironment& environment) {
    if (mState != SinkStateType::Idle) return Status::WrongState;

    mState = SinkStateType::Initialized;
    OnInitialize(environment);
    return Status::Ok;
}

Status ISink::TextRun(ITextRun& run, IEnvironment& environment) {
    return mState == SinkStateType::Initialized ? OnTextRun(run, environment) : Status::WrongState;
}

Status ISink::Abandon(const IAbandonment& abandonment, IEnvironment& environment) {
    if (mState != SinkStateType::Initialized) return Status::WrongState;

    mState = SinkStateType::Abandoned;
    OnAbandon(abandonment, environment);
    return Status::Ok;
}

Status ISink::Terminate(IEnvironment& environment) {
    if (mState == SinkStateType::Idle) return Status::WrongState;

    OnTerminate(environment);
    // Changes only after the hook, so `OnTerminate` can still tell an abandoned parse from a
    // finished one.
    mState = SinkStateType::Idle;
    return Status::Ok;
}

IGenerator::IGenerator() {
    // Only the address is stored: the derived part does not exist yet, so `Name` cannot be called
    // here.
    BigBang().Register(*this);
}

IGenerator::~IGenerator() {
    BigBang().Unregister(*this);
}

IGenerator* Universe::GetGenerator(StRange name) const {
    const auto generator = std::ranges::find(mGenerators, name, &IGenerator::Name);
    return generator == mGenerators.end() ? nullptr : *generator;
}

Universe& BigBang() {
    static Universe universe; // Made before the first generator is, and so destroyed after the last.
    return universe;
}

} // namespace RichText::ZOKA
