#pragma once

#include <qel/platform/devices/parameters/AParameter.h>

namespace QEL::Devices {

class AFragment;
class FragmentGraph;
class OutParameter;

/// A parameter of a fragment or an effect. Its name may be changed for those outside; the internal name, by which
/// scripts and shader code know it, stays. A clone has no owner and no connections.
class AFragmentParameter : public Prototype<AFragmentParameter, AParameter, "QEL.Devices.AFragmentParameter"> {
public:
    AFragmentParameter(AFragment* owner, const UString* name, EType type, unsigned size = 0);
    AFragmentParameter(const AFragmentParameter& source);

    /// Borrowed. Null for an effect's parameter, and once the fragment is gone.
    AFragment* Owner() const { return mOwner; }
    void Owner(AFragment* owner) { mOwner = owner; }

    const UString* InternalName() const override { return mInternalName; }
    void InternalName(const UString* name) { mInternalName = name; }

    /// What the value means to whoever can supply it, such as "WorldViewProjection". May be null.
    const UString* Semantic() const { return mSemantic; }
    void Semantic(const UString* semantic) { mSemantic = semantic; }

private:
    AFragment* mOwner;
    const UString* mInternalName;
    const UString* mSemantic = nullptr;
};

/// An input of a fragment. Its accessors mean its own value; `Effective()` follows its connection.
///
/// A graph merges the open inputs of one name by showing the first and making the others follow it: whatever is set
/// on the leader, or connected to it, reaches them all, and each keeps a changed mark of its own.
class InParameter : public Prototype<InParameter, AFragmentParameter, "QEL.Devices.InParameter"> {
public:
    using Prototype::Prototype;
    InParameter(const InParameter& source);
    ~InParameter() override;

    /// The output that feeds this input or its leader, or null.
    OutParameter* Source() const;
    AParameter* Effective() override;

    /// The input that a graph shows in place of this one, or null.
    InParameter* Leader() const { return mLeader; }
    bool IsOrFollows(const InParameter& other) const {
        return this == &other || (mLeader && mLeader->IsOrFollows(other));
    }

    /// On demand: a graph leaves the upstream of this input alone until the fragment asks for it.
    bool EvaluatedByOwner() const { return mEvaluatedByOwner; }
    void EvaluatedByOwner(bool onDemand) { mEvaluatedByOwner = onDemand; }

private:
    friend class FragmentGraph;

    void Follow(InParameter* leader);
    void OnValueSet() override;

    AutoPtr<OutParameter> mSource;
    /// Keeps the fragment behind `mSource` alive.
    AutoPtr<ARefCounted> mUpstream;
    InParameter* mLeader = nullptr;
    std::vector<InParameter*> mFollowers;
    bool mEvaluatedByOwner = false;
};

/// A result of a fragment. It keeps its value between runs.
class OutParameter : public Prototype<OutParameter, AFragmentParameter, "QEL.Devices.OutParameter"> {
public:
    using Prototype::Prototype;

    /// Whether what the fragment produced may be kept and used again.
    bool IsCacheable() const { return mCacheable; }
    void IsCacheable(bool cacheable) { mCacheable = cacheable; }

private:
    bool mCacheable = false;
};

/// An input seen from the output side, for a fragment that works in place. Its accessors reach the parameter that
/// holds the input's value.
class AliasParameter : public Prototype<AliasParameter, OutParameter, "QEL.Devices.AliasParameter"> {
public:
    /// Takes the name, type and owner of `original`, and a reference to it.
    explicit AliasParameter(AFragmentParameter& original);

    AFragmentParameter* Original() const { return mOriginal.Get(); }
    void Original(AFragmentParameter& original) { mOriginal = &original; }

    AParameter* Effective() override { return mOriginal->Effective(); }

private:
    const ParameterValue& Holder() const override { return *mOriginal->Effective(); }

    AutoPtr<AFragmentParameter> mOriginal;
};

} // namespace QEL::Devices
