#pragma once

#include <qel/serialization/Record.h>
#include <qel/serialization/fragments/FileSerializers.h>

namespace QEL::Serialization {

/// Stores the headers and images that one effect file names, and lists them in that file's record. It reads lines, not
/// code: a keyword in a comment counts, and the includes of a header are not followed. What cannot be found is warned
/// of, unless it is one of the library's own headers.
class EffectFileScanner {
public:
    /// `folder` is the kind of device that the file is for, and may be empty; `unpacked` the folder below the library's
    /// shaders that a load unpacks the file and its headers into. `effects` receives the headers, under the ids that
    /// `ids` gives all the files of that asset: headers of one name from two folders are stored apart. A header that
    /// would be unpacked where another file of the package, with other bytes, is fails the record.
    EffectFileScanner(std::wstring_view folder, std::wstring_view unpacked, Record& file, IAsset& effects,
                      StoredFileIds& ids)
        : mFolder(ToUTF8(folder)), mUnpacked(unpacked), mFile(file), mEffects(effects), mIds(ids) {}

    /// Of a compiled effect whose source lies beside it, only the images are stored, as the source names them. An
    /// encrypted file is deciphered in memory, which may throw; see `FxDecrypt::DecryptFXfile`. One whose header is
    /// damaged or names no known cipher fails the record.
    void ParseShaderFile(std::wstring_view path);
    /// The same for a file whose bytes the caller has read already, so that it is read once.
    void ParseShaderFile(std::wstring_view path, std::string_view contents);

    /// Unpacks what the record of a file lists. Headers go into `folder`, below the library's shaders.
    static void UnpackReferences(Record& file, const IAsset& effects, const KString& folder);

private:
    void ParseLine(std::wstring_view line);
    /// Both take what follows their keyword.
    void SearchHeadFile(std::wstring_view rest);
    void SearchImageFile(std::wstring_view rest);

    /// `name` is written only where the resource's id does not tell it.
    void AddReference(std::string_view prefix, std::wstring_view type, const KString& resource,
                      std::wstring_view name = {});
    void WarnOfMissing(std::wstring_view what, std::wstring_view name) const;

    std::string mFolder;
    KString mUnpacked;
    Record& mFile;
    IAsset& mEffects;
    StoredFileIds& mIds;

    /// Of the file that is read.
    KString mPath;
    bool mSkipsIncludes = false;
    int mReferenceCount = 0;
};

} // namespace QEL::Serialization
