#pragma once

#include <qel/platform/devices/fragments/AFragment.h>

namespace QEL::Devices {

/// A fragment that does its work when it is run. Its type is `Procedural` unless it is set to `Script`.
///
///     class Doubler : public Prototype<Doubler, AProcFragment, "Doubler"> {
///     public:
///         Doubler() {
///             Name("Doubler"_id);
///             AddInput("x"_id, AParameter::EType::Float)->AsFloat(1);
///             AddOutput("twice"_id, AParameter::EType::Float);
///         }
///         bool Run(AnyPointer) override {
///             EffectiveOutput(0)->AsFloat(2 * EffectiveInput(0)->AsFloat());
///             return true;
///         }
///     };
class AProcFragment : public Identified<AProcFragment, AFragment, "QEL.Devices.AProcFragment"> {
public:
    explicit AProcFragment(CreationType creation = CreationType::Code)
        : Identified(EFragmentType::Procedural, creation) {}

    const UString* SuperClass() const override { return "ProcFragment"_id; }

    /// `context` is whatever runs the graph, such as an interpreter; `context.As<T>()` is null for another kind.
    /// True when done, also with nothing to do.
    virtual bool Run(AnyPointer context) = 0;

    /// `Run`, between the debug hook's `StartFragment` and `EndFragment`. `output` is the one wanted, or null.
    bool Execute(AnyPointer context, OutParameter* output = nullptr);

protected:
    bool AcceptsType(EFragmentType type) const override {
        return type == EFragmentType::Script || type == EFragmentType::Procedural;
    }
};

/// Sees every fragment and every script command just before it runs, on the thread that runs it.
class IScriptDebugHook {
public:
    /// Borrowed; null for none. Change it only while no fragment runs.
    static IScriptDebugHook* mDebugHook;

    virtual ~IScriptDebugHook() = default;

    virtual void StartFragment(AProcFragment* fragment, AnyPointer context, OutParameter* output) = 0;
    /// Before the first command of a script.
    virtual void StartProcedure(AProcFragment* fragment, AnyPointer context) = 0;
    virtual void RunCommand(AProcFragment* fragment, AnyPointer context, int index, bool skipping) = 0;
    /// However the run ended.
    virtual void EndFragment(AProcFragment* fragment, AnyPointer context) = 0;
};

} // namespace QEL::Devices
