#pragma once

#include <qel/platform/devices/fragments/AProcFragment.h>
#include <qel/toolkit/cache/AttributeLODList.h>

namespace QEL::Graphics {

/// What every fragment of one run of a style graph over one node is given. All is borrowed.
struct StyleGraphContext {
    /// May be null.
    ADrawContext* drawContext = nullptr;
    /// Its attribute id is that of every cache entry the run touches.
    TraversalState* state = nullptr;
    /// The node's cache.
    AttributeLODList* attributes = nullptr;
    int lod = kFinestLOD;
    /// Whether the lines are in screen coordinates at this point of the graph.
    bool screenSpace = false;
};

/// One stage of a style. It reads the entries of a node's cache that its "inputCacheID" names, and writes the one that
/// the first id of its "outputCacheID" names. While that entry is valid the fragment is skipped; it is kept beyond the
/// visit only if the output is cacheable and all inputs are kept too.
///
/// One fragment runs for several nodes at once, on the walking threads, so a run must not write to the fragment.
class StyleFragment : public Identified<StyleFragment, AProcFragment, "StyleFragment"> {
public:
    using CacheIDs = std::vector<const UString*>;

    /// The names of the first input and of the first output. Both start as ("Unstylized", "Attached").
    static const UString* InputCacheID() { return "inputCacheID"_id; }
    static const UString* OutputCacheID() { return "outputCacheID"_id; }

    /// Makes the output ids of a wired graph unique by prefixing each with its fragment's name, so the members' names
    /// must differ, and tells each member what depends on it. Does so once, however often it is called.
    /// False when the graph is empty or a member is no style fragment.
    static bool BuildCacheDependency(FragmentGraph& graph);

    /// A new solid effect in a stroke's colour, which is packed as 0xAARRGGBB. Null without a device.
    static AutoPtr<EffectInstance> AcquireEffectInst(const ADrawContext& context, std::uint32_t strokeColor);

    const UString* SuperClass() const override { return InterfaceID(); }

    /// False for any context but a `StyleGraphContext`.
    bool Run(AnyPointer context) override;

    /// False when there is no cache or no output id, when the context is aborted, or when an element fails. What was
    /// made until then lasts for this visit only.
    virtual bool RunInternal(StyleGraphContext& context);

    virtual bool IsViewDependent() const = 0;

    /// The output ids of this fragment and of all downstream of it.
    const CacheIDs& DependentOutputs() const { return mDependentOutputs; }

protected:
    StyleFragment();

    /// Gives the results a key of their own; a subclass passes its class id.
    void FirstOutputID(const UString* id);
    void FirstInputID(const UString* id);

    /// Two hooks that are called in this order in every run, also one that then finds its output valid.
    virtual void ProcessGraphicsScheme(StyleGraphContext&) {}
    virtual void LineProcessed(StyleGraphContext&) {}

    /// True to drop this fragment's result, and all that depends on it, before every run.
    virtual bool ForceRegenerate() const { return false; }

    /// Adds to `out` what becomes of one input element; one that the fragment does not handle is added as it is.
    /// False ends the run.
    virtual bool ProcessAttribute(StyleGraphContext& context, ARefCounted* element, CacheContainer& out) = 0;

private:
    bool ProcessInputs(StyleGraphContext& context, CacheContainer& out);
    void QualifyOutputIDs();
    void AccumulateDependentOutput(const CacheIDs& downstream);

    CacheIDs mDependentOutputs;
};

} // namespace QEL::Graphics
