#pragma once

#include <qel/platform/devices/device/targets/IBaseRaster.h>

#include <vector>

namespace QEL::Devices {

/// One picture within an atlas, in texels from the top left corner.
struct Chart {
    const UString* name = nullptr;
    vec2i origin;
    vec2i size;
    int userId = 0;
};

using ChartList = std::vector<Chart>;

/// Divides a raster into charts. They are placed left to right in rows, each with the guard band around it, so the same
/// settings and the same charts in the same order always give the same places. Give the settings first.
class AAtlas : public Identified<AAtlas, ARefCounted, "AAtlas"> {
public:
    static constexpr int kNoChart = -1;

    /// May be null. The atlas keeps it alive, unless it is a texture that keeps this atlas.
    IBaseRaster* BaseRaster() const { return mBase; }
    void BaseRaster(IBaseRaster* raster);

    /// Of the whole atlas; for a uniform atlas, of one cell.
    const vec2i& Size() const { return mSize; }
    void Size(const vec2i& size) { mSize = size; }

    /// Of the whole atlas, whatever its kind: what the charts' coordinates are to be divided by. (0, 0) when unknown,
    /// and there is then no limit to what fits.
    virtual vec2i Extent() const;

    int GuardBand() const { return mGuardBand; }
    void GuardBand(int texels) { mGuardBand = texels; }
    const vec4f& ClearColor() const { return mClearColor; }
    void ClearColor(const vec4f& color) { mClearColor = color; }

    /// The new chart's index; kNoChart when it does not fit, or its size is negative.
    int AddChart(const UString* name, const vec2i& size = {}, int userId = 0);

    const ChartList& Charts() const { return mCharts; }
    /// Null when there is no such chart.
    const Chart* ChartAt(int index) const;

protected:
    AAtlas() = default;
    AAtlas(IBaseRaster* raster, const vec2i& size, int guardBand);

    virtual vec2i ChartSize(const vec2i& asked) const = 0;

private:
    friend class ARenderTexture;

    void SettleOwnership();

    IBaseRaster* mBase = nullptr;
    AutoPtr<IBaseRaster> mBaseReference; ///< Null while it would close a cycle.
    vec2i mSize;
    int mGuardBand = 1;
    vec4f mClearColor;
    ChartList mCharts;
    vec2i mPen;
    int mRowHeight = 0;
};

/// All charts are cells of one size, whatever is asked.
class UniformAtlas : public Identified<UniformAtlas, AAtlas, "UniformAtlas"> {
public:
    UniformAtlas() = default;
    UniformAtlas(IBaseRaster* raster, const vec2i& cellSize, int guardBand) : Identified(raster, cellSize, guardBand) {}

private:
    vec2i ChartSize(const vec2i&) const override { return Size(); }
};

/// Every chart has the size that is asked.
class NonUniformAtlas : public Identified<NonUniformAtlas, AAtlas, "NonUniformAtlas"> {
public:
    vec2i Extent() const override { return BaseRaster() ? AAtlas::Extent() : Size(); }

private:
    vec2i ChartSize(const vec2i& asked) const override { return asked; }
};

} // namespace QEL::Devices
