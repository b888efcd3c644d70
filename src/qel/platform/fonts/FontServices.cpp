/*
 * Makes font devices and language services by name, asking the class factory first so that what it
 * returns takes precedence over the built-in classes.
 */
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/fonts/freetype/FreeTypeFontDevice.h>
#include <qel/platform/fonts/freetype/MultilanguageService.h>
#include <qel/platform/fonts/strokes/SHFontDevice.h>
#include <qel/platform/objects/system/ObjModel.h>

namespace QEL {

AutoPtr<Text::IFontDevice> Devices::Sys::CreateFontDevice(const UString* name) {
    if (auto device = ObjModel::Factory().Create<Text::IFontDevice>(name)) return device;
    // Names are compared by address, so equal text in another string object does not match.
    if (name == Text::FreeTypeFontDevice::InterfaceID()) return Make<Text::FreeTypeFontDevice>();
    if (name == Text::SHFontDevice::InterfaceID()) return Make<Text::SHFontDevice>();
    return nullptr;
}

AutoPtr<Devices::IMultilanguageHandler> Devices::Sys::CreateMultilanguageHandler(const UString* name) {
    if (auto service = ObjModel::Factory().Create<IMultilanguageHandler>(name)) return service;
    return name == Text::MultilanguageService::InterfaceID() ? Make<Text::MultilanguageService>() : nullptr;
}

AutoPtr<Text::IFontDevice> Text::CreateFontDevice(EFontDeviceKind kind) {
    // The kind is unsigned, so this one test bounds the index: 2 is the last that passes, 3 gives
    // null.
    if (ToUnderlying(kind) >= std::size(gFontDeviceName)) return nullptr;
    return Devices::Sys::CreateFontDevice(InternA(gFontDeviceName[ToUnderlying(kind)]));
}

} // namespace QEL
