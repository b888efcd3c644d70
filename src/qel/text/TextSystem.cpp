/*
 * Counts the starts and stops of the text system under one mutex. The first start builds the font
 * engine and registers it with the memory scheduler; the last stop undoes this and empties the
 * caches that the engine draws on. The engine, the language handler and the mutex live in one
 * shared state, which the accessors read without locking.
 */
#include <qel/text/TextSystem.h>

#include <qel/platform/fonts/codepages/LanguageAttributeSet.h>
#include <qel/text/fonts/FontDeviceCache.h>
#include <qel/text/fonts/FontEngine.h>
#include <qel/text/styles/TextGlobalSetting.h>
#include <qel/text/styles/TextStyleCache.h>
#include <qel/text/substitution/MultiLanguageHandler.h>

namespace QEL::Text {
namespace {

struct SystemState {
    Threads::Mutex mutex;
    int initCount = 0;
    std::unique_ptr<FontEngine> engine;
    std::unique_ptr<MultiLanguageHandler> languages;
};

/// Never destroyed: a host that does not shut down must not have the device released during exit.
SystemState& State() {
    static SystemState& sState = *new SystemState;
    return sState;
}

} // namespace

bool TextSystem::Initialize(Devices::AVirtualDevice* device) {
    SystemState& state = State();
    const std::lock_guard lock(state.mutex);
    // Repeated starts are counted too, and their device is ignored. After two starts the first
    // stop only takes the count from 2 to 1, and the second one tears down.
    if (state.initCount++ > 0) return true;

    state.engine = std::make_unique<FontEngine>(device);
    MemoryScheduler::Instance().Add(*state.engine);
    // `Languages` takes no lock of its own, so it can be called here while the mutex is held.
    Languages().AcquireImplementation();

    LanguageAttributeSet& scripts = LanguageAttributeSet::Instance();
    if (scripts.Attributes().empty()) scripts.AutoGenerateLanguageAttribute();
    return true;
}

bool TextSystem::ShutDown() {
    SystemState& state = State();
    const std::lock_guard lock(state.mutex);
    if (state.initCount < 1) return false;
    if (--state.initCount > 0) return true;

    // The engine goes first, since another thread may crawl it until it is removed.
    MemoryScheduler::Instance().Remove(*state.engine);
    state.engine.reset();
    // A later call of `Languages` makes a new handler.
    state.languages.reset();
    LanguageAttributeSet::Destroy();
    FontDeviceCache::Destroy();
    TextStyleCache::Destroy();
    TextGlobalSetting::Destroy();
    return true;
}

FontEngine* TextSystem::Engine() {
    return State().engine.get();
}

MultiLanguageHandler& TextSystem::Languages() {
    // A reference to the shared pointer itself, so that the assignment below is seen by later
    // callers.
    std::unique_ptr<MultiLanguageHandler>& languages = State().languages;
    if (!languages) languages = std::make_unique<MultiLanguageHandler>();
    return *languages;
}

bool TextSystem::AddDefaultFontToFontMapCache() {
    const std::lock_guard lock(Mutex());
    return Languages().AddDefaultFontToFontMapCache();
}

FontMapCache* TextSystem::GetFontMapCache(TextFontType type) {
    return Languages().GetFontMapCache(type);
}

bool TextSystem::IsExpansionPoint(wchar_t character) {
    const Devices::IMultilanguageHandler* service = Languages().AcquireImplementation();
    // Without a service no character counts as an expansion point.
    return service && service->IsExpansionPoint(character);
}

Threads::Mutex& TextSystem::Mutex() {
    return State().mutex;
}

} // namespace QEL::Text
