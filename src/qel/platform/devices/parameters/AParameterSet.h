#pragma once

#include <qel/platform/devices/parameters/AParameter.h>

namespace QEL::Devices {

/// Parameters in the order they were added, one reference to each. Names may repeat; a lookup finds the first.
/// A parameter may be in several sets, and a copy of a set holds the same parameter objects.
class AParameterSet : public Prototype<AParameterSet, ARefCounted, "QEL.Devices.AParameterSet"> {
public:
    AParameterSet();
    AParameterSet(const AParameterSet& other);
    AParameterSet& operator=(const AParameterSet& other);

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

private:
    std::vector<AutoPtr<AParameter>> mParameters;
    std::uint64_t mStamp;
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
