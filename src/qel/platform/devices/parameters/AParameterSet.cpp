#include <qel/platform/devices/parameters/AParameterSet.h>

#include <qel/platform/objects/support/Containers.h>

#include <algorithm>
#include <atomic>

namespace QEL::Devices {
namespace {

template <class Projection>
int IndexWhere(const AParameterSet& set, const UString* name, Projection nameOf) {
    if (!name) return -1;

    const auto found = std::ranges::find(set, name, nameOf);
    return found == set.end() ? -1 : static_cast<int>(found - set.begin());
}

std::uint64_t NewStamp() {
    static constinit std::atomic<std::uint64_t> sLast = 0;
    return sLast.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

AParameterSet::AParameterSet() : mStamp(NewStamp()) {}

AParameterSet::AParameterSet(const AParameterSet& other)
    : Prototype(other), mParameters(other.mParameters), mStamp(NewStamp()) {}

AParameterSet& AParameterSet::operator=(const AParameterSet& other) {
    Prototype::operator=(other);
    if (this == &other) return *this;
    if (mIsTracking)
        for (const AutoPtr<AParameter>& parameter : mParameters)
            Untrack(*parameter);
    mParameters = other.mParameters;
    if (mIsTracking)
        for (const AutoPtr<AParameter>& parameter : mParameters)
            Track(*parameter);
    mStamp = NewStamp();
    return *this;
}

AParameterSet::~AParameterSet() {
    // A parameter may outlive the set, and must then count its writes nowhere.
    if (mIsTracking)
        for (const AutoPtr<AParameter>& parameter : mParameters)
            Untrack(*parameter);
}

void AParameterSet::TrackWrites() {
    if (mIsTracking) return;
    mIsTracking = true;
    mUntracked = 0;
    for (const AutoPtr<AParameter>& parameter : mParameters)
        Track(*parameter);
    mStamp = NewStamp();
}

void AParameterSet::Track(AParameter& parameter) {
    auto& reported = parameter.mReportedWrites.count;
    if (!reported && parameter.HoldsOwnValue())
        reported = &mWrites;
    else
        ++mUntracked;
}

void AParameterSet::Untrack(AParameter& parameter) {
    auto& reported = parameter.mReportedWrites.count;
    if (reported == &mWrites)
        reported = nullptr;
    else
        --mUntracked;
}

AParameter* AParameterSet::Add(AutoPtr<AParameter> parameter) {
    if (!parameter) return nullptr;
    if (mIsTracking) Track(*parameter);
    mStamp = NewStamp();
    return mParameters.emplace_back(std::move(parameter)).Get();
}

void AParameterSet::RemoveAt(int index) {
    if (index < 0 || index >= Count()) return;
    if (mIsTracking) Untrack(*mParameters[static_cast<std::size_t>(index)]);
    mStamp = NewStamp();
    mParameters.erase(mParameters.begin() + index);
}

bool AParameterSet::Remove(const UString* name) {
    const int index = IndexOfName(name);
    RemoveAt(index);
    return index >= 0;
}

void AParameterSet::Clear() {
    while (Count() > 0)
        RemoveAt(Count() - 1);
}

AParameter* AParameterSet::operator[](int index) const {
    return index >= 0 && index < Count() ? mParameters[static_cast<std::size_t>(index)].Get() : nullptr;
}

int AParameterSet::IndexOfName(const UString* name) const {
    return IndexWhere(*this, name, [](const AutoPtr<AParameter>& parameter) { return parameter->Name(); });
}

int AParameterSet::IndexOfInternalName(const UString* name) const {
    return IndexWhere(*this, name, [](const AutoPtr<AParameter>& parameter) { return parameter->InternalName(); });
}

int AParameterSet::IndexOf(const AParameter* parameter) const {
    return Objects::IndexOf(mParameters, parameter);
}

void RememberedLookup::LookAgain(const AParameterSet& set) {
    // The count is read first: a rename after it moves it again, so that the next call looks once more.
    mRenameCount = AParameter::RenameCount();
    mSet = &set;
    mSetStamp = set.Stamp();
    mFound = set[mName];
}

void RememberedReads::Remember(const AParameterSet& set) {
    if (!set.TracksAllWrites()) return Forget();
    // The counts are read after the reads, by the same thread: a write or a rename after them moves them again.
    mRenameCount = AParameter::RenameCount();
    mWrites = set.Writes();
    mSetStamp = set.Stamp();
    mSet = &set;
}

AParameter* ASharedParameterSet::AddShared(AutoPtr<AParameter> parameter) {
    if (parameter) mShared.push_back(parameter.Get());
    return Add(std::move(parameter));
}

bool ASharedParameterSet::IsShared(const AParameter* parameter) const {
    return Objects::Contains(mShared, parameter);
}

void ASharedParameterSet::RemoveAt(int index) {
    RemoveUnordered(mShared, (*this)[index]);
    AParameterSet::RemoveAt(index);
}

} // namespace QEL::Devices
