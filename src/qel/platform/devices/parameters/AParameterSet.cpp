#include <qel/platform/devices/parameters/AParameterSet.h>

#include <qel/platform/objects/support/Containers.h>
#include <qel/platform/objects/threads/Mutex.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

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

/// The counts of writes that sets hold, in blocks that are never freed, and those that ended sets gave back. A count is
/// never set back: a set that takes a used one remembers its reads by the value that it finds.
class WriteCounts {
public:
    static WriteCounts& Instance() {
        static WriteCounts* const sCounts = new WriteCounts;
        return *sCounts;
    }

    std::atomic<std::uint64_t>* Take() {
        const std::lock_guard lock(mMutex);
        if (mFree.empty()) {
            auto& block = mBlocks.emplace_back(std::make_unique<std::atomic<std::uint64_t>[]>(kPerBlock));
            for (std::size_t i = 0; i < kPerBlock; ++i)
                mFree.push_back(&block[i]);
        }
        std::atomic<std::uint64_t>* const count = mFree.back();
        mFree.pop_back();
        return count;
    }

    void Give(std::atomic<std::uint64_t>* count) {
        const std::lock_guard lock(mMutex);
        mFree.push_back(count);
    }

private:
    static constexpr std::size_t kPerBlock = 256;
    Threads::Mutex mMutex;
    std::vector<std::unique_ptr<std::atomic<std::uint64_t>[]>> mBlocks;
    std::vector<std::atomic<std::uint64_t>*> mFree;
};

} // namespace

AParameterSet::AParameterSet() : mStamp(NewStamp()), mWrites(WriteCounts::Instance().Take()) {}

AParameterSet::AParameterSet(const AParameterSet& other)
    : Prototype(other), mParameters(other.mParameters), mStamp(NewStamp()), mWrites(WriteCounts::Instance().Take()) {}

AParameterSet& AParameterSet::operator=(const AParameterSet& other) {
    Prototype::operator=(other);
    if (this == &other) return *this;
    // Copied first, so that a copy that fails leaves the set as it was, its writes still counted.
    std::vector<AutoPtr<AParameter>> parameters = other.mParameters;
    if (mIsTracking)
        for (const AutoPtr<AParameter>& parameter : mParameters)
            Untrack(*parameter);
    mParameters.swap(parameters);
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
    WriteCounts::Instance().Give(mWrites);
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
    std::atomic<std::uint64_t>* none = nullptr;
    if (!parameter.HoldsOwnValue() ||
        !parameter.mReportedWrites.count.compare_exchange_strong(none, mWrites, std::memory_order_relaxed))
        ++mUntracked;
}

void AParameterSet::Untrack(AParameter& parameter) {
    std::atomic<std::uint64_t>* mine = mWrites;
    if (!parameter.mReportedWrites.count.compare_exchange_strong(mine, nullptr, std::memory_order_relaxed))
        --mUntracked;
}

AParameter* AParameterSet::Add(AutoPtr<AParameter> parameter) {
    if (!parameter) return nullptr;
    AParameter* const added = mParameters.emplace_back(std::move(parameter)).Get();
    if (mIsTracking) Track(*added);
    mStamp = NewStamp();
    return added;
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
