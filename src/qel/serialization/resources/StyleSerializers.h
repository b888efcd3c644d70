#pragma once

#include <qel/nodes/surfaces/SurfaceStyle.h>
#include <qel/serialization/Serializer.h>
#include <qel/serialization/fragments/FileSerializers.h>
#include <qel/stylization/styles/LineStroke.h>
#include <qel/stylization/styles/LineStyle.h>

#include <map>

namespace QEL::Serialization {

/// The weight is stored with its unit; one from a file without the unit is read as millimetres.
class LineStrokeSerializer : public SerializerOf<LineStrokeSerializer, LineStroke> {
public:
    std::string_view GetDataStoreID() const override { return "line_stroke"; }
    void Fields(LineStroke& stroke, Record& record);
};

/// Stores the style's pattern file, once for all its styles. A style that was made from a text stores that text as its
/// pattern's file, once for each text, and loads as a style of that file.
class LineStyleSerializer : public SerializerOf<LineStyleSerializer, LineStyle> {
public:
    /// The id of a pattern stored from a text, before the suffix that sets it apart from the others.
    static constexpr std::string_view kTextPattern = "pattern.xml";

    std::string_view GetDataStoreID() const override { return "line_style"; }
    void Fields(LineStyle& style, Record& record);

protected:
    AutoPtr<ARefCounted> NewResourceInstance(Record& record) override;

private:
    /// The ids under which the pattern is stored.
    std::string PackPattern(std::wstring_view path, Record& record);
    std::string PackText(const std::string& text, Record& record);

    /// The id of each pattern that was written.
    StoredFileIds mPacked;
    /// The temporary file of each pattern that was read.
    std::map<KString, const UString*> mUnpacked;
};

class SurfaceStyleSerializer : public SerializerOf<SurfaceStyleSerializer, SurfaceStyle> {
public:
    std::string_view GetDataStoreID() const override { return "surface_style"; }
    void Fields(SurfaceStyle& style, Record& record);
};

} // namespace QEL::Serialization
