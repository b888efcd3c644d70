/*
 * Keeps one settings object for the process, made on first use without a lock.
 */
#include <qel/text/styles/TextGlobalSetting.h>

#include <atomic>
#include <memory>

namespace QEL::Text {
namespace {

std::atomic<TextGlobalSetting*> sInstance = nullptr;

} // namespace

TextGlobalSetting& TextGlobalSetting::Instance() {
    TextGlobalSetting* instance = sInstance;
    if (instance) return *instance;

    auto made = std::make_unique<TextGlobalSetting>();
    // If another thread stored first, `instance` now holds its pointer and `made` deletes the
    // spare.
    return sInstance.compare_exchange_strong(instance, made.get()) ? *made.release() : *instance;
}

void TextGlobalSetting::Destroy() {
    delete sInstance.exchange(nullptr);
}

} // namespace QEL::Text
