#pragma once

#include <qel/serialization/drivers/DataDriver.h>
#include <qel/serialization/drivers/TressilDataDriver.h>
#include <qel/toolkit/changes/StandardObjectManager.h>

namespace QEL::Devices {
class AVirtualDevice;
}

namespace QEL::Graphics {

/// An object manager that saves and loads its world (docs/packages.md).
///
///     PersistentObjectManager manager(device, world);
///     if (!manager.SaveWorld(L"bracket.zip", false, L"Bracket")) ...
///
/// Every operation answers whether it succeeded, and but for a null argument reports a failure, with the file and the
/// reason, through `Sys::Error`. A failed save leaves the earlier file intact. A load adds to the manager's world, and
/// a failed one keeps what it could read. The world is used directly: nobody else may walk or change it meanwhile.
class PersistentObjectManager : public StandardObjectManager {
public:
    /// With a new, accelerated render list.
    explicit PersistentObjectManager(AVirtualDevice* device);
    /// Without a world, a load makes a render list.
    PersistentObjectManager(AVirtualDevice* device, IWorld* world);
    ~PersistentObjectManager() override;

    /// Drops all traits, with their modes and callbacks.
    virtual void Initialize();
    /// In force for every driver that the manager makes.
    Serialization::SerializerTraitCache& TraitCache() const { return *mTraits; }
    /// Borrowed, may be null. A load places nodes that were saved in a locale in this strategy's locale at the same
    /// origin; without one, in plain coordinates. It is handed to a driver that has none.
    ALocaleStrategy* LocaleStrategy() const { return mLocaleStrategy; }
    void LocaleStrategy(ALocaleStrategy* strategy) { mLocaleStrategy = strategy; }

    /// Replaces the file. An archive is smaller and faster than a package. A world of any class is stored as a render
    /// list would be, and both load it as one: into the loader's world, or a new render list.
    bool SaveWorld(const wchar_t* path, bool archive, const wchar_t* sceneName);
    /// Adds to the package, which the caller then saves.
    bool SaveWorld(Serialization::DataPackage* package, const wchar_t* sceneName);
    /// Commits the driver on success.
    bool SaveWorld(Serialization::IDataDriver* driver);

    /// A scene that a package lacks is an empty one; one that an archive lacks is a failure.
    bool LoadWorld(const wchar_t* path, bool archive, const wchar_t* sceneName);
    bool LoadWorld(Serialization::DataPackage* package, const wchar_t* sceneName);
    /// Neither commits the driver.
    bool LoadWorld(Serialization::DataDriver* driver);
    bool LoadWorld(Serialization::TressilDataDriver* driver);

    /// Saves what the nodes draw rather than the nodes. The caller saves the package, and commits a driver of its own.
    bool PublishRenderItems(Serialization::DataPackage* package, const wchar_t* sceneName);
    bool PublishRenderItems(Serialization::DataDriver* driver);

    /// Each stored item becomes a geometry node.
    bool LoadRenderItems(Serialization::DataPackage* package, const wchar_t* sceneName);
    bool LoadRenderItems(Serialization::DataDriver* driver);

private:
    enum class EWorldClass { RenderList, AsStored };

    template <class Driver, class Storage>
    AutoPtr<Driver> NewDriver(Serialization::ESerializerOperation operation, Storage* storage,
                              const wchar_t* sceneName);

    bool WriteWorld(Serialization::IDataDriver& driver);
    bool ReadWorlds(Serialization::DataDriver& driver, EWorldClass worldClass);
    bool ReadWorld(Serialization::Serializer& serializer, Data::IContainer* container,
                   Serialization::SerializationContext& context, bool adopt);

    AutoPtr<ADrawContext> mDrawContext;
    AutoPtr<Serialization::SerializerTraitCache> mTraits;
    ALocaleStrategy* mLocaleStrategy = nullptr;
};

} // namespace QEL::Graphics
