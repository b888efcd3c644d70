#include <qel/startup/Prototypes.h>

#include <qel/platform/objects/system/ObjModel.h>
#include <qel/toolkit/traversal/SelectionState.h>
#include <qel/toolkit/traversal/TraversalStateList.h>
#include <qel/toolkit/worlds/ARenderList.h>

#include <vector>

namespace QEL::Graphics {

namespace {

std::vector<const UString*> gRegisteredNames;

template <class T, class... Arguments>
void Register(const char* name, Arguments&&... arguments) {
    AddFactoryObject(InternA(name), Make<T>(std::forward<Arguments>(arguments)...));
}

} // namespace

// Scripts and stored files use these names, misspellings included.
void RegisterPrototypes() {
    Register<ARenderList>("RenderList");
    Register<TraversalStateList>("TraversalStateList");
    Register<SelectionState>("QEL::Graphics::SelectionState");
}

int AddFactoryObject(const UString* name, AutoPtr<IClone> prototype) {
    ObjModel::Factory().AddObject(name, std::move(prototype));
    gRegisteredNames.push_back(name);
    return static_cast<int>(gRegisteredNames.size());
}

void ClearFactoryOnShutdown() {
    for (const UString* name : std::exchange(gRegisteredNames, {}))
        ObjModel::Factory().RemoveObject(name);
}

std::span<const UString* const> RegisteredPrototypeNames() {
    return gRegisteredNames;
}

} // namespace QEL::Graphics
