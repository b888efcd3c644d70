/*
 * Stores a view through the serializer found under its own interface id, and reads it back. The
 * package forms make a driver for the scene and pass it to the driver form, which runs the context
 * form and commits only if that succeeded. The context forms never commit, so their caller must.
 */
#include <qel/serialization/scene/ViewManager.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/serialization/drivers/DataDriver.h>
#include <qel/serialization/scene/DriverLoan.h>

namespace QEL::Graphics {

using namespace Serialization;

ViewManager::ViewManager(AVirtualDevice* device) : mDrawContext(Make<ADrawContext>(device)) {}

ViewManager::~ViewManager() = default;

bool ViewManager::SaveView(SerializationContext& context) {
    Serializer* serializer = context.mDriver->GetSerializerCache().GetSerializer(InterfaceID());
    return serializer && !context.mDriver->IsReading() &&
           serializer->Serialize(this, context) != ESerializerState::Failed;
}

bool ViewManager::SaveView(IDataDriver* driver) {
    return driver && driver->Conclude(SaveView(driver->Context()) && driver->Commit());
}

bool ViewManager::SaveView(DataPackage* package, const wchar_t* sceneName) {
    // The temporary driver lives until this whole expression ends, so the raw pointer outlasts the
    // save and its commit.
    return package && sceneName && SaveView(Make<DataDriver>(ESerializerOperation::Write, package, sceneName).Get());
}

bool ViewManager::LoadView(SerializationContext& context) {
    IDataDriver& driver = *context.mDriver;
    const DriverLoan loan(driver, driver.ObjectManager(), *mDrawContext);

    Serializer* serializer = driver.GetSerializerCache().GetSerializer(InterfaceID());
    if (!context.mRootContainer) driver.Explain("an archive holds no view");
    if (!serializer || !context.mRootContainer || !driver.IsReading() || driver.HasFailed()) return false;
    // A scene without children holds no view: returning here also keeps `front()` below off an
    // empty list.
    if (context.mRootContainer->IsLeaf()) return true;

    IContainer* first = context.mRootContainer->Children().front().get();
    if (serializer->DeSerialize(first, context) == ESerializerState::Failed) return false;

    const auto* loaded = InterfaceCast<ViewManager>(context.mCurrentObject);
    if (!loaded) return false;

    // Reached only after every check above has passed, so a load refused earlier leaves the
    // present camera, lighting and fragment in place.
    mFragment = loaded->mFragment;
    mCamera = loaded->mCamera;
    mLighting = loaded->mLighting;
    return true;
}

bool ViewManager::LoadView(IDataDriver* driver) {
    return driver && driver->Conclude(LoadView(driver->Context()) && driver->Commit());
}

bool ViewManager::LoadView(DataPackage* package, const wchar_t* sceneName) {
    return package && sceneName && LoadView(Make<DataDriver>(ESerializerOperation::Read, package, sceneName).Get());
}

} // namespace QEL::Graphics
