/*
 * Searches the text of an effect file line by line for two keywords, stores the headers and images
 * named after them, and adds a child record for each one found. ParseShaderFile chooses the text
 * to scan, deciphers it if need be and sets the path and counter that the later steps share;
 * ParseLine then hands the rest of a matching line to the search for a header or an image.
 * UnpackReferences goes the other way and turns the child records back into files.
 */
#include <qel/serialization/fragments/EffectFileScanner.h>

#include <qel/platform/data/ZipPackage.h>
#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/serialization/fragments/FileSerializers.h>
#include <qel/serialization/fragments/LibraryFolder.h>
#include <qel/serialization/fx_crypt/FxDecrypt.h>

#include <optional>

namespace QEL::Serialization {

namespace {

constexpr std::wstring_view kIncludeKeyword = L"#include";
constexpr std::wstring_view kImageKeyword = L"ResourceName";

constexpr std::string_view kType = "Type";
constexpr std::string_view kResource = "Resource";
constexpr std::string_view kName = "Name";
constexpr std::wstring_view kHeaderType = L"Header";
constexpr std::wstring_view kImageType = L"Image";

/// Where the first of the marks that occurs at all stands.
std::size_t FindPreferred(std::wstring_view text, std::wstring_view marks) {
    // The order of the marks decides, not their position in the text: for the marks "< the text
    // <a> "b" gives 4, the first quote, although < stands at 0.
    for (const wchar_t mark : marks)
        if (const std::size_t at = text.find(mark); at != text.npos) return at;
    return text.npos;
}

/// Without an opening mark it starts at the front, without a closing one it runs to the end.
std::wstring_view Enclosed(std::wstring_view text, std::wstring_view opening, std::wstring_view closing) {
    // The opening mark is cut off first; otherwise a quote that opens the name would also be found
    // as the one that closes it.
    if (const std::size_t at = FindPreferred(text, opening); at != text.npos) text.remove_prefix(at + 1);
    return text.substr(0, FindPreferred(text, closing));
}

KString Replaced(KString text, std::wstring_view from, std::wstring_view to) {
    // The search resumes behind the inserted text, so a replacement that contains from is not
    // replaced again. An empty from must not be passed, as it matches everywhere.
    for (std::size_t at = text.find(from); at != text.npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

KString FindEffectText(std::wstring_view name) {
    return Sys::FileHandler().Find(name, EFileKind::EffectSourceOrHeader);
}

/// The text of an effect file's bytes, deciphered if need be; none for an encrypted file whose header is damaged or
/// names no known cipher.
std::optional<std::string> PlainTextOf(std::string_view contents) {
    if (!FxDecrypt::IsEncryptedText(contents)) return std::string(contents);

    std::string text;
    if (!FxDecrypt::DecryptFXtext(contents, text)) return std::nullopt;
    // The text ends at the first zero character, or runs to its full length if there is none.
    return text.substr(0, text.find('\0'));
}

} // namespace

void EffectFileScanner::ParseShaderFile(std::wstring_view path) {
    ParseShaderFile(path, FileHandler::Read(path).value_or(""));
}

void EffectFileScanner::ParseShaderFile(std::wstring_view path, std::string_view contents) {
    // A path such as glow.fxo leads to the source glow.fx. If no source is found, the file's own
    // bytes are scanned and its includes are not skipped.
    const bool isCompiled = path.ends_with(L'o') && !FxDecrypt::IsEncryptedText(contents);
    const KString source = isCompiled ? FindEffectText(path.substr(0, path.size() - 1)) : KString();
    mSkipsIncludes = !source.empty();
    // Headers are looked up relative to this path and warnings name it, so it must be the file
    // whose text is scanned.
    mPath = source.empty() ? path : source;
    mReferenceCount = 0;

    const std::optional<std::string> plain =
        source.empty() ? PlainTextOf(contents) : PlainTextOf(FileHandler::Read(source).value_or(""));
    // Its headers and images would be left out unseen.
    if (!plain) {
        mFile.Fail("the encrypted effect file " + ToUTF8(mPath) +
                   " cannot be deciphered: its header is damaged, names no known cipher or is followed by no text");
        return;
    }
    const KString text = FromUTF8(*plain);
    for (const std::wstring_view line : Tokens(text, L"\n"))
        ParseLine(line);
}

// A line yields at most one reference, from the first occurrence of its keyword, and an include
// goes before an image. While includes are skipped, such a line is still searched for an image.
void EffectFileScanner::ParseLine(std::wstring_view line) {
    if (const std::size_t include = line.find(kIncludeKeyword); include != line.npos && !mSkipsIncludes)
        SearchHeadFile(line.substr(include + kIncludeKeyword.size()));
    else if (const std::size_t image = line.find(kImageKeyword); image != line.npos)
        SearchImageFile(line.substr(image + kImageKeyword.size()));
}

void EffectFileScanner::SearchHeadFile(std::wstring_view rest) {
    const KString name(Enclosed(rest, L"\"<", L"\">"));
    const KString path = FindEffectText(KString(SplitPath(mPath).folder) + name);
    if (path.empty()) {
        // Not found beside the effect, the header is looked up by its bare name, only to keep
        // quiet about a built-in one. Neither case adds a reference.
        if (!FileHandler::IsBuiltIn(FindEffectText(name))) WarnOfMissing(L"header", name);
        return;
    }

    // The id tells the name by which the effect includes the header, unless another header has it.
    const std::string byName = ToUTF8(Replaced(name, L".", g_pSeparator));
    const auto [id, isNew] = mIds.Of(path, byName);
    // The reference is added even when the header is stored already, so each file lists its own
    // headers while the bytes are packed once.
    AddReference(mFolder, kHeaderType, FromUTF8(id), id == byName ? std::wstring_view() : std::wstring_view(name));
    if (isNew) PackFile(&mEffects, id, path, mFile);
    // Fetched for known headers too, because this effect may unpack the same bytes under another
    // name or folder. The path given to Take must match the one that UnpackReferences builds.
    const auto stored = mFile.IsOk() ? mEffects.FindResource(id) : nullptr;
    if (const std::string* bytes = stored ? stored->Bytes() : nullptr)
        LibraryFolder::Shaders().Take(mUnpacked + name, *bytes, mFile);
}

void EffectFileScanner::SearchImageFile(std::wstring_view rest) {
    const std::wstring_view name = Enclosed(rest, L"\"", L"\"");
    const KString path = Sys::FileHandler().Find(name, EFileKind::Image);
    if (path.empty()) return WarnOfMissing(L"referenced image", name);

    AddReference("Image", kImageType, ImageFileSerializer::Pack(name, path, mFile));
}

void EffectFileScanner::AddReference(std::string_view prefix, std::wstring_view type, const KString& resource,
                                     std::wstring_view name) {
    // Headers and images share one counter: a header, an image and a header get the numbers 0, 1
    // and 2.
    Record reference = mFile.Child(IndexedName(prefix, mReferenceCount++));
    reference.Field(kType, KString(type));
    reference.Field(kResource, resource);
    if (!name.empty()) reference.Field(kName, KString(name));
}

void EffectFileScanner::WarnOfMissing(std::wstring_view what, std::wstring_view name) const {
    Sys::Warning(L"Cannot file the " + KString(what) + L" file " + KString(name) + L" in the effect file " + mPath);
}

void EffectFileScanner::UnpackReferences(Record& file, const IAsset& effects, const KString& folder) {
    for (const auto& child : file.Container()->Children()) {
        Record reference = file.Child(child.get());
        const KString type = reference.Exchange(kType, KString());
        const KString stored = reference.Exchange(kResource, KString());

        if (type == kImageType) {
            ImageFileSerializer::Unpack(stored, file);
        } else if (type == kHeaderType) {
            // The default undoes the replacement made when the header was stored, so a record
            // without a name gets it back from the id.
            const KString name = reference.Exchange(kName, KString(), Replaced(stored, g_pSeparator, L"."));
            if (const auto header = effects.FindResource(ToUTF8(stored)))
                LibraryFolder::Shaders().Unpack(*header, folder + name, file);
        }
    }
}

} // namespace QEL::Serialization
