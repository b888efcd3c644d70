#include <qel/serialization/fragments/FragmentSerializer.h>

#include <qel/platform/data/ZipPackage.h>
#include <qel/platform/devices/fragments/FragmentPrototypes.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/scripting/ScriptFragment.h>
#include <qel/serialization/WritingApart.h>
#include <qel/serialization/drivers/IDataDriver.h>
#include <qel/serialization/fragments/EffectFileScanner.h>
#include <qel/serialization/fragments/FileSerializers.h>
#include <qel/serialization/fragments/LibraryFolder.h>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace QEL::Serialization {

namespace {

constexpr std::string_view kFragmentsAsset = "Fragments";
constexpr std::string_view kEffectAsset = "Effect";
constexpr std::string_view kImageAsset = "Image";

constexpr std::string_view kName = "Name";
constexpr std::string_view kFeatureLevel = "Feature Level";
constexpr std::string_view kFragmentType = "Fragment Type";
constexpr std::string_view kKeywords = "Keywords";
constexpr std::string_view kXML = "XML";
constexpr std::string_view kXMLSize = "XMLSize";
constexpr std::string_view kResources = "Resources";
constexpr std::string_view kEffects = "Effects";
constexpr std::string_view kImages = "Images";
constexpr std::string_view kList = "List";
constexpr std::string_view kFolder = "Folder";
constexpr std::string_view kSubFolder = "SubFolder";
constexpr std::string_view kPath = "Path";

/// A container gets its class id last, so that one whose saving failed or threw is never taken for a fragment.
bool IsComplete(const IContainer& container) {
    const IProperty* id = container.FindProperty(GeneralSerializer::kInterfaceID);
    return id && !id->Bytes().empty();
}

bool HasChild(const Record& record, std::string_view name) {
    return record.Container() && record.Container()->FindChild(name);
}

void ForEachChild(Record& record, FunctionRef<void(Record&)> visit) {
    if (!record.Container()) return;

    for (const auto& container : record.Container()->Children()) {
        Record child = record.Child(container.get());
        visit(child);
    }
}

void WriteSummary(const AFragment& fragment, Record& record) {
    record.Field(kName, fragment.Name());
    record.Field(kFeatureLevel, fragment.FeatureLevel());
    record.Field(kFragmentType, fragment.FragmentType());
    if (fragment.Keywords().empty()) return;

    Record keywords = record.Child(kKeywords);
    for (const UString* keyword : fragment.Keywords())
        keywords.Child(ToUTF8(keyword));
}

/// The first character of the UTF-8 text that XML cannot hold, not even as a reference: a NUL, a control character
/// other than tab, line feed and carriage return, U+FFFE or U+FFFF. None when XML can hold them all.
std::optional<unsigned> FirstCharacterThatXMLCannotHold(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') return byte;
        if (byte == 0xEF && utf8.substr(i + 1, 1) == "\xBF" && i + 2 < utf8.size() &&
            (utf8[i + 2] == '\xBE' || utf8[i + 2] == '\xBF'))
            return utf8[i + 2] == '\xBE' ? 0xFFFE : 0xFFFF;
    }
    return std::nullopt;
}

/// As "U+001F".
std::string CodePoint(unsigned character) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", character);
    return text;
}

void WriteXML(const AFragment& fragment, IAsset& asset, Record& record) {
    StringBuilderA xml;
    fragment.ToXML(xml);
    // Such a fragment would be saved, but no reader of XML but a lenient one would take the file.
    if (const auto character = FirstCharacterThatXMLCannotHold(xml)) {
        std::string name = ToUTF8(fragment.Name());
        std::ranges::replace_if(name, [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
        record.Fail("the fragment " + name + " holds " + CodePoint(*character) + ", which its XML cannot");
        return;
    }
    record.Field(kXML, fragment.Name());
    record.Field(kXMLSize, static_cast<std::int32_t>(xml.size()));

    const std::string name = ToUTF8(fragment.Name());
    GeneralSerializer::CreateResourceFromMemory(*asset.CreateResource(name, name + ".xml"), xml);
}

void PackImages(const AResourceFile& image, Record& entry) {
    for (const UString* path : image.files)
        entry.Field(GeneralSerializer::kResourceID, ImageFileSerializer::Pack(TextOf(image.name), TextOf(path), entry));
}

/// Below the library's shaders, where the effect files of a record and the headers that they include are unpacked.
KString UnpackedFolder(std::wstring_view folder, std::wstring_view subFolder) {
    return KString(folder) + L'/' + KString(subFolder);
}

/// Of the effect file at `path`, in the folder of `UnpackedFolder`.
KString UnpackedName(std::wstring_view path) {
    return KString(path.substr(SplitPath(path).folder.size()));
}

void PackEffects(const AResourceFile& effect, IAsset& effects, StoredFileIds& ids, Record& entry) {
    if (effect.files.empty()) return;

    // Where a loaded fragment looks for the files: below the device's folder, in the folder that the name gives.
    const KString subFolder(SplitPath(TextOf(effect.name)).folder);
    Record list = entry.Child(kList);
    for (std::size_t i = 0; i < effect.files.size() && list.IsOk(); ++i) {
        const KString path(TextOf(effect.files[i]));
        const KString folder(TextOf(i < effect.folders.size() ? effect.folders[i] : nullptr));
        const std::string id = ids.Of(path).id;
        if (HasChild(list, id)) continue;

        Record file = list.Child(id);
        file.Field(kFolder, folder);
        if (!subFolder.empty()) file.Field(kSubFolder, subFolder);
        file.Field(kPath, path);
        PackFile(&effects, id, path, file);
        // The scan reads the bytes just stored, not the file again.
        const auto stored = effects.FindResource(id);
        const std::string* contents = stored && file.IsOk() ? stored->Bytes() : nullptr;
        const KString unpacked = UnpackedFolder(folder, subFolder);
        if (contents && LibraryFolder::Shaders().Take(unpacked + UnpackedName(path), *contents, file))
            EffectFileScanner(folder, unpacked, file, effects, ids).ParseShaderFile(path, *contents);
    }
}

void PackFiles(const AFragment& fragment, IAsset& asset, Record& record) {
    asset.RequireAsset(kImageAsset);
    IAsset& effectAsset = asset.RequireAsset(kEffectAsset);
    Record resources = record.Child(kResources);
    Record effects = resources.Child(kEffects);
    Record images = resources.Child(kImages);

    // Each kind of resource names its entries apart; the effect files of all share the fragment's asset.
    StoredFileIds effectNames, imageNames, effectFiles;
    for (const AResourceFile& resource : fragment.GetResourceFiles()) {
        const bool isEffect = resource.type == ResourceType::Effect || resource.type == ResourceType::EffectHeader;

        if (isEffect) {
            if (const auto [name, isNew] = effectNames.Of(TextOf(resource.name)); isNew) {
                Record entry = effects.Child(name);
                PackEffects(resource, effectAsset, effectFiles, entry);
            }
        } else if (resource.type == ResourceType::Image) {
            if (const auto [name, isNew] = imageNames.Of(TextOf(resource.name)); isNew) {
                Record entry = images.Child(name);
                PackImages(resource, entry);
            }
        }
    }
}

bool ReadXML(AFragment& fragment, const IAsset& asset, Record& record) {
    const auto resource = asset.FindResource(ToUTF8(record.Exchange(kXML, KString())));
    const std::string* bytes = resource ? resource->Bytes() : nullptr;
    const std::int32_t size = record.Exchange<std::int32_t>(kXMLSize, 0);
    return bytes && size >= 0 && size <= std::ssize(*bytes) && fragment.FromXML(bytes->substr(0, size));
}

void UnpackEffect(Record& file, const IAsset& effects) {
    const auto resource = effects.FindResource(file.Container()->Name());
    if (!resource) return;

    const KString folder = file.Exchange(kFolder, KString());
    const KString unpacked = UnpackedFolder(folder, file.Exchange(kSubFolder, KString()));
    const KString path = file.Exchange(kPath, KString());
    LibraryFolder::Shaders().Unpack(*resource, unpacked + UnpackedName(path), file);
    EffectFileScanner::UnpackReferences(file, effects, unpacked);
}

bool UnpackFiles(const IAsset& asset, Record& record) {
    const IAsset* effectAsset = asset.FindAsset(kEffectAsset);
    Record resources = record.Child(kResources);
    Record effects = resources.Child(kEffects);
    Record images = resources.Child(kImages);
    if (!effectAsset || !asset.FindAsset(kImageAsset) || !effects.Container() || !images.Container()) return false;

    ForEachChild(effects, [&](Record& entry) {
        Record list = entry.Child(kList);
        ForEachChild(list, [&](Record& file) { UnpackEffect(file, *effectAsset); });
    });
    ForEachChild(images, [](Record& entry) {
        ImageFileSerializer::Unpack(entry.Exchange(GeneralSerializer::kResourceID, KString()), entry);
    });
    return record.IsOk();
}

/// A package may replace a fragment, but no other prototype.
bool MayRegisterAs(const UString* name) {
    const AutoPtr<IClone> holder = ObjModel::Factory().Find(name);
    return !holder || InterfaceCast<AFragment>(holder);
}

void Register(AFragment& fragment) {
    if (const KString shaders = LibraryFolder::Shaders().Path(); !shaders.empty()) {
        fragment.ShaderFolder(Intern(shaders));
        fragment.TextureFolder(Intern(LibraryFolder::Textures().Path()));
    }
    ObjModel::Factory().RemoveObject(fragment.Name());
    RegisterUntilShutdown(fragment.Name(), &fragment);
}

void Read(AFragment& fragment, const IAsset& fragments, Record& record) {
    fragment.Name(Intern(record.Exchange(kName, KString())));
    const std::string name = ToUTF8(fragment.Name());

    const IAsset* asset = fragments.FindAsset(name);
    if (asset && ReadXML(fragment, *asset, record) && MayRegisterAs(fragment.Name()) && UnpackFiles(*asset, record))
        Register(fragment);
    else
        record.Fail("the fragment " + name + " is damaged, or named after something that is no fragment");
}

void Write(const AFragment& fragment, IAsset& fragments, Record& record) {
    IAsset& asset = fragments.RequireAsset(ToUTF8(fragment.Name()));
    WriteSummary(fragment, record);
    WriteXML(fragment, asset, record);
    PackFiles(fragment, asset, record);
}

ESerializerState Refuse(SerializationContext& context, std::string_view reason) {
    context.mDriver->Explain(reason);
    return ESerializerState::Failed;
}

} // namespace

void FragmentSerializer::Fields(AFragment& fragment, Record& record) {
    IAsset* fragments = record.Driver().CreateSceneGraphAssetIfReqd(kFragmentsAsset);
    if (!fragments)
        record.Fail("there is no package");
    else if (record.IsReading())
        Read(fragment, *fragments, record);
    else
        Write(fragment, *fragments, record);
}

ESerializerState FragmentSerializer::Serialize(IBaseInterface* object, IContainer* parent,
                                               SerializationContext& context) {
    if (WritingApart::GiveUpHere()) return ESerializerState::Failed;
    const AFragment* fragment = InterfaceCast<AFragment>(object);
    const std::string name = ToUTF8(fragment ? fragment->Name() : nullptr);
    if (context.mWriteStream) return Refuse(context, "an archive cannot hold fragments");
    if (name.empty()) return Refuse(context, "a fragment has no name");

    if (IContainer* earlier = parent ? parent->FindChild(name) : nullptr) {
        context.mCurrentContainer = earlier;
        return IsComplete(*earlier) ? ESerializerState::AlreadyDone
                                    : Refuse(context, "the fragment " + name + " holds another of its name");
    }

    context.mCurrentContainer = parent ? parent->AddChild(EContainerKind::Node, name, context.mSchemaPath) : nullptr;
    const SerializationContextStack restore(context);
    Record record(context, context.mCurrentContainer);
    record.Field(GeneralSerializer::kInterfaceID, KString());
    Transfer(*object, record);
    record.Field(GeneralSerializer::kInterfaceID, object->ClassName());
    return record.State();
}

ESerializerState FragmentSerializer::DeSerialize(IContainer* container, SerializationContext& context) {
    context.mCurrentObject = nullptr;
    // Each load makes a clone, and may register a prototype and unpack files: all for the driver's thread.
    if (WritingApart::GiveUpHere()) return ESerializerState::Failed;
    if (context.mReadStream || !container) return Refuse(context, "an archive cannot hold fragments");

    const UString* name = Intern(Record(context, container).Exchange(kName, KString()));
    if (!ObjModel::Factory().Contains(name)) {
        if (Serializer::DeSerialize(container, context) == ESerializerState::Failed) return ESerializerState::Failed;

        // Its XML has the last word on its name.
        const AFragment* loaded = InterfaceCast<AFragment>(context.mCurrentObject);
        name = loaded ? loaded->Name() : nullptr;
    }

    const auto clone = ObjModel::Factory().Create<AFragment>(name);
    context.mCurrentObject = clone.Get();
    if (!clone) return Refuse(context, "the class factory's " + ToUTF8(name) + " is no fragment");

    context.mDriver->NoteLoaded(nullptr, clone.Get());
    return ESerializerState::Done;
}

AutoPtr<AFragment> FragmentSerializer::NewFragment() const {
    return Make<ScriptFragment>(AFragment::CreationType::Package);
}

FragmentSerializer* FragmentSerializer::For(const IContainer& container, SerializationContext& context) {
    KString id;
    if (GeneralSerializer::ReadInterfaceID(&container, id, context) != ESerializerState::Done) return nullptr;
    return InterfaceCast<FragmentSerializer>(context.mDriver->GetSerializerCache().GetSerializer(Intern(id)));
}

IContainer* FragmentSerializer::ContainerAt(std::string_view path, const SerializationContext& context) {
    if (!context.mRootContainer || path.size() < IContainer::kPathPrefix.size()) return nullptr;
    return context.mRootContainer->FindChild(path.substr(IContainer::kPathPrefix.size()));
}

FragmentInfo FragmentSerializer::InfoOf(IContainer& container, SerializationContext& context) {
    Record record(context, &container);
    FragmentInfo info;
    info.mName = Intern(record.Exchange(kName, KString()));
    record.Value(kFragmentType, info.mFragmentType);
    record.Value(kFeatureLevel, info.mFeatureLevel);

    Record keywords = record.Child(kKeywords);
    ForEachChild(keywords, [&](Record& keyword) { info.mKeywords.push_back(InternA(keyword.Container()->Name())); });
    return info;
}

} // namespace QEL::Serialization
