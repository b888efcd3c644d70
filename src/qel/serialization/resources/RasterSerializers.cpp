/*
 * Saves and loads what describes a raster, a render target or an atlas. A target's shape is needed
 * to acquire it, so NewResourceInstance reads the shape before the object exists and
 * IBaseRasterSerializer::Fields adds the flags afterwards. A save has to write in that same order,
 * and both sides use RasterShape::Transfer to agree on it. An atlas is filled in place, its charts
 * last.
 */
#include <qel/serialization/resources/RasterSerializers.h>

#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/serialization/resources/ResourceSerializers.h>

namespace QEL::Serialization {

namespace {

/// What it takes to make a raster.
struct RasterShape {
    vec3i dimension;
    std::uint32_t format = 0;
    std::uint32_t sampleCount = 1;
    std::uint32_t sampleQuality = 0;
    std::uint32_t bitmapType = 0;

    void Transfer(Record& record) {
        record.Value("Dimension", dimension);
        record.Value("Format", format);
        record.Value("MultiSampleType", sampleCount);
        record.Value("MultiSampleQuality", sampleQuality);
        record.Value("BitmapType", bitmapType);
    }
};

// The second number is stored inverted, as whether there are mip maps: a raster with Dynamic and
// NoMipMaps starts with 1, 0.
void TransferFlags(IBaseRaster& raster, Record& record) {
    using enum ERasterFlags;
    const auto has = [&](ERasterFlags flag) { return HasAny(raster.Flags(), flag); };
    const auto stored = record.Field(
        "Flags", std::array<std::int32_t, 5>{has(Dynamic), !has(NoMipMaps), has(Readable), has(Writable), has(Shared)});
    if (!stored) return;

    const bool isDynamic = (*stored)[0] != 0;
    const bool hasMipMaps = (*stored)[1] != 0;
    // Both bits are cleared first, so that a stored value can also take a flag away. The other
    // three stay as the raster has them; their stored values are not applied.
    const ERasterFlags others = raster.Flags() & ~(Dynamic | NoMipMaps);
    raster.Flags(others | (isDynamic ? Dynamic : None) | (hasMipMaps ? None : NoMipMaps));
}

void TransferChart(Chart& chart, Record& record) {
    record.Value("origin", chart.origin);
    record.Value("size", chart.size);
    record.Value("userID", chart.userId);
    // A null name is left out where fields have names, but a positional reader expects a value in
    // this place.
    if (chart.name || record.IsReading() || record.IsPositional()) record.Value("name", chart.name);
    if (TextOf(chart.name).empty()) chart.name = nullptr;
}

// The group holds just the count; the charts are children of the atlas's own record, named "0",
// "1" and so on.
int TransferChartCount(const AAtlas& atlas, Record& record) {
    constexpr std::string_view kGroup = "Charts";
    IContainer* container = record.Container();
    Record group = record.IsWriting() && container ? record.Child(container->AddChild(EContainerKind::Group, kGroup))
                                                   : record.Child(kGroup);
    return group.Count("ChartCount", atlas.Charts().size());
}

} // namespace

void IBaseRasterSerializer::Fields(IBaseRaster& raster, Record& record) {
    if (record.IsWriting()) {
        RasterShape shape{raster.Dimension(), std::uint32_t(raster.Format()), std::uint32_t(raster.MultiSampleType()),
                          std::uint32_t(raster.MultiSampleQuality()), std::uint32_t(raster.BitmapType())};
        shape.Transfer(record);
    }
    TransferFlags(raster, record);
}

AutoPtr<ARefCounted> ATargetSerializer::NewResourceInstance(Record& record) {
    RasterShape shape;
    shape.Transfer(record);

    AVirtualDevice* device = RequireDevice(record);
    // Also covers a null device, for which RequireDevice fails the record.
    if (!record.IsOk()) return nullptr;
    return device->Targets().AcquireTarget(shape.dimension.x, shape.dimension.y, EFormat(shape.format),
                                           int(shape.sampleCount), int(shape.sampleQuality));
}

void AtlasSerializer::Fields(AAtlas& atlas, Record& record) {
    if (const auto size = record.Field("size", atlas.Size())) atlas.Size(*size);
    if (const auto band = record.Field("GuardBand", atlas.GuardBand())) atlas.GuardBand(*band);
    if (const auto raster = record.Link("BaseRaster", atlas.BaseRaster())) atlas.BaseRaster(raster.Get());
    if (const auto color = record.Field("ClearColor", atlas.ClearColor())) atlas.ClearColor(*color);

    const int count = TransferChartCount(atlas, record);
    for (int i = 0; i < count && record.IsOk(); ++i) {
        Record stored = record.Child(std::to_string(i));
        // A missing chart is skipped, so later ones move up: without "1", the chart stored as "2"
        // is added second.
        if (!stored.IsPositional() && !stored.Container()) continue;

        Chart chart = record.IsWriting() ? atlas.Charts()[i] : Chart();
        TransferChart(chart, stored);
        if (record.IsReading()) atlas.AddChart(chart.name, chart.size, chart.userId);
    }
}

} // namespace QEL::Serialization
