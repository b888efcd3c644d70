#pragma once

#include <qel/platform/devices/parameters/AParameter.h>

#include <atomic>

namespace QEL::Devices {

/// Parameters in the order they were added, one reference to each. Names may repeat; a lookup finds the first.
/// A parameter may be in several sets, and a copy of a set holds the same parameter objects.
class AParameterSet : public Prototype<AParameterSet, ARefCounted, "QEL.Devices.AParameterSet"> {
public:
    AParameterSet();
    /// A copy does not track writes.
    AParameterSet(const AParameterSet& other);
    AParameterSet& operator=(const AParameterSet& other);
    ~AParameterSet() override;

    /// Answers the parameter; null is not added.
    AParameter* Add(AutoPtr<AParameter> parameter);

    /// Adds a new `AParameter` made from a name and a type or value: `set.Declare("Visible"_id, true)`.
    template <class... Arguments>
    AParameter* Declare(const UString* name, const Arguments&... arguments) {
        return Add(Make<AParameter>(name, arguments...));
    }

    /// An index outside the set is ignored.
    virtual void RemoveAt(int index);
    /// Removes the first of that name; false when there is none.
    bool Remove(const UString* name);
    void Clear();

    int Count() const { return static_cast<int>(mParameters.size()); }

    /// Null when absent.
    AParameter* operator[](int index) const;
    AParameter* operator[](const UString* name) const { return (*this)[IndexOfName(name)]; }

    /// -1 when absent.
    int IndexOfName(const UString* name) const;
    int IndexOfInternalName(const UString* name) const;
    int IndexOf(const AParameter* parameter) const;

    /// Whether the set holds this very object.
    bool Contains(const AParameter* parameter) const { return IndexOf(parameter) >= 0; }

    auto begin() const { return mParameters.begin(); }
    auto end() const { return mParameters.end(); }

    /// Taken anew, from one count for all sets, whenever a parameter is added or removed and when the set is made or
    /// assigned: no two states of any two sets share one.
    std::uint64_t Stamp() const { return mStamp; }

    /// From now on `Writes` moves on whenever a value of one of the set's parameters is set or assigned, for each
    /// parameter that this set is the first to track and that keeps its own value. A parameter that another set tracks
    /// already, or that stands for another, is not tracked here, and `TracksAllWrites` is false while the set holds
    /// one. For a set whose parameters are written by one thread at a time and read while none is written, as an
    /// agent's settings are.
    void TrackWrites();
    bool TracksAllWrites() const { return mIsTracking && mUntracked == 0; }
    std::uint64_t Writes() const { return mWrites->load(std::memory_order_relaxed); }

private:
    void Track(AParameter& parameter);
    void Untrack(AParameter& parameter);

    std::vector<AutoPtr<AParameter>> mParameters;
    std::uint64_t mStamp;
    /// A count of the process's, never freed: a parameter that a writer reaches may outlive the set.
    std::atomic<std::uint64_t>* const mWrites;
    /// Of the parameters held, those whose writes are not counted here; any count while not tracking.
    int mUntracked = 0;
    bool mIsTracking = false;
};

/// A lookup by name for code that asks one set for the same name again and again, as an agent does at the start of
/// every pass. It remembers what it found, and looks again when it is asked of another set, when the set has gained or
/// lost a parameter, or when any parameter has been renamed since; so it always answers what `set[name]` would. For one
/// thread at a time, like the set.
class RememberedLookup {
public:
    explicit RememberedLookup(const UString* name) : mName(name) {}

    const UString* Name() const { return mName; }

    /// Null when absent.
    AParameter* In(const AParameterSet& set) {
        if (&set != mSet || set.Stamp() != mSetStamp || AParameter::RenameCount() != mRenameCount) [[unlikely]]
            LookAgain(set);
        return mFound;
    }

private:
    void LookAgain(const AParameterSet& set);

    const UString* mName;
    const AParameterSet* mSet = nullptr;
    std::uint64_t mSetStamp = 0;
    std::uint64_t mRenameCount = 0;
    /// Held by the set for as long as its stamp stays.
    AParameter* mFound = nullptr;
};

/// What a reader last read in one set, for code that reads the same settings again and again, as an agent does at the
/// start of every pass. Reading them again could answer nothing new while the set keeps its stamp and its count of
/// writes, and no parameter has been renamed; a set that does not track all its writes is never remembered. What the
/// reader made of the values is its own to keep. For one thread at a time, like the set.
class RememberedReads {
public:
    /// False until `Remember`, and after `Forget`.
    bool AreCurrent(const AParameterSet& set) const {
        return &set == mSet && set.Stamp() == mSetStamp && set.Writes() == mWrites &&
               AParameter::RenameCount() == mRenameCount;
    }

    /// After reading in `set`; forgets instead where the set does not track all its writes.
    void Remember(const AParameterSet& set);
    void Forget() { mSet = nullptr; }

private:
    const AParameterSet* mSet = nullptr;
    std::uint64_t mSetStamp = 0;
    std::uint64_t mWrites = 0;
    std::uint64_t mRenameCount = 0;
};

/// A set that tells its owner's parameters from those it only shows on behalf of others.
class ASharedParameterSet : public AParameterSet {
public:
    AParameter* AddShared(AutoPtr<AParameter> parameter);
    bool IsShared(const AParameter* parameter) const;

    void RemoveAt(int index) override;

private:
    std::vector<const AParameter*> mShared;
};

} // namespace QEL::Devices
