#pragma once

#include <qel/platform/fonts/IFontDevice.h>
#include <qel/platform/objects/threads/Mutex.h>

#include <map>
#include <set>
#include <tuple>

namespace QEL::Text {

/// Opens a font device for a style, and keeps it until `Destroy`; the pointers it answers are borrowed. Thread-safe
/// apart from that.
class FontDeviceCache {
public:
    static FontDeviceCache& Instance();
    /// Releases every device.
    static void Destroy();

    /// Null when the style is unknown or cannot be served. `validKey`, if given, receives the key of the stand-in that
    /// a refusing device proposes, or else `key`.
    IFontDevice* AcquireFontDevice(StyleKey key, StyleKey* validKey);
    IFontDevice* Acquire(StyleKey key) { return AcquireFontDevice(key, nullptr); }
    /// Enters the style into the style cache.
    IFontDevice* Acquire(const TextStyle& style);

    /// Finds the style to use: `key` itself, or a substitute that the global font alternate agrees to.
    bool CheckTextStyleValid(StyleKey key, StyleKey& validKey);
    /// Whether the style's face is first found unservable now, since the cache was last emptied. A text that cannot be
    /// shown is laid out afresh at every frame that draws it, so this keeps its warning to once for each face.
    bool IsFirstRefusalOf(const TextStyle& style);

    /// What the TrueType device can give for the request; `Plain` when there is no such device.
    EAntialias GetCompatibleAntialiasOption(EAntialias requested);

private:
    /// The fields of a style that tell the devices of one kind apart; the others keep their defaults.
    struct FontDeviceKey {
        FontDeviceKey(const TextStyle& style, EFontDeviceKind kind);
        auto operator<=>(const FontDeviceKey&) const = default;

        EFontDeviceKind kind;
        TextString typeface;
        int weight = 0;
        bool italic = false;
        ECharSet charSet = ECharSet::Ansi;
        EFontFamily family = EFontFamily::Any;
    };

    /// The sizes and angles at which a face is served, as bit patterns so that a NaN sorts too.
    using Variant = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
    static Variant VariantOf(const TextStyle& style, EFontDeviceKind kind);

    /// What the catalog chooses a stand-in for a TrueType face by.
    using FaceRequest = std::tuple<TextString, int, bool, EFontPitch, EFontFamily, ECharSet>;
    static FaceRequest FaceRequestOf(const TextStyle& style);

    /// The devices of one face. Its lock is held while one of them is opened, which may read a font file: other faces
    /// go on meanwhile.
    struct Family {
        Threads::Mutex mutex;
        std::map<Variant, AutoPtr<IFontDevice>> devices;
    };

    /// Guards the map of families, whose entries stay where they are until `Destroy`, the stand-ins, the refused faces
    /// and the probe device.
    Threads::Mutex mMutex;
    std::map<FontDeviceKey, Family> mFamilies;
    /// The face that a TrueType device proposed when it refused a request for a face that is not installed. The
    /// catalog of installed faces stays as it was first read, and a refusal does not depend on the size or the angles,
    /// so such a face is sought once rather than for every run of text in it.
    std::map<FaceRequest, TextString> mStandIns;
    /// The faces, by name and kind, that `IsFirstRefusalOf` has been asked about.
    std::set<std::pair<TextString, bool>> mRefusedFaces;
    AutoPtr<IFontDevice> mProbeDevice;
};

} // namespace QEL::Text
