/*
 * Moves the XML data stores of one scene between memory and a package. Construction parses the
 * schemas, finds the scene's asset and reads a first store; later ones are parsed when first
 * required and kept in mStores. When saving, Commit writes them back as resources. Parse errors go
 * to Fail, after which Commit answers false.
 */
#include <qel/serialization/drivers/DataDriver.h>

#include <qel/serialization/WritingApart.h>

#include <qel/platform/data/IXMLFrontEnd.h>
#include <qel/platform/devices/system/FileHandler.h>

namespace QEL::Serialization {

DataDriver::DataDriver(ESerializerOperation operation, DataPackage* package, PersistentObjectManager* manager,
                       ADrawContext* drawContext, SerializerTraitCache* traits, std::wstring_view sceneName)
    : Identified(operation, manager, drawContext, traits, sceneName), mPackage(package) {
    ReadSchemas(mOwnSchemas, "zuvviz.xml");
    ReadSchemas(mStandardSchemas, "standard.xml");

    // Both asset pointers stay null on this path, so ReadStore finds no resource and leaves a
    // store empty.
    if (!package || !package->Package()) {
        Fail(package ? std::string_view(package->Error()) : "there is no package");
        return;
    }
    mSystemAsset = &package->Package()->Root().RequireAsset(kSystemAsset);
    mSceneAsset = &mSystemAsset->RequireAsset(ToUTF8(sceneName));

    IDataStore* rootStore = nullptr;
    // Called for its effect only: a damaged root store fails the driver before any serializer asks
    // for it.
    DataDriver::RequireDataStore("SceneRoot", rootStore);
}

void DataDriver::ReadSchemas(IDataStore& store, std::string_view file) {
    const std::string text = FileHandler::Read(L":/schemas/" + FromUTF8(file)).value_or("");
    StringDataReadStream reader(text);
    std::string error;
    if (!IXMLFrontEnd::Parse(store, reader, error)) Fail(std::string(file) + ": " + error);
    mSchemas.AddStore(store);
}

bool DataDriver::RequireDataStore(std::string_view id, IDataStore*& store) {
    if (const auto found = mStores.find(id); found != mStores.end()) {
        store = &found->second;
        return true;
    }
    // Only the driver's thread makes a store.
    if (WritingApart::GiveUpHere()) {
        store = nullptr;
        return false;
    }
    // A std::map never moves its elements, so pointers handed out earlier stay valid. Registered
    // before it is parsed, a damaged store is not parsed again.
    store = &mStores.try_emplace(std::string(id), id).first->second;
    ReadStore(*store);
    return false;
}

void DataDriver::ReadStore(IDataStore& store) {
    const auto resource = mSceneAsset ? mSceneAsset->FindResource(store.ID()) : nullptr;
    if (!resource) return;

    std::string error;
    if (!IXMLFrontEnd::Parse(store, *resource, error))
        Fail(resource->Error().empty() ? resource->Name() + ": " + error : resource->Error());
}

bool DataDriver::Commit() {
    if (!IDataDriver::Commit()) return false;
    if (IsReading()) return true;

    // Stores that were never required are not in the map, so their resources are not rewritten.
    for (const auto& [id, store] : mStores)
        mSceneAsset->CreateResource(id, id + ".xml")->Rewrite(IXMLFrontEnd::SerializeInPieces(store));
    return true;
}

} // namespace QEL::Serialization
