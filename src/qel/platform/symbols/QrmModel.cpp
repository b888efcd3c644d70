/*
 * Converts wide text to UTF-8, with null read as empty, and hands instances to a collection that
 * skips null.
 */
#include <qel/platform/symbols/QrmModel.h>

#include <qel/platform/objects/strings/KString.h>

namespace QrmModel {

std::string UnicodeString::WideCharToMultiByte(const wchar_t* text) {
    return text ? QEL::Objects::ToUTF8(text) : std::string();
}

void SymbolInstanceCollection::Adopt(SymbolInstance* instance) {
    if (instance) mInstances.emplace_back(instance);
}

} // namespace QrmModel
