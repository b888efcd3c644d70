/*
 * Makes line styles from symbol files or texts, and keeps those from files under a key of path,
 * scales, wrap mode and space. A path goes through the symbol cache, which loads a file once and
 * hands out clones; `NewStyle` evaluates the clone with the current renderer and then imposes the
 * wrap mode. Styles from texts are made anew on each call and remember their source instead.
 */
#include <qel/stylization/styles/LineStyleCache.h>

#include <qel/platform/devices/system/ACacheManager.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/strings/Numbers.h>
#include <qel/platform/symbols/SE_Symbolization.h>
#include <qel/stylization/engine/StylizationEngine.h>

namespace QEL::Graphics {

using namespace Symbols;

namespace {

SE_WrapMode WrapSettingOf(ESymbolWrapMode wrap) {
    switch (wrap) {
    case ESymbolWrapMode::Bend: return SE_WrapMode::Bend;
    case ESymbolWrapMode::Restart: return SE_WrapMode::Restart;
    case ESymbolWrapMode::Rigid: return SE_WrapMode::Rigid;
    case ESymbolWrapMode::Fit: return SE_WrapMode::Fit;
    // `AsDefined` would end here too, but `SetWrapMode` returns before asking for it.
    default: Sys::Error(L"Wrap mode not supported!"); return SE_WrapMode::Bend;
    }
}

AutoPtr<LineStyle> NewStyle(const AutoPtr<SymbolResource>& resource, double scaleX, double scaleY, ESymbolWrapMode wrap,
                            bool screenSpace) {
    if (!resource) return nullptr;

    const auto style = Make<LineStyle>(resource.Get(), scaleX, scaleY, screenSpace);
    // Has to come before `SetWrapMode`, which passes over styles that have no render style yet.
    style->Evaluate(StylizationEngine::CurrentRenderer());
    LineStyleCache::SetWrapMode(style->SymbolRes(), wrap);
    return style;
}

/// A wide text is read as its UTF-8, whatever its declaration says; so is the file that this answers, whose declaration
/// says so too.
std::string AsFile(std::wstring_view text) {
    std::string bytes = ToUTF8(text);
    constexpr std::string_view kMark = "\xEF\xBB\xBF", kDeclaration = "<?xml";
    const std::size_t start = bytes.starts_with(kMark) ? kMark.size() : 0;
    if (bytes.compare(start, kDeclaration.size(), kDeclaration) != 0) return bytes;

    const std::size_t end = bytes.find("?>", start);
    const std::size_t name = bytes.find("encoding", start);
    // `npos` is the largest value, so each comparison with a found `end` also rejects what was not
    // found, and the text then stays as it is. In encoding='UTF-16' the six characters between the
    // quotes are replaced, and the quotes remain.
    const std::size_t open = name < end ? bytes.find_first_of("\"'", name) : std::string::npos;
    const std::size_t close = open < end ? bytes.find(bytes[open], open + 1) : std::string::npos;
    if (close < end) bytes.replace(open + 1, close - open - 1, "UTF-8");
    return bytes;
}

/// What the cache has under `key`, or else what `make()` answers, which is named by it and kept.
template <class Resource, class Maker>
AutoPtr<Resource> AcquireNamed(ResourceCache<Resource>& cache, const UString* key, bool reload, const Maker& make) {
    // Held from the removal until the new resource is in, so that threads asking for the same key
    // share one. Making a line style enters the symbol cache meanwhile: the order is styles, then
    // symbols, and the reverse could deadlock.
    const std::lock_guard lock(cache.Mutex());
    if (reload) cache.Remove(key);

    return cache.FindOrAdd(key, [&] {
        AutoPtr<Resource> resource = make();
        if (resource) resource->Name(key);
        return resource;
    });
}

} // namespace

AutoPtr<SymbolResource> SymbolResourceCache::Acquire(const wchar_t* path, bool reload) {
    if (!path) return nullptr;

    StylizationEngine* engine = StylizationEngine::Current();
    const auto kept =
        AcquireNamed(*this, Intern(path), reload, [&] { return engine ? engine->LoadXML(path) : nullptr; });
    // A clone, because evaluation and `SetWrapMode` write into the list. Two styles of one path at
    // different scales would otherwise overwrite each other's results.
    return kept ? kept->Clone() : nullptr;
}

template <class Char>
AutoPtr<SymbolResource> SymbolResourceCache::Acquire(const Char* text, unsigned length) {
    // Null or empty text and a missing engine all lead to a null answer.
    StylizationEngine* engine = text && length > 0 ? StylizationEngine::Current() : nullptr;
    return engine ? engine->LoadXMLStream(text, length) : nullptr;
}

AutoPtr<LineStyleCache> LineStyleCache::Current() {
    return InterfaceCast<LineStyleCache>(Sys::Caches().LineStyles());
}

const UString* LineStyleCache::ComputeLineStyleKey(const wchar_t* path, double scaleX, double scaleY,
                                                   ESymbolWrapMode wrap, bool screenSpace) {
    // The wrap mode is a single digit, so the flag after it cannot be mistaken for part of it:
    // `Bend` in screen space ends in 11, `Restart` outside it in 20.
    return Intern(KString(path ? path : L"") + L"ScaleX" + ToText(scaleX) + L"ScaleY" + ToText(scaleY) + L"WrapMode" +
                  ToText(int(wrap)) + ToText(int(screenSpace)));
}

AutoPtr<LineStyle> LineStyleCache::Acquire(const wchar_t* path, double scaleX, double scaleY, ESymbolWrapMode wrap,
                                           bool reload, bool screenSpace) {
    if (!path) return nullptr;

    return AcquireNamed(*this, ComputeLineStyleKey(path, scaleX, scaleY, wrap, screenSpace), reload, [&] {
        // `reload` is passed on, or the new style would be built from the symbols already kept.
        return NewStyle(mSymbolResources.Acquire(path, reload), scaleX, scaleY, wrap, screenSpace);
    });
}

template <class Char>
AutoPtr<LineStyle> LineStyleCache::Acquire(const Char* text, unsigned length, double scaleX, double scaleY,
                                           ESymbolWrapMode wrap, bool screenSpace) {
    auto style = NewStyle(mSymbolResources.Acquire<Char>(text, length), scaleX, scaleY, wrap, screenSpace);
    if (!style) return nullptr;

    // Narrow text is kept byte for byte, while wide text has to be turned into the file that reads
    // alike.
    if constexpr (std::is_same_v<Char, char>)
        style->MadeFrom({std::string(text, length), wrap});
    else
        style->MadeFrom({AsFile(std::wstring_view(text, length)), wrap});
    return style;
}

void LineStyleCache::SetWrapMode(SymbolResource* resource, ESymbolWrapMode wrap) {
    // Leaves the wrap setting that each symbol brought along.
    if (wrap == ESymbolWrapMode::AsDefined) return;

    const SE_WrapMode setting = WrapSettingOf(wrap);
    SymbolResource::List* symbolizations = resource ? resource->Symbols() : nullptr;
    if (!symbolizations) return;

    for (SE_Symbolization& symbolization : *symbolizations) {
        for (SE_Style& style : symbolization.styles) {
            SE_RenderStyle* evaluated = style.RenderStyle();
            if (!evaluated) continue;

            // A style of another kind is reported and left as it is, and the loop goes on to the
            // rest.
            if (SE_RenderLineStyle* line = evaluated->LineStyle())
                line->wrap = setting;
            else
                Sys::Error(L"Symbol types not supported!");
        }
    }
}

// The bodies of these templates are in this source file, so other files can link just the
// character types instantiated here.
template AutoPtr<SymbolResource> SymbolResourceCache::Acquire(const char*, unsigned);
template AutoPtr<SymbolResource> SymbolResourceCache::Acquire(const wchar_t*, unsigned);
template AutoPtr<LineStyle> LineStyleCache::Acquire(const char*, unsigned, double, double, ESymbolWrapMode, bool);
template AutoPtr<LineStyle> LineStyleCache::Acquire(const wchar_t*, unsigned, double, double, ESymbolWrapMode, bool);

} // namespace QEL::Graphics
