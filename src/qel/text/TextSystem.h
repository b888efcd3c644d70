#pragma once

#include <qel/platform/fonts/TextStyle.h>
#include <qel/platform/objects/threads/Mutex.h>

namespace QEL::Devices {
class AVirtualDevice;
}

namespace QEL::Text {

class FontEngine;
class FontMapCache;
class MultiLanguageHandler;

/// Starts and stops everything that text needs. The host calls `Initialize` and `ShutDown` in pairs, while no text is
/// being drawn; until then text nodes draw nothing and have an empty extent.
class TextSystem {
public:
    TextSystem() = delete;

    /// Only the first call does anything: glyph textures are made for its device. Always true.
    static bool Initialize(Devices::AVirtualDevice* device);
    /// False if the system is not started. The last call frees the fonts and the caches and resets the global settings;
    /// style keys, and so the text nodes, from before it are then void.
    static bool ShutDown();

    /// Null while the system is stopped.
    static FontEngine* Engine();
    /// Made on first use.
    static MultiLanguageHandler& Languages();

    /// Adds the machine's default faces to those that may stand in for missing characters.
    static bool AddDefaultFontToFontMapCache();
    /// Those faces; null except for TrueType.
    static FontMapCache* GetFontMapCache(TextFontType type);
    /// Whether a justified line may grow after the character.
    static bool IsExpansionPoint(wchar_t character);

    /// Text nodes hold it while they parse, lay out and realize, since they share the markup's colour table, the
    /// settings and the substitution of fonts. A host needs it only to use those while text is being drawn.
    static Threads::Mutex& Mutex();
};

} // namespace QEL::Text
