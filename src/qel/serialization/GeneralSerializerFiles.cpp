/*
 * Moves whole blocks of bytes between resources, memory and binary files, and prints a container
 * tree to standard output. The transfers keep no state of their own: they answer Done, FileFailed
 * when the file access fails, or ResourceFailed when the resource is missing or lacks the bytes
 * asked for.
 */
#include <qel/serialization/GeneralSerializer.h>

#include <qel/platform/data/ZipPackage.h>
#include <qel/platform/devices/system/FileHandler.h>

#include <cstdio>

namespace QEL::Serialization {

namespace {

EFileResult FileDoneIf(bool succeeded) {
    return succeeded ? EFileResult::Done : EFileResult::FileFailed;
}

} // namespace

// Works in place and keeps the length. Different names can become equal: with '_' as the
// replacement, "a/b" and "a.b" both end as "a_b".
void GeneralSerializer::UniformName(KString& name, wchar_t replacement) {
    constexpr std::wstring_view kReplaced = L"./\\:?&[]";
    for (wchar_t& character : name)
        if (kReplaced.find(character) != kReplaced.npos) character = replacement;
}

EFileResult GeneralSerializer::CreateResourceFromMemory(IResource& resource, std::string_view bytes) {
    resource.Rewrite() = bytes;
    return EFileResult::Done;
}

EFileResult GeneralSerializer::CreateMemoryFromResource(IResource& resource, void* data, std::size_t size) {
    const std::string* bytes = resource.Bytes();
    // Checked before copying, so a failure leaves data untouched. A larger resource is fine: of 10
    // bytes, a size of 4 copies the first 4, while a size of 16 fails.
    if (!bytes || bytes->size() < size) return EFileResult::ResourceFailed;

    bytes->copy(static_cast<char*>(data), size);
    return EFileResult::Done;
}

EFileResult GeneralSerializer::CreateBinaryFileFromResource(std::wstring_view path, IResource* resource) {
    // A null resource gives an empty file, but one without bytes fails below before anything is
    // written.
    if (!resource) return FileDoneIf(FileHandler::Write(path, {}));

    const std::string* bytes = resource->Bytes();
    return bytes ? FileDoneIf(FileHandler::Write(path, *bytes)) : EFileResult::ResourceFailed;
}

EFileResult GeneralSerializer::CreateResourceFromBinaryFile(IResource& resource, std::wstring_view path) {
    std::optional<std::string> bytes = FileHandler::Read(path);
    // Replaced only after a successful read, so a failure keeps the old content, unlike in the
    // overload that creates its resource.
    if (bytes) resource.Rewrite() = std::move(*bytes);
    return FileDoneIf(bytes.has_value());
}

EFileResult GeneralSerializer::CreateResourceFromBinaryFile(IAsset* asset, std::string_view id,
                                                            std::string_view partName, std::wstring_view path) {
    if (!asset) return EFileResult::ResourceFailed;

    // The resource is made whether or not the file can be read, and stays empty when it cannot.
    const std::shared_ptr<IResource> resource = asset->CreateResource(id, partName);
    std::optional<std::string> bytes = FileHandler::Read(path);
    resource->Rewrite() = bytes ? std::move(*bytes) : std::string();
    return FileDoneIf(bytes.has_value());
}

EFileResult GeneralSerializer::CreateBinaryResourceFromFile(std::wstring_view from, std::wstring_view to) {
    return FileDoneIf(FileHandler::Copy(from, to));
}

void DumpTab(unsigned count) {
    std::fputs(std::string(count, '\t').c_str(), stdout);
}

void GeneralSerializer::DumpContainerInfo(const IContainer* container, unsigned depth) {
    // Indexed by the numeric value of the container kind, so the order must follow that
    // enumeration.
    constexpr const char* kKinds[] = {"eNODE", "eGROUP", "eLINK"};
    if (!container) return;

    DumpTab(depth);
    std::puts("Container Info ------");
    DumpTab(depth);
    std::printf("Path: %s\n", container->Path().c_str());
    DumpTab(depth);
    std::printf("Address: 0x%p    ", static_cast<const void*>(container));
    DumpTab(depth);
    std::printf("Tag: %s    ", container->Name().c_str());
    DumpTab(depth);
    const auto kind = std::size_t(ToUnderlying(container->Kind()));
    // A kind past the end of the table prints as an empty type.
    std::printf("Type: %s\n", kind < std::size(kKinds) ? kKinds[kind] : "");
    if (container->IsLeaf()) return;

    DumpTab(depth + 1);
    std::puts("Sub containers:");
    // A null child prints nothing, as the call returns at its first check.
    for (const auto& child : container->Children())
        DumpContainerInfo(child.get(), depth + 1);
}

} // namespace QEL::Serialization
