#include <qel/startup/GFXToolkit.h>

#include <qel/consolidation/instancing/InstanceBufferBuilders.h>
#include <qel/consolidation/lod/LODConsolidationOption.h>
#include <qel/effects/NamedFactoryObjects.h>
#include <qel/effects/RetainedVisualEffects.h>
#include <qel/effects/compose/ComposeRegionFragment.h>
#include <qel/effects/itembuffer/ItemBufferFragments.h>
#include <qel/effects/viewport/ViewportFragment.h>
#include <qel/hiddenline/intersection/IntersectionEdges.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/serialization/SerializerFactory.h>
#include <qel/serialization/SerializerTrait.h>
#include <qel/startup/DefaultStyles.h>
#include <qel/startup/Prototypes.h>
#include <qel/toolkit/cache/AttributeCache.h>
#include <qel/toolkit/traversal/TraversalState.h>
#include <qel/utilities/graphs/BuiltInFragments.h>
#include <qel/utilities/graphs/ScriptFragmentHelper.h>
#include <qel/utilities/margins/MarginFragment.h>

namespace QEL::Graphics {

namespace {

int gInitCount = 0;

/// Everything of the library that needs starting has its line here, in the order in which it is needed.
/// `deviceLibraryStarted` is set once the device library has started, from when there is something to take down.
bool StartUp(bool& deviceLibraryStarted) {
    if (!Toolkit::CheckCompatibleVersion(3, 0, 0, 18)) {
        ObjModel::Error(L"Dll version conflict!");
        return false;
    }
    if (!Sys::Initialize()) return false;
    deviceLibraryStarted = true;

    RegisterPrototypes();
    DefaultStyles::InitStyleFragments();
    InitRetainedVisualEffects();
    Utilities::InitializeMarginProcFragments();
    Utilities::InitializeViewportFragments();
    InitComposeRegionFragment();
    IntersectionEdges::Startup();
    RegisterItemBufferFragments();
    Utilities::RegisterBuiltInFragmentCallbacks();
    Instancing::InstanceBufferBuilderCache::Instance();
    LODConsolidationOption::Instance();
    return true;
}

/// Whatever may hold device resources goes before the device library does.
void TakeDown() {
    Instancing::InstanceBufferBuilderCache::Destroy();
    ClearFactoryOnShutdown();
    Sys::ClearStyleEngine();
    ClearRetainedVisualEffects();
    IntersectionEdges::Shutdown();
    Utilities::ScriptFragmentHelper::Shutdown();
    TraversalState::Release();
    Serialization::SerializerFactory::Destroy();
    Serialization::SerializerTraitFactory::Destroy();
    AttributeResourceManager::Release();
    Sys::Shutdown();
    LODConsolidationOption::Destroy();
}

/// `StartUp`, which a host's call must not see throw: the threads and the memory that it asks for may be refused.
/// Then it reports, takes down what it had started, and answers false.
bool StartUpWhole() {
    bool deviceLibraryStarted = false;
    try {
        return StartUp(deviceLibraryStarted);
    } catch (const std::bad_alloc&) {
        FoldedErrors::Report(L"The library could not start: out of memory.");
    } catch (const std::exception& failure) {
        try {
            ObjModel::Error(L"The library could not start.", FromUTF8(failure.what()));
        } catch (const std::bad_alloc&) {
            FoldedErrors::Report(L"The library could not start: out of memory.");
        }
    }
    if (deviceLibraryStarted) TakeDown();
    return false;
}

} // namespace

bool GFXToolkit::Initialize() {
    if (gInitCount == 0 && !StartUpWhole()) return false;

    ++gInitCount;
    return true;
}

bool GFXToolkit::Shutdown() {
    if (gInitCount == 0) return false;

    if (gInitCount == 1) TakeDown();
    --gInitCount;
    return true;
}

bool GFXToolkit::Reset() {
    return Sys::Reset();
}

} // namespace QEL::Graphics
