/*
 * Keeps a fragment's names, keywords and its sets of inputs and outputs, and resolves a name or
 * index to the parameter that is really in effect. Lookups of inputs go through EffectiveInput,
 * which may swap an unset input for one of a parent graph before it asks for the effective
 * parameter. Parameters point back to their fragment through Owner, and copying and destruction
 * both depend on that link to tell a fragment's own parameters from those it merely shows.
 */
#include <qel/platform/devices/fragments/AFragment.h>

#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/objects/support/Containers.h>

namespace QEL::Devices {
namespace {

// The plain name wins over the internal one; FindInputFromName and FindOutputFromName try them the
// other way round.
AParameter* FindByEitherName(const AParameterSet& set, const UString* name) {
    AParameter* named = set[name];
    return named ? named : set[set.IndexOfInternalName(name)];
}

} // namespace

AFragment::AFragment(EFragmentType type, CreationType creation) : mType(type), mCreation(creation) {}

AFragment::AFragment(const AFragment& source)
    : Identified(source),
      IPlugInObject(source),
      mName(source.mName),
      mInternalName(source.mInternalName),
      mDescription(source.mDescription),
      mShaderFolder(source.mShaderFolder),
      mTextureFolder(source.mTextureFolder),
      mKeywords(source.mKeywords),
      mType(source.mType),
      mCreation(source.mCreation),
      mFeatureLevel(source.mFeatureLevel) {
    // The source's parent and membership are not taken over, only its description and parameters.
    CopyParameters(source);
}

AFragment::~AFragment() {
    // Parameters are reference counted and can outlive the fragment, so their way back to it is
    // cut. Those owned by another fragment keep their owner.
    for (const AParameterSet* set : {mInputs.Get(), mOutputs.Get()}) {
        for (const auto& parameter : *set) {
            auto* owned = InterfaceCast<AFragmentParameter>(parameter.Get());
            if (owned && owned->Owner() == this) owned->Owner(nullptr);
        }
    }
}

/// False for the parameters of its members that a graph shows.
bool AFragment::Owns(const AParameter& parameter) const {
    const auto* owned = InterfaceCast<AFragmentParameter>(&parameter);
    return !owned || !owned->Owner() || owned->Owner() == this;
}

/// Those of a graph's members are entered as they are, for the graph to replace once it has members.
void AFragment::CopyParameters(const AFragment& source) {
    const auto copyOf = [&](const AutoPtr<AParameter>& parameter) {
        if (!source.Owns(*parameter)) return parameter;

        auto copy = parameter->Clone();
        if (auto* owned = InterfaceCast<AFragmentParameter>(copy.Get())) owned->Owner(this);
        // A cloned alias still refers to the source's input. It is moved to the input at the same
        // position here: an alias of the source's input 2 becomes one of the copy's input 2. This
        // needs the inputs to be copied before the outputs, in the same order.
        if (auto* alias = InterfaceCast<AliasParameter>(copy.Get()))
            if (InParameter* input = Input(source.Inputs().IndexOf(alias->Original()))) alias->Original(*input);
        return copy;
    };

    for (const auto& input : source.Inputs())
        mInputs->Add(copyOf(input));
    for (const auto& output : source.Outputs())
        mOutputs->Add(copyOf(output));
}

void AFragment::Name(const UString* name) {
    mName = name;
    // Only the first name becomes the internal one. After Name("A") and Name("B") the fragment is
    // called B but is still A internally.
    if (!mInternalName) mInternalName = name;
}

void AFragment::FragmentType(EFragmentType type) {
    // A type that the fragment does not accept is ignored without notice.
    if (AcceptsType(type)) mType = type;
}

void AFragment::AddKeyword(const UString* keyword) {
    if (keyword && !ContainsKeyword(keyword)) mKeywords.push_back(keyword);
}

bool AFragment::ContainsKeyword(const UString* keyword) const {
    return Contains(mKeywords, keyword);
}

void AFragment::Parent(FragmentGraph* graph) {
    // A member keeps its graph as parent, and a graph cannot become its own. Null withdraws a lent
    // parent.
    if (!mIsMember && graph != this) mParent = graph;
}

InParameter* AFragment::AddInput(const UString* name, AParameter::EType type, unsigned size) {
    return static_cast<InParameter*>(mInputs->Add(Make<InParameter>(this, name, type, size)));
}

OutParameter* AFragment::AddOutput(const UString* name, AParameter::EType type, unsigned size) {
    return static_cast<OutParameter*>(mOutputs->Add(Make<OutParameter>(this, name, type, size)));
}

AliasParameter* AFragment::AddAlias(InParameter& input) {
    return static_cast<AliasParameter*>(mOutputs->Add(Make<AliasParameter>(input)));
}

InParameter* AFragment::Input(const UString* name) const {
    return InterfaceCast<InParameter>(FindByEitherName(Inputs(), name));
}

OutParameter* AFragment::Output(const UString* name) const {
    return InterfaceCast<OutParameter>(FindByEitherName(Outputs(), name));
}

/// The input of a lent parent that stands in for one without a value.
InParameter* AFragment::FindSharedInput(const InParameter& input) const {
    // Climbs to the outermost graph, the first that is not itself a member. For a fragment inside
    // graph G, to which P was lent, the search ends at G and looks among P's inputs. Each member
    // on the way must have a parent.
    const AFragment* guest = this;
    while (guest->mIsMember)
        guest = guest->mParent;
    // An input that has a value or a source, or is marked unique, speaks for itself.
    if (!guest->mParent || input.HasValue() || input.Source() || input.IsUnique()) return nullptr;

    auto* shared = InterfaceCast<InParameter>(guest->mParent->Inputs()[input.Name()]);
    // An input of the same name but another type is no substitute.
    return shared && shared->Type() == input.Type() ? shared : nullptr;
}

AParameter* AFragment::EffectiveInput(InParameter* input) const {
    if (!input) return nullptr;

    InParameter* shared = FindSharedInput(*input);
    // The shared input is not looked up in turn, so lending is followed for one step only.
    return (shared ? shared : input)->Effective();
}

AParameter* AFragment::EffectiveOutput(int index) const {
    AParameter* output = Outputs()[index];
    return output ? output->Effective() : nullptr;
}

AParameter* AFragment::FindInputFromName(const UString* name) const {
    // If one input is internally "a" and another is merely named "a", this finds the first, while
    // Input("a") finds the second.
    const int index = Inputs().IndexOfInternalName(name);
    return index >= 0 ? EffectiveInput(index) : EffectiveInput(name);
}

AParameter* AFragment::FindOutputFromName(const UString* name) const {
    const int index = Outputs().IndexOfInternalName(name);
    return EffectiveOutput(index >= 0 ? index : Outputs().IndexOfName(name));
}

} // namespace QEL::Devices
