#pragma once

#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/lifetime/AAttachable.h>
#include <qel/platform/objects/math/Matrix.h>

#include <atomic>

namespace QEL::Devices {

class AFragment;
class AParameterSet;

/// Counts the edits of all lights, shadowers and schemes, so that a draw can tell at a glance that there was none.
class LightingRevision {
public:
    static uint64_t Current() { return sRevision.load(std::memory_order_relaxed); }
    static void Advance() { sRevision.fetch_add(1, std::memory_order_relaxed); }

private:
    static std::atomic<uint64_t> sRevision;
};

/// A fragment put to use in a scene. Like all of lighting, any number of threads may draw with it while none edits it.
class AFragmentInstanceBase : public Identified<AFragmentInstanceBase, ARefCounted, "AFragmentInstanceBase">,
                              public AAttachable {
public:
    ~AFragmentInstanceBase() override;

    AFragment* Fragment() const { return mFragment.Get(); }
    void Fragment(AFragment* fragment);

    /// The inputs of the fragment; null without one.
    AParameterSet* Parameters() const;

    /// The frame of the last change. A changed parameter shows from the next frame or view on, or at once when this is
    /// set; every other edit shows at once.
    uint64_t FrameStamp() const { return mFrameStamp; }
    void FrameStamp(uint64_t stamp) { Edit(mFrameStamp, stamp); }

protected:
    AFragmentInstanceBase();

    template <class Member, class Value>
    static void Edit(Member& member, Value&& value) {
        member = std::forward<Value>(value);
        LightingRevision::Advance();
    }

private:
    AutoPtr<AFragment> mFragment;
    uint64_t mFrameStamp = 0;
};

/// What a graphic scheme lists.
class AFragmentInstance : public Identified<AFragmentInstance, AFragmentInstanceBase, "AFragmentInstance"> {
public:
    /// The input of a surface's shade fragment that this instance feeds. May be null.
    const UString* TargetParameterName() const { return mTargetParameterName; }
    void TargetParameterName(const UString* name) { Edit(mTargetParameterName, name); }

protected:
    AFragmentInstance() = default;

private:
    const UString* mTargetParameterName = nullptr;
};

/// A source of light that is placed in the world and can be switched off.
class EnvironmentInstance : public Identified<EnvironmentInstance, AFragmentInstance, "EnvironmentInstance"> {
public:
    bool LightEnabled() const { return mEnabled; }
    void LightEnabled(bool enabled) { Edit(mEnabled, enabled); }

    /// A physical point or spot light falls off with the square of the distance, whatever its attenuation says.
    bool IsPhysicalLight() const { return mPhysical; }
    void IsPhysicalLight(bool physical) { Edit(mPhysical, physical); }

    /// Applies to a light's position and direction.
    const mat4f& LightWorldTransform() const { return mWorldTransform; }
    void LightWorldTransform(const mat4f& transform) { Edit(mWorldTransform, transform); }

private:
    mat4f mWorldTransform;
    bool mEnabled = true;
    bool mPhysical = false;
};

} // namespace QEL::Devices
