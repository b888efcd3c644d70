/*
 * Runs one stage of a style graph against a node's cache. `RunInternal` looks up the output entry
 * and leaves early while it is valid; otherwise it opens a new entry, and `ProcessInputs` hands
 * the elements of the input entries to the subclass through `ProcessAttribute`.
 * `BuildCacheDependency` belongs before the runs, since it changes the keys under which results
 * are stored and tells the fragments what lies downstream. A run keeps its state in the context
 * and the output container, not in the fragment.
 */
#include <qel/stylization/graph/StyleFragment.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/objects/strings/KString.h>
#include <qel/platform/objects/support/Containers.h>
#include <qel/platform/symbols/SE_LineStroke.h>
#include <qel/toolkit/traversal/TraversalState.h>

namespace QEL::Graphics {

namespace {

constexpr int kFeatureLevel = 20;

void ReplaceFirstID(AParameter& parameter, const UString* id) {
    StyleFragment::CacheIDs ids = parameter.AsStringList();
    ids.front() = id;
    parameter.AsStringList(std::move(ids));
}

void AppendNew(StyleFragment::CacheIDs& list, const StyleFragment::CacheIDs& ids) {
    for (const UString* id : ids)
        if (!Contains(list, id)) list.push_back(id);
}

StyleFragment* MakerOf(const OutParameter* output) {
    return output ? InterfaceCast<StyleFragment>(output->Owner()) : nullptr;
}

} // namespace

StyleFragment::StyleFragment() {
    Name(InterfaceID());
    FeatureLevel(kFeatureLevel);

    const CacheIDs plain{AttributeLODList::UnstylizedID(), AttributeLODList::AttachedDataID()};
    // The code below reaches these two as `Input(0)` and `Output(0)`, so nothing may be added
    // before them.
    AddInput(InputCacheID(), AParameter::EType::StringArray)->AsStringList(plain);
    AddOutput(OutputCacheID(), AParameter::EType::StringArray)->AsStringList(plain);
}

void StyleFragment::FirstOutputID(const UString* id) {
    ReplaceFirstID(*Output(0), id);
}

void StyleFragment::FirstInputID(const UString* id) {
    ReplaceFirstID(*Input(0), id);
}

bool StyleFragment::Run(AnyPointer context) {
    auto* styleContext = context.As<StyleGraphContext>();
    return styleContext && RunInternal(*styleContext);
}

bool StyleFragment::RunInternal(StyleGraphContext& context) {
    ProcessGraphicsScheme(context);

    const OutParameter& output = *Output(0);
    if (output.AsStringList().empty() || !context.attributes || !context.state) return false;

    AttributeLODList& cache = *context.attributes;
    const UString* attribute = context.state->mAttributeID;
    const UString* key = output.AsStringList().front();
    LineProcessed(context);

    // A forced run drops the old result and does not ask whether it is valid, so it goes on to
    // build a new one.
    if (ForceRegenerate())
        cache.InvalidateStyleFragment(this);
    else if (cache.IsValid(attribute, key, context.lod))
        return true;

    CacheContainer out = cache.AddCacheContainer(attribute, key, context.lod);
    // The later steps here only raise this flag, for a temporary input or a run that fails, and do
    // not clear it.
    out.Entry()->IsTemporary(!output.IsCacheable());

    // The matrices of the items map into the locale of the state, so the view must start there.
    if (context.drawContext) context.drawContext->Locale(context.state->mpLocale);

    const bool complete = ProcessInputs(context, out);
    if (!complete) out.Entry()->IsTemporary(true);
    return complete;
}

bool StyleFragment::ProcessInputs(StyleGraphContext& context, CacheContainer& out) {
    for (const UString* key : EffectiveInput(0)->AsStringList()) {
        const CacheContainer in = context.attributes->GetCacheContainer(out.AttributeID(), key, out.LOD());
        if (in && in.Entry()->IsTemporary()) out.Entry()->IsTemporary(true);

        // The inputs of this level, counted before any output is added: the span may move when one is.
        for (std::size_t i = 0, count = in.Slots().size(); i < count; ++i) {
            if (context.drawContext && context.drawContext->IsAborted()) return false;
            if (!ProcessAttribute(context, in.Slots()[i].object.Get(), out)) return false;
        }
    }
    return true;
}

bool StyleFragment::BuildCacheDependency(FragmentGraph& graph) {
    const auto* root = InterfaceCast<StyleFragment>(graph.RootFragment());
    if (!root) return false;
    // A filled list at the root marks the graph as done. Going on would prefix the ids once more,
    // as in `Pen.Pen.Attached`.
    if (!root->mDependentOutputs.empty()) return true;

    for (const auto& member : graph.GetFragments()) {
        auto* fragment = InterfaceCast<StyleFragment>(member.Get());
        if (!fragment) return false;
        fragment->QualifyOutputIDs();
    }
    // All ids must be qualified by now, for the walk upstream copies them into the lists.
    for (int i = 0; i < graph.OutputCount(); ++i)
        if (StyleFragment* last = MakerOf(graph.Output(i))) last->AccumulateDependentOutput({});
    return true;
}

void StyleFragment::QualifyOutputIDs() {
    const KString prefix = KString(TextOf(Name())) + L'.';

    CacheIDs ids = Output(0)->AsStringList();
    for (const UString*& id : ids)
        id = Intern(prefix + KString(TextOf(id)));
    Output(0)->AsStringList(std::move(ids));
}

void StyleFragment::AccumulateDependentOutput(const CacheIDs& downstream) {
    AppendNew(mDependentOutputs, downstream);
    AppendNew(mDependentOutputs, Output(0)->AsStringList());

    // Each fragment passes its whole list on, so in a chain from A through B to C, A ends up with
    // the ids of all three. A fragment that is reached by two paths is visited twice but lists no
    // id twice. The wiring must have no cycle, or the recursion would not end.
    for (int i = 0; i < InputCount(); ++i)
        if (StyleFragment* upstream = Input(i) ? MakerOf(Input(i)->Source()) : nullptr)
            upstream->AccumulateDependentOutput(mDependentOutputs);
}

AutoPtr<EffectInstance> StyleFragment::AcquireEffectInst(const ADrawContext& context, std::uint32_t strokeColor) {
    AVirtualDevice* device = context.VirtualDevice();
    const auto solid = device ? NewEffectInstance<SolidEffectInstance>(device, StockEffectNames::Solid()) : nullptr;
    if (!solid) return nullptr;

    // The alpha byte is not part of the colour that the effect gets; it becomes the opacity.
    const vec4f color = Symbols::UnpackStrokeColor(strokeColor);
    solid->Color(color.XYZ());
    solid->Opacity(color.w);
    return solid;
}

} // namespace QEL::Graphics
