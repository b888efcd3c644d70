#pragma once

#include <qel/platform/devices/fragments/AResourceFile.h>
#include <qel/platform/devices/parameters/AFragmentParameter.h>
#include <qel/platform/devices/parameters/AParameterSet.h>
#include <qel/platform/objects/system/IPlugInObject.h>

namespace QEL::Devices {

struct XMLElement;

/// The numbers are stored in files.
enum class EFragmentType : int { Invalid = 0, Shade = 3, Graph = 6, Script = 16, Procedural = 17 };

/// "shade", "graph", "script" or "procedural"; any other text is `Invalid`.
EFragmentType StringToFragType(std::string_view text);

/// A named step with typed inputs and outputs, which a `FragmentGraph` joins to others: a piece of a frame, of a line
/// style or of a shader. Fragments are cloned from prototypes in the class factory; a clone has parameters of its own,
/// with the same values and without connections.
///
/// Make a fragment with `Make`: connections and graphs hold references to it.
class AFragment : public Identified<AFragment, ARefCounted, "QEL.Devices.AFragment">, public IPlugInObject {
public:
    enum class CreationType { Code = 0, Package = 1 };

    ~AFragment() override;
    AFragment& operator=(const AFragment&) = delete;

    /// What hosts and graphs call this fragment. The first name given also becomes the internal name, which a
    /// renamed clone keeps and by which its prototype is found again.
    const UString* Name() const override { return mName; }
    void Name(const UString* name);
    const UString* InternalName() const { return mInternalName; }
    void InternalName(const UString* name) { mInternalName = name; }

    EFragmentType FragmentType() const { return mType; }
    /// A type that does not suit the class is ignored.
    void FragmentType(EFragmentType type);

    CreationType Creation() const { return mCreation; }

    const UString* Description() const { return mDescription; }
    void Description(const UString* text) { mDescription = text; }
    void Description(const wchar_t* text) { mDescription = Intern(text); }

    int FeatureLevel() const { return mFeatureLevel; }
    void FeatureLevel(int level) { mFeatureLevel = level; }

    const std::vector<const UString*>& Keywords() const { return mKeywords; }
    void AddKeyword(const UString* keyword);
    bool ContainsKeyword(const UString* keyword) const;

    /// Where the files of a fragment from a package were unpacked, each ending in a separator; else null.
    const UString* ShaderFolder() const { return mShaderFolder; }
    void ShaderFolder(const UString* folder) { mShaderFolder = folder; }
    const UString* TextureFolder() const { return mTextureFolder; }
    void TextureFolder(const UString* folder) { mTextureFolder = folder; }

    /// The graph of which this is a member, or null. A fragment that is no member may be lent a parent for one run:
    /// its inputs that have no value then take those of the parent's inputs of the same name. Borrowed.
    FragmentGraph* Parent() const { return mParent; }
    void Parent(FragmentGraph* graph);

    // Parameters. Every lookup answers null when there is none, and lends its result.

    AParameterSet& Inputs() const { return *mInputs; }
    AParameterSet& Outputs() const { return *mOutputs; }
    int InputCount() const { return mInputs->Count(); }
    int OutputCount() const { return mOutputs->Count(); }

    InParameter* AddInput(const UString* name, AParameter::EType type, unsigned size = 0);
    OutParameter* AddOutput(const UString* name, AParameter::EType type, unsigned size = 0);
    AliasParameter* AddAlias(InParameter& input);

    InParameter* Input(int index) const { return InterfaceCast<InParameter>(Inputs()[index]); }
    OutParameter* Output(int index) const { return InterfaceCast<OutParameter>(Outputs()[index]); }
    /// By name, or failing that by internal name.
    virtual InParameter* Input(const UString* name) const;
    OutParameter* Output(const UString* name) const;

    /// The parameter that really holds the value, which is what a running fragment reads and writes.
    AParameter* EffectiveInput(InParameter* input) const;
    AParameter* EffectiveInput(int index) const { return EffectiveInput(Input(index)); }
    AParameter* EffectiveInput(const UString* name) const { return EffectiveInput(Input(name)); }
    AParameter* EffectiveOutput(int index) const;

    /// The same for the fragment's own code, which goes by internal names.
    AParameter* FindInputFromName(const UString* name) const;
    AParameter* FindOutputFromName(const UString* name) const;

    virtual bool Initialize() { return true; }
    virtual bool IsInitialized() const { return true; }

    virtual ListOfResourceFiles GetResourceFiles() const { return {}; }

    /// Appends the fragment's document. This version writes the part common to all fragments and leaves the root,
    /// "fragment", open for a subclass to fill and close. Objects held by parameters are not written.
    virtual void ToXML(StringBuilderA& out) const;

    /// Adds what the document says to a new fragment. A failure is reported as one warning, and leaves what was read
    /// before it.
    virtual bool FromXML(const StringBuilderA& document);

protected:
    explicit AFragment(EFragmentType type, CreationType creation = CreationType::Code);
    AFragment(const AFragment& source);

    virtual bool AcceptsType(EFragmentType type) const { return type == mType; }

    /// Called for each child of the root, in order; false ends the reading. An override takes its own elements and
    /// hands the others on to this one.
    virtual bool ReadXMLElement(const XMLElement& element);

    /// The full form warns of what it does not know. The brief form does not, nor does it know "evaluatedByOwner".
    enum class EXMLForm { Full, Brief };
    virtual EXMLForm XMLForm() const { return EXMLForm::Full; }

private:
    friend class FragmentGraph;

    InParameter* FindSharedInput(const InParameter& input) const;
    bool Owns(const AParameter& parameter) const;
    void CopyParameters(const AFragment& source);

    void WriteInputs(StringBuilderA& out) const;
    void WriteOutputs(StringBuilderA& out) const;
    bool ReadXMLRoot(const XMLElement& root);
    bool ReadInput(const XMLElement& element);
    bool ReadValues(const XMLElement& values);
    bool ReadOutput(const XMLElement& element);
    void WarnOfUnknown(std::string_view what, std::string_view name) const;

    const UString* mName = nullptr;
    const UString* mInternalName = nullptr;
    const UString* mDescription = nullptr;
    const UString* mShaderFolder = nullptr;
    const UString* mTextureFolder = nullptr;
    std::vector<const UString*> mKeywords;
    EFragmentType mType;
    CreationType mCreation;
    int mFeatureLevel = 0;

    AutoPtr<AParameterSet> mInputs = Make<AParameterSet>();
    AutoPtr<AParameterSet> mOutputs = Make<AParameterSet>();

    FragmentGraph* mParent = nullptr;
    /// `mParent` holds this fragment, and was not just lent.
    bool mIsMember = false;
};

} // namespace QEL::Devices
