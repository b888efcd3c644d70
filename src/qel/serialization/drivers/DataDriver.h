#pragma once

#include <qel/platform/data/ISchemaLocator.h>
#include <qel/serialization/drivers/DataPackage.h>
#include <qel/serialization/drivers/IDataDriver.h>

namespace QEL::Serialization {

/// Keeps a scene in a package, as one XML data store for each kind of object. A store is read when a serializer first
/// asks for it, also when saving, so that a save adds to what the package holds of that scene.
///
/// Without a package, or with one that could not be opened, the driver has failed from the start.
class DataDriver : public Identified<DataDriver, IDataDriver, "QEL.Serialization.DataDriver"> {
public:
    /// Over a text that must outlive it. Seeking from the start only rewinds.
    class StringDataReadStream : public MemoryReadStream {
    public:
        using MemoryReadStream::MemoryReadStream;

        std::size_t RSeek(std::size_t offset, EStreamPosition from) override {
            return MemoryReadStream::RSeek(from == EStreamPosition::Start ? 0 : offset, from);
        }
    };

    static AutoPtr<DataPackage> NewPackage(std::wstring_view path, EPackageOperation operation) {
        return Make<DataPackage>(path, operation);
    }

    DataDriver(ESerializerOperation operation, DataPackage* package, PersistentObjectManager* manager,
               ADrawContext* drawContext, SerializerTraitCache* traits, std::wstring_view sceneName);
    DataDriver(ESerializerOperation operation, DataPackage* package, SerializerTraitCache* traits,
               std::wstring_view sceneName)
        : DataDriver(operation, package, nullptr, nullptr, traits, sceneName) {}
    DataDriver(ESerializerOperation operation, DataPackage* package, std::wstring_view sceneName)
        : DataDriver(operation, package, nullptr, sceneName) {}

    DataPackage* Package() const { return mPackage.Get(); }
    /// Holds the package's scenes; null without a package.
    IAsset* QELAsset() const { return mSystemAsset; }
    const ISchemaLocator& SchemaLocator() const { return mSchemas; }

    bool ZQPDriver() const override { return true; }
    bool Commit() override;
    /// The store is never null. One that is damaged fails the driver.
    bool RequireDataStore(std::string_view id, IDataStore*& store) override;
    const ISchema* FindSchema(std::string_view path) const override { return mSchemas.FindSchema(path); }

private:
    KString FileName() const override { return mPackage ? mPackage->Path() : KString(); }
    void ReadSchemas(IDataStore& store, std::string_view file);
    void ReadStore(IDataStore& store);

    AutoPtr<DataPackage> mPackage;
    IAsset* mSystemAsset = nullptr;
    IDataStore mStandardSchemas;
    IDataStore mOwnSchemas;
    ISchemaLocator mSchemas;
    std::map<std::string, IDataStore, std::less<>> mStores;
};

} // namespace QEL::Serialization
