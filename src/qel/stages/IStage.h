#pragma once

#include <qel/platform/devices/parameters/AParameterSet.h>
#include <qel/stages/StageParameters.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Devices {
class ATarget;
class AVirtualDevice;
class IRenderCamera;
} // namespace QEL::Devices

namespace QEL::Graphics {

using ListOfPUStrings = std::vector<const UString*>;

/// One pass of a frame, or a tree of passes. A stage is made, initialised once, given its arguments, and then run for
/// each frame, usually by a `StageRenderer`:
///
///     const auto stage = Make<Draw3dStage>(device);
///     stage->Initialize(true);
///     stage->SetArgument("World"_id, world);
///     Make<StageRenderer>(device, stage)->RenderFrame();
///
/// A tree is used by one thread at a time. While it runs, another may abort the stages that have a draw context.
class IStage : public ARefCounted {
public:
    IStage(const IStage&) = delete;
    IStage& operator=(const IStage&) = delete;
    ~IStage() override;

    /// Declares the parameters, and with `attach` unifies those of the subtree. The host initialises the stages that
    /// it made, children first. False, with a report, when the stage has no device.
    virtual bool Initialize(bool attach) = 0;

    /// `time` is in seconds, and `data` is the caller's own; both are handed down unchanged. Without `draw` a stage
    /// binds its targets and reads its parameters, but neither clears nor draws.
    virtual bool RunInternal(double time, void* data, bool draw) = 0;

    /// The inputs. Some are acted on only while they are marked as changed; the renderer clears the root's marks.
    AParameterSet& Arguments() const { return *mArguments; }
    /// The outputs, and "Stage Name".
    AParameterSet& Properties() const { return *mProperties; }

    /// A name that the stage lacks reads as a value that was never set, and setting it does nothing.
    const ParameterValue& Argument(const UString* name) const;
    /// The same through a lookup that the caller keeps from one run to the next; in line, since a stage reads its
    /// arguments so at every run.
    const ParameterValue& Argument(RememberedLookup& lookup) const {
        const AParameter* argument = lookup.In(Arguments());
        return argument ? argument->Value() : Unset();
    }
    const ParameterValue& Property(const UString* name) const;
    void SetArgument(const UString* name, AnyPointer object);
    void SetArgument(const UString* name, std::same_as<bool> auto on) { SetNumber(name, on); }
    void SetProperty(const UString* name, AnyPointer object);

    /// `AttachParameters` for both sets.
    virtual void Attach(const AParameterSet* arguments = nullptr, const ListOfPUStrings* argumentExclusions = nullptr,
                        const AParameterSet* properties = nullptr, const ListOfPUStrings* propertyExclusions = nullptr);
    /// Replaces each parameter by the very object of its name in `source`, unless the name is excluded. Both may be
    /// null.
    virtual void AttachParameters(bool toArguments, const AParameterSet* source, const ListOfPUStrings* exclusions);

    /// For stages of a host that keep something on the device between frames.
    virtual void DisposeResource() {}

    /// Whether the walk may use worker threads.
    virtual bool MultiThreaded() const { return mMultiThreaded; }
    virtual void MultiThreaded(bool on) { mMultiThreaded = on; }
    /// Whether the walk keeps occurrence paths.
    virtual bool EnableOccurrencePath() const { return mOccurrencePath; }
    virtual void EnableOccurrencePath(bool on) { mOccurrencePath = on; }

    /// Stays raised until it is lowered.
    virtual bool GetIsAborted() const { return mAborted; }
    virtual void SetIsAborted(bool aborted) { mAborted = aborted; }

    /// How many pixels beyond an image of that size the stage reads, on each axis.
    virtual vec2i MarginSize(const vec2i& /*size*/) const { return {}; }

    /// Lists the parameters and agents on standard output. `flag` is for subclasses.
    virtual void Dump(bool flag, int indent) const;

    /// Null only if there was no device at all.
    AVirtualDevice* VirtualDevice() const { return mDevice.Get(); }

protected:
    /// Null means the first device there is.
    explicit IStage(AVirtualDevice* device);

    /// Reports when there is no device.
    bool CheckDevice() const;
    /// Declares "Stage Name", or changes it.
    void SetStageName(const wchar_t* name);
    ASharedParameterSet& ParameterSet(bool arguments) const { return arguments ? *mArguments : *mProperties; }

    static void PrintLine(int indent, std::wstring_view lead, std::wstring_view text = {});

private:
    /// What a name that the stage lacks reads as.
    static const ParameterValue& Unset();
    void SetNumber(const UString* name, int number);

    const AutoPtr<AVirtualDevice> mDevice;
    const AutoPtr<ASharedParameterSet> mArguments = Make<ASharedParameterSet>();
    const AutoPtr<ASharedParameterSet> mProperties = Make<ASharedParameterSet>();
    bool mMultiThreaded = false;
    bool mOccurrencePath = true;
    std::atomic<bool> mAborted = false;
};

/// The base of a stage class that has a `CurObjectCount` of its own. Stages have no class ids.
template <class Derived, class Base>
class CountedStage : public Base, private NetObjectCountImpl<Derived> {
public:
    using Base::Base;
    using NetObjectCountImpl<Derived>::CurObjectCount;
};

} // namespace QEL::Graphics
