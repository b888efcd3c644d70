#pragma once

#include <qel/serialization/drivers/IDataDriver.h>

namespace QEL::Data {
class ZipPackage;
}

namespace QEL::Serialization {

/// Keeps a scene in an archive: the values of all serializers follow one another in the one stream "world", without
/// names, so they must be read exactly as they were written. Saving replaces the scene's stream.
///
/// Without an archive, or when one that is read lacks the scene, the driver has failed from the start.
class TressilDataDriver : public Identified<TressilDataDriver, IDataDriver, "QEL.Serialization.TressilDataDriver"> {
public:
    /// The archive must outlive the driver.
    TressilDataDriver(ESerializerOperation operation, ZipPackage* archive, PersistentObjectManager* manager,
                      ADrawContext* drawContext, SerializerTraitCache* traits, std::wstring_view sceneName);

    /// The stream serves as "world". There is no storage, so buffers and files can be neither saved nor loaded.
    explicit TressilDataDriver(const BinaryWriteStream& stream);
    explicit TressilDataDriver(const BinaryReadStream& stream);

    bool ZQPDriver() const override { return false; }
    /// Hands the stream written so far to the scene's resource, without copying it; a later commit adds what was
    /// written after this one, and leaves the stream stored as it is if nothing was.
    bool Commit() override;
    bool RequireDataStore(std::string_view id, IDataStore*& store) override;
    /// On a thread that reads an object apart, the stream that it reads.
    BinaryReadStream* GetReadStream() override;
    BinaryWriteStream* GetWriteStream() override { return mWriter ? &*mWriter : nullptr; }
    /// An archive without the resource "format" is of form 1.
    int StoredFormat() const override { return mStoredFormat; }

    /// The file that messages name, for an archive that has not been saved yet.
    void FileName(std::wstring_view path) { mFileName = path; }

private:
    KString FileName() const override { return mFileName; }
    std::string_view OpenWorld(IAsset& root);
    void ReadFormat();

    KString mFileName;
    std::shared_ptr<IResource> mStoredWorld;
    /// The stream being written, in pieces, until `Commit` hands them to the scene's resource.
    std::vector<std::string> mNewWorld;
    std::optional<BinaryReadStream> mReader;
    std::optional<BinaryWriteStream> mWriter;
    bool mWasRequired = false;
    bool mWasCommitted = false;
    int mStoredFormat = kCurrentFormat;
};

} // namespace QEL::Serialization
