#include <qel/effects/backgrounds/BackgroundSystemInitializer.h>

#include <qel/effects/NamedFactoryObjects.h>
#include <qel/effects/backgrounds/BackgroundGradient.h>
#include <qel/effects/backgrounds/BackgroundImage.h>
#include <qel/effects/backgrounds/SkyBackground.h>

namespace QEL::Graphics {

void BackgroundSystemInitializer::InitializeAllFragments() {
    if (ObjModel::Factory().Contains("VE_BackgroundSolid"_id)) return;

    AddNamedPrototype<BackgroundGradient>();
    AddNamedPrototype<BackgroundImage>();
    AddNamedPrototype<SkyBackground>();
}

} // namespace QEL::Graphics
