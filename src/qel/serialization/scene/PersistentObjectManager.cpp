/*
 * Saves, loads and publishes worlds through drivers that work on a package, either as a tree of
 * containers or as a stream of archived objects. The overloads lead into one another: a path is
 * made into a package, a package into a driver, and the overload that takes a driver does the
 * work. Writing ends in WriteWorld and reading in ReadWorld, where the first world read may take
 * the place of the manager's own. While it works, a driver borrows this manager and its draw
 * context, and the result goes through its Conclude.
 */
#include <qel/serialization/scene/PersistentObjectManager.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/serialization/GeneralSerializer.h>
#include <qel/serialization/SerializerFactory.h>
#include <qel/serialization/scene/DriverLoan.h>
#include <qel/serialization/scene/WorldSerializers.h>
#include <qel/toolkit/worlds/ARenderList.h>

namespace QEL::Graphics {

using namespace Serialization;

namespace {

/// Fails the driver unless it was made for that operation.
bool Suits(IDataDriver& driver, ESerializerOperation operation) {
    if (driver.Operation() != operation) driver.Fail("the driver was made for the other direction");
    // A driver that had already failed is turned down too, even if its direction is right.
    return !driver.HasFailed();
}

/// The serializer of an archived object. A save writes its world, whatever its class, with the fields of the
/// serializer of `IWorld`, so each world is read with that one, as a package's scene is: the first, unless its class
/// has a serializer that is no world's, and each further one whose class has a world's serializer or none.
Serializer* ArchivedSerializer(TressilDataDriver& driver, const KString& id, bool isFirst) {
    SerializerCache& serializers = driver.GetSerializerCache();
    const AutoPtr<Serializer> own = SerializerFactory::Instance().GetSerializer(Intern(id));
    // For example, an id whose serializer is no world's gives null as the first object, which ends
    // the load, but its own serializer as the second. An id without any serializer is read as a
    // world in either place.
    if (own && !dynamic_cast<WorldSerializer*>(own.Get()))
        return isFirst ? nullptr : serializers.GetSerializer(Intern(id));
    return serializers.GetSerializer(IWorld::InterfaceID());
}

} // namespace

PersistentObjectManager::PersistentObjectManager(AVirtualDevice* device)
    : PersistentObjectManager(device, Make<ARenderList>(device, true).Get()) {}

PersistentObjectManager::PersistentObjectManager(AVirtualDevice* device, IWorld* world)
    : StandardObjectManager(world), mDrawContext(Make<ADrawContext>(device)) {
    // Makes the trait cache that NewDriver hands on. The call is qualified because an override in
    // a derived class could not run yet at this point.
    PersistentObjectManager::Initialize();
    mDrawContext->ViewMatrix(Make<SharedMatrix>().Get());
    mDrawContext->ProjMatrix(Make<SharedMatrix>().Get());
}

PersistentObjectManager::~PersistentObjectManager() = default;

void PersistentObjectManager::Initialize() {
    mTraits = Make<SerializerTraitCache>();
}

template <class Driver, class Storage>
AutoPtr<Driver> PersistentObjectManager::NewDriver(ESerializerOperation operation, Storage* storage,
                                                   const wchar_t* sceneName) {
    // The null driver needs no test in most callers, since the overloads that take a driver return
    // false for it.
    if (!storage || !sceneName) return nullptr;
    return Make<Driver>(operation, storage, this, mDrawContext.Get(), mTraits.Get(), sceneName);
}

// Neither begins, commits nor concludes the driver; that is left to the callers, because saving
// and publishing differ in it. Without a world the reason is given to the driver and nothing is
// written.
bool PersistentObjectManager::WriteWorld(IDataDriver& driver) {
    if (!World()) driver.Explain("there is no world");
    if (!World() || !Suits(driver, ESerializerOperation::Write)) return false;

    const DriverLoan loan(driver, this, *mDrawContext);
    Serializer* serializer = driver.GetSerializerCache().GetSerializer(IWorld::InterfaceID());
    return serializer->Serialize(World(), driver.Context()) != ESerializerState::Failed;
}

bool PersistentObjectManager::SaveWorld(IDataDriver* driver) {
    if (!driver) return false;

    driver->Begin();
    // A failed write skips the commit, but Conclude is still reached, so a driver that was begun
    // is concluded either way.
    return driver->Conclude(WriteWorld(*driver) && driver->Commit());
}

bool PersistentObjectManager::SaveWorld(DataPackage* package, const wchar_t* sceneName) {
    return SaveWorld(NewDriver<DataDriver>(ESerializerOperation::Write, package, sceneName).Get());
}

bool PersistentObjectManager::SaveWorld(const wchar_t* path, bool archive, const wchar_t* sceneName) {
    if (!path || !sceneName) return false;

    const auto package = DataDriver::NewPackage(path, EPackageOperation::Create);
    if (!archive) return SaveWorld(package.Get(), sceneName) && package->Save();

    const auto driver = NewDriver<TressilDataDriver>(ESerializerOperation::Write, package->Package(), sceneName);
    driver->FileName(path);
    // The package is saved last, once the driver has committed its part, and not at all if that
    // failed.
    return SaveWorld(driver.Get()) && package->Save();
}

bool PersistentObjectManager::ReadWorld(Serializer& serializer, IContainer* container, SerializationContext& context,
                                        bool adopt) {
    if (serializer.DeSerialize(container, context) == ESerializerState::Failed) return false;

    // The serializer leaves what it read as the context's current object. An object that is no
    // world still counts as read, but the manager then keeps the world it has.
    IWorld* world = InterfaceCast<IWorld>(context.mCurrentObject);
    if (adopt && world) World(world);
    return true;
}

bool PersistentObjectManager::ReadWorlds(DataDriver& driver, EWorldClass worldClass) {
    if (!Suits(driver, ESerializerOperation::Read)) return false;

    const DriverLoan loan(driver, this, *mDrawContext);
    // A strategy that the driver already has goes before the manager's.
    if (!driver.LocaleStrategy()) driver.LocaleStrategy(mLocaleStrategy);
    SerializationContext& context = driver.Context();
    SerializerCache& serializers = driver.GetSerializerCache();
    Serializer* listSerializer = serializers.GetSerializer(IWorld::InterfaceID());
    if (driver.HasFailed()) return false;

    bool succeeded = true;
    bool isFirst = true;
    for (const auto& child : context.mRootContainer->Children()) {
        const IProperty* id = child->FindProperty(GeneralSerializer::kInterfaceID);
        if (!id || child->FindProperty(WorldSerializer::kLinked)) continue;

        // Reading changes the context, so each world starts from the state that the context had
        // before the loop.
        const SerializationContextStack restore(context);
        Serializer* stored =
            worldClass == EWorldClass::AsStored ? serializers.GetSerializer(InternA(id->Bytes())) : nullptr;
        // A manager's world is written with a list's fields whatever its class; an ordered world's own fields lead
        // with its shape, which was not written, so it is read as a list.
        if (dynamic_cast<OrderedWorldSerializer*>(stored)) stored = nullptr;
        // One world that fails makes the result false but does not stop the others. Adoption goes
        // by position, not by success: if the first of three fails, the second and third are read
        // and neither is adopted.
        if (!ReadWorld(stored ? *stored : *listSerializer, child.get(), context, isFirst)) succeeded = false;
        isFirst = false;
    }
    return succeeded;
}

bool PersistentObjectManager::LoadWorld(DataDriver* driver) {
    if (!driver) return false;

    driver->Begin();
    return driver->Conclude(ReadWorlds(*driver, EWorldClass::RenderList));
}

bool PersistentObjectManager::LoadWorld(TressilDataDriver* driver) {
    if (!driver) return false;

    driver->Begin();
    const DriverLoan loan(*driver, this, *mDrawContext);
    if (!driver->LocaleStrategy()) driver->LocaleStrategy(mLocaleStrategy);
    SerializationContext& context = driver->Context();
    bool succeeded = Suits(*driver, ESerializerOperation::Read);

    // The first pass runs even at the end of the stream, so a read is tried before anything counts
    // as loaded. With two ids followed by an empty one, the first world is adopted, the second is
    // read without being adopted, and the third pass breaks off with success still true.
    for (bool isFirst = true; succeeded && (isFirst || !driver->GetReadStream()->AtEnd()); isFirst = false) {
        KString id;
        succeeded = read(*driver->GetReadStream(), id);
        // The world's class is not what it is read as, so an empty one is read as any other; after it, an empty one
        // ends the stream.
        if (succeeded && id.empty() && !isFirst) break;

        const SerializationContextStack restore(context);
        Serializer* serializer = succeeded ? ArchivedSerializer(*driver, id, isFirst) : nullptr;
        if (!serializer) driver->Explain("the archive is damaged or holds no world");
        succeeded = serializer && ReadWorld(*serializer, nullptr, context, isFirst);
    }
    return driver->Conclude(succeeded);
}

bool PersistentObjectManager::LoadWorld(DataPackage* package, const wchar_t* sceneName) {
    const auto driver = NewDriver<DataDriver>(ESerializerOperation::Read, package, sceneName);
    const bool succeeded = LoadWorld(driver.Get());
    // The commit stands before the flag so that it also runs after a failed load; the other way
    // round, it would be skipped.
    return driver && driver->Commit() && succeeded;
}

bool PersistentObjectManager::LoadWorld(const wchar_t* path, bool archive, const wchar_t* sceneName) {
    if (!path || !sceneName) return false;

    const auto package = DataDriver::NewPackage(path, EPackageOperation::Open);
    if (!package->Package()) {
        ReportPackageFailure(true, path, package->Error());
        return false;
    }
    if (!archive) return LoadWorld(package.Get(), sceneName);

    const auto driver = NewDriver<TressilDataDriver>(ESerializerOperation::Read, package->Package(), sceneName);
    const bool succeeded = LoadWorld(driver.Get());
    return driver->Commit() && succeeded;
}

bool PersistentObjectManager::PublishRenderItems(DataDriver* driver) {
    if (!driver) return false;

    // A trait made for this call goes with it. One of another class that the host put there is left as it is.
    SerializerTraitCache& traits = driver->GetSerializerTraitCache();
    // Must be asked before Acquire, which may put a trait there and so hide that there was none.
    const bool wasThere = traits.Find(WorldTrait::Key()) != nullptr;
    const AutoPtr trait = traits.Acquire<WorldTrait>();
    // The mode is captured here, before it is changed below, and put back on every way out. A
    // trait that was set to Nodes is thus RenderItems during the write and Nodes again afterwards.
    const ScopeGuard restore([&, mode = trait ? trait->PublishMode() : ESerializationMode::Nodes] {
        if (!wasThere)
            traits.Remove(WorldTrait::Key());
        else if (trait)
            trait->PublishMode(mode);
    });
    if (trait) trait->PublishMode(ESerializationMode::RenderItems);
    return driver->Conclude(WriteWorld(*driver));
}

bool PersistentObjectManager::PublishRenderItems(DataPackage* package, const wchar_t* sceneName) {
    const auto driver = NewDriver<DataDriver>(ESerializerOperation::Write, package, sceneName);
    // The overload above concludes the write without committing, so the commit follows here, only
    // after a success, and its own result is concluded in turn.
    return PublishRenderItems(driver.Get()) && driver->Conclude(driver->Commit());
}

bool PersistentObjectManager::LoadRenderItems(DataDriver* driver) {
    // Unlike LoadWorld, this reads each world by its stored class and does not call Begin.
    return driver && driver->Conclude(ReadWorlds(*driver, EWorldClass::AsStored));
}

bool PersistentObjectManager::LoadRenderItems(DataPackage* package, const wchar_t* sceneName) {
    const auto driver = NewDriver<DataDriver>(ESerializerOperation::Read, package, sceneName);
    const bool succeeded = LoadRenderItems(driver.Get());
    return driver && driver->Commit() && succeeded;
}

} // namespace QEL::Graphics
