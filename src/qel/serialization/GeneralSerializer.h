#pragma once

#include <qel/platform/objects/math/ADevMatrix.h>
#include <qel/platform/objects/math/SBox3.h>
#include <qel/platform/objects/strings/KString.h>
#include <qel/serialization/SerializationContext.h>

namespace QEL::Serialization {

/// The most units that a text in an archive may have.
inline constexpr std::size_t kMaxArchiveText = 32768;

/// A text in an archive: its count, then its bytes or its UTF-16 units. One that is too long is refused whole.
bool write(BinaryWriteStream& stream, std::wstring_view text);
bool write(BinaryWriteStream& stream, std::string_view text);
bool read(BinaryReadStream& stream, KString& text);
bool read(BinaryReadStream& stream, std::string& text);

/// One file that a package carries.
class FileDesc : public Identified<FileDesc, IBaseInterface, "QEL.Serialization.FileDesc"> {
public:
    KString mID;
    KString mName;
    /// Where it lies on disk.
    KString mPath;
};

enum class EFileResult : int { Done = 0, FileFailed = 1, ResourceFailed = 4 };

/// The single steps of saving and loading, each for one direction and both roads. Serializers use `Record`, which
/// pairs them up. In an archive the table or container is null and names are ignored.
class GeneralSerializer {
public:
    static constexpr std::string_view kInterfaceID = "interface_id";
    static constexpr std::string_view kOldInterfaceID = "InterfaceID";
    static constexpr std::string_view kResourceID = "ResourceID";
    static constexpr std::string_view kObjectSaved = "ObjectSaved";
    static constexpr std::string_view kWorldMatrix = "WorldMatrix";

    GeneralSerializer() = delete;

    // Values. Writing replaces a property of that name. Reading fails, and changes nothing, when the property is
    // absent, has too few values or values of another width. A short read from an archive also fails the driver.

    static ESerializerState SetProperty(ITable* table, std::string_view name, const void* values, tValue type,
                                        std::size_t count, SerializationContext& context);
    static ESerializerState GetProperty(const ITable* table, std::string_view name, void* values, tValue type,
                                        std::size_t count, SerializationContext& context);

    static ESerializerState SetProperty(ITable* table, std::string_view name, std::wstring_view text,
                                        SerializationContext& context);
    static ESerializerState GetProperty(const ITable* table, std::string_view name, KString& text,
                                        SerializationContext& context);
    /// The same from a property of a package, found already; null is absent.
    static ESerializerState GetValues(const IProperty* property, void* values, tValue type, std::size_t count);
    static ESerializerState GetText(const IProperty* property, KString& text);

    /// As "WorldMatrix". A package does not hold the identity.
    static ESerializerState Serialize(const ADevMatrix& matrix, ITable* table, SerializationContext& context);
    static ESerializerState DeSerialize(ADevMatrix& matrix, const ITable* table, SerializationContext& context);

    /// As six doubles; the six floats of older packages are read too.
    static ESerializerState Serialize(const SBox3& box, std::string_view name, ITable* table,
                                      SerializationContext& context);
    static ESerializerState DeSerialize(SBox3& box, std::string_view name, const ITable* table,
                                        SerializationContext& context);

    static ESerializerState WriteInterfaceID(const IBaseInterface* object, ITable* table,
                                             SerializationContext& context);
    static ESerializerState ReadInterfaceID(const ITable* table, KString& id, SerializationContext& context);
    /// The same, interned by the driver; null when it fails.
    static const UString* ReadClassID(const ITable* table, SerializationContext& context);

    // Links. All leave the context as they found it.

    /// Writes "ObjectSaved", the object unless it is null or written already, and the link to it. The object lies in
    /// `parent` if its data store is the current one, else at the top of its own. Fails for a class without serializer.
    static ESerializerState SerializeLink(IContainer* parent, std::string_view name, IBaseInterface* object,
                                          SerializationContext& context);

    /// Makes or reuses the link container; null in an archive. Without `id` it names the object's class.
    static IContainer* CreateLinkNode(std::string_view name, IContainer* parent, const IContainer* target,
                                      const IBaseInterface* object, SerializationContext& context,
                                      const UString* id = nullptr);
    /// Fills a link container. The context's data store is the one in which a reader will look first.
    static void PointLink(IContainer& link, const IContainer& target, const IBaseInterface* object,
                          SerializationContext& context, const UString* id = nullptr);

    /// Finds or reads the linked object, which the driver keeps alive. No link is `Done`, with a null object.
    static ESerializerState DeserializeLinkContainer(IBaseInterface*& object, IContainer* parent, IContainer* link,
                                                     SerializationContext& context);
    /// The container that a link stands for, or null; any other container stands for itself. The target's serializer
    /// must be the one last handed out.
    static IContainer* ResolveLink(IContainer& link, IContainer* parent, SerializationContext& context);

    // Whole files, as resources of a package or an archive.

    /// Replaces the characters . / \ : ? & [ and ], so that a path can name a resource.
    static void UniformName(KString& name, wchar_t replacement);

    static EFileResult CreateResourceFromMemory(IResource& resource, std::string_view bytes);
    /// Fails when the resource is damaged or holds fewer bytes.
    static EFileResult CreateMemoryFromResource(IResource& resource, void* data, std::size_t size);

    /// Replaces the file, unless the resource is damaged; null makes it empty. The path is the caller's to check.
    static EFileResult CreateBinaryFileFromResource(std::wstring_view path, IResource* resource);

    /// When the file cannot be read, both leave everything as it was.
    static EFileResult CreateResourceFromBinaryFile(IResource& resource, std::wstring_view path);
    static EFileResult CreateResourceFromBinaryFile(IAsset* asset, std::string_view id, std::string_view partName,
                                                    std::wstring_view path);

    /// Copies one file on disk to another.
    static EFileResult CreateBinaryResourceFromFile(std::wstring_view from, std::wstring_view to);

    /// Prints a tree of containers to the standard output.
    static void DumpContainerInfo(const IContainer* container, unsigned depth = 0);
};

void DumpTab(unsigned count);

} // namespace QEL::Serialization
