#pragma once

#include <qel/platform/fonts/IFontDevice.h>

#include <optional>
#include <span>

/// The scalable fonts that are installed, as fontconfig knows them when it is first asked. Thread-safe.
namespace QEL::Text::FontCatalog {

struct InstalledFace {
    std::string path;
    int index = 0; ///< Within the file.
    TextString family;
    /// The face that was asked for, or one that the system declares its equal; otherwise a mere stand-in.
    bool isRequested = false;
    /// As fontconfig states them for the face, which for a named instance of a variable font are the instance's own.
    int weight = TextStyle::kNormalWeight;
    bool italic = false;
};

/// The best face for a style's name, weight and slope, and failing the name for its pitch, family and character set.
/// A face that is not asked for by name stands in only if its file still holds it. Nothing when no font is installed,
/// or none but those refused or gone.
std::optional<InstalledFace> Match(const TextStyle& style);

/// As `Match` would choose among the faces but those passed over, which fell short when they were opened; not kept.
std::optional<InstalledFace> Match(const TextStyle& style, std::span<const InstalledFace> passedOver);

/// True the first time that it is asked for a face of the file: a file whose faces cannot be served is reported once.
bool IsFirstFailureOf(const InstalledFace& face);

/// The best face for the style that its file still holds, as `Match` would choose it among the stand-ins alone, also
/// where the system binds faces to the style's generic family: for a style whose own face cannot be opened.
std::optional<InstalledFace> StandIn(const TextStyle& style);

/// Leaves the face out of every later match, for a file that can never draw it.
void Refuse(const InstalledFace& face);

/// The families that can write a character set, in the system's order of preference, each with a face whose file still
/// holds it.
const std::vector<TextString>& Families(ECharSet charSet);

/// Appends faces by name. A character set without a script of its own, and a null family, leave none out.
void List(ECharSet charSet, const TextString* family, FontBasicInfoList& fonts);

} // namespace QEL::Text::FontCatalog
