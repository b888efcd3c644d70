/*
 * Stores strokes, line styles and surface styles. A stroke or surface style is filled in field by
 * field, but a line style comes finished from the LineStyleCache: NewResourceInstance reads its
 * whole record, which is why LineStyleSerializer::Fields does nothing on a load. Its pattern
 * travels as a file in the package. mPacked and mUnpacked remember the patterns already written
 * and read, so styles that share a pattern share one stored file and one temporary file.
 */
#include <qel/serialization/resources/StyleSerializers.h>

#include <qel/platform/data/ZipPackage.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/serialization/drivers/IDataDriver.h>
#include <qel/serialization/fragments/FileSerializers.h>
#include <qel/serialization/resources/ResourceSerializers.h>
#include <qel/stylization/styles/LineStyleCache.h>

namespace QEL::Serialization {

namespace {

struct StoredLineStyle {
    KString pattern;
    vec2d scale{1, 1};
    bool isScreenSpace = false;
    /// Files without it were saved when every style loaded as `Bend`.
    ESymbolWrapMode wrap = ESymbolWrapMode::Bend;

    void Transfer(Record& record) {
        record.Value("LineStyleID", pattern);
        record.Value("Scale", scale);
        record.Value("IsScreenSpace", isScreenSpace);
        if (record.Since(3)) record.Value("WrapMode", wrap);
    }
};

IAsset* Patterns(const Record& record) {
    return record.Driver().CreateSceneGraphAssetIfReqd("LinePattern");
}

/// A style's name is its key in the cache, which starts with the path.
std::wstring_view PatternPathOf(const LineStyle& style) {
    const std::wstring_view key = TextOf(style.Name());
    // The last "ScaleX" is taken, so a path that contains the word itself stays whole. Without the
    // mark, npos makes the entire key the path.
    return key.substr(0, key.rfind(L"ScaleX"));
}

/// The key ends with the wrap mode and the digit of the screen-space flag.
ESymbolWrapMode WrapModeOf(const LineStyle& style) {
    const std::wstring_view key = TextOf(style.Name());
    const std::size_t mark = key.rfind(L"WrapMode");
    // Eight letters, at least one digit of the mode and the flag's digit make ten.
    if (mark == std::wstring_view::npos || key.size() < mark + 10) return ESymbolWrapMode::Bend;

    // Leaves out the flag: in "WrapMode121" the mode is 12 and the last 1 is the flag.
    const std::wstring_view digits = key.substr(mark + 8, key.size() - mark - 9);
    int wrap = 0;
    for (const wchar_t digit : digits) {
        if (digit < L'0' || digit > L'9') return ESymbolWrapMode::Bend;
        wrap = wrap * 10 + (digit - L'0');
    }
    return ESymbolWrapMode(wrap);
}

// A wrap mode added outside this range is refused by loads until the bounds are moved.
bool IsWrapMode(ESymbolWrapMode wrap) {
    return wrap >= ESymbolWrapMode::AsDefined && wrap <= ESymbolWrapMode::Fit;
}

} // namespace

void LineStrokeSerializer::Fields(LineStroke& stroke, Record& record) {
    if (const auto color = record.Field("Color", stroke.LineColor())) stroke.LineColor(*color);
    // Held back until the unit is known, which comes later in the record and decides which setter
    // takes the number.
    const auto weight = record.Field("LineWeight", stroke.LineWeight());
    // Has to be applied before the end cap, since it sets both ends.
    if (const auto cap = record.Field("LineCap", stroke.LineCap())) stroke.LineCap(*cap);
    if (const auto join = record.Field("LineJoin", stroke.LineJoin())) stroke.LineJoin(*join);
    if (const auto limit = record.Field("MiterLimit", stroke.MiterLimit())) stroke.MiterLimit(*limit);
    // "LineCap" is the start's; a file without this one has the same cap at both ends.
    if (record.Since(3))
        if (const auto cap = record.Field("LineEndCap", stroke.LineEndCap())) stroke.LineEndCap(*cap);
    // A file without the unit holds millimetres.
    const bool isInDeviceUnits =
        record.Since(5) && record.Exchange("LineWeightInDeviceUnits", stroke.IsLineWeightInDeviceUnits(), false);
    if (!weight) return;
    if (isInDeviceUnits)
        stroke.LineWeightInDeviceUnits(*weight);
    else
        stroke.LineWeight(*weight);
}

void LineStyleSerializer::Fields(LineStyle& style, Record& record) {
    if (record.IsReading()) return;

    const LineStyle::Source* source = style.MadeFrom();
    const std::string id = source ? PackText(source->text, record) : PackPattern(PatternPathOf(style), record);
    const ESymbolWrapMode wrap = source ? source->wrap : WrapModeOf(style);
    StoredLineStyle stored{FromUTF8(id), {style.ScaleX(), style.ScaleY()}, style.IsScreenSpace(), wrap};
    stored.Transfer(record);
}

std::string LineStyleSerializer::PackPattern(std::wstring_view path, Record& record) {
    const auto [id, isNew] = mPacked.Of(path);
    // A further style with the same path gets the id alone.
    if (isNew) PackFile(Patterns(record), id, path, record);
    return id;
}

std::string LineStyleSerializer::PackText(const std::string& text, Record& record) {
    // Known by its bytes, each widened, after a NUL that no path holds.
    std::wstring key(1, L'\0');
    // The cast keeps each character within 0 to 255: the byte 0xC3 becomes 195, where a signed
    // char would widen from a negative number.
    for (const char byte : text)
        key += wchar_t(static_cast<unsigned char>(byte));
    const auto [id, isNew] = mPacked.Of(key, kTextPattern);
    IAsset* patterns = Patterns(record);
    if (isNew && patterns) GeneralSerializer::CreateResourceFromMemory(*patterns->CreateResource(id, id), text);
    if (!patterns) record.Fail("there is no package");
    return id;
}

AutoPtr<ARefCounted> LineStyleSerializer::NewResourceInstance(Record& record) {
    StoredLineStyle stored;
    stored.Transfer(record);
    if (!IsWrapMode(stored.wrap))
        record.Refuse("WrapMode", "is " + std::to_string(ToUnderlying(stored.wrap)) + ", which is no wrap mode");

    // The slot starts out null and stays so when unpacking fails, so a later style with this
    // pattern tries again.
    const UString*& path = mUnpacked[stored.pattern];
    if (!path) path = UnpackFile(stored.pattern, Patterns(record), record);

    const auto cache = LineStyleCache::Current();
    if (!record.IsOk() || !cache) return nullptr;
    return cache->Acquire(KString(TextOf(path)).c_str(), stored.scale.x, stored.scale.y, stored.wrap,
                          /*reload=*/false, stored.isScreenSpace);
}

void SurfaceStyleSerializer::Fields(SurfaceStyle& style, Record& record) {
    record.Value("VIewType", style.mViewType); // Files spell it so.
    // Without a stored effect the style keeps the one it has.
    if (const auto effect = record.Link("EffectInstance", style.mEffectInstance.Get())) style.mEffectInstance = effect;
}

} // namespace QEL::Serialization
