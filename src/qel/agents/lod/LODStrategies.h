#pragma once

#include <qel/agents/lod/ILODStrategy.h>
#include <qel/platform/objects/support/FunctionRef.h>

#include <array>
#include <mutex>

namespace QEL::Graphics {

/// Gives the levels of one band their schema levels.
class ILODMapSchema : public ARefCounted {
public:
    virtual int operator()(int level) const = 0;
};

/// One schema level for the whole band.
class DefaultLODMapSchema final : public Identified<DefaultLODMapSchema, ILODMapSchema, "DefaultLODMapSchema"> {
public:
    explicit DefaultLODMapSchema(int schemaLevel) : mSchemaLevel(schemaLevel) {}

    int operator()(int) const override { return mSchemaLevel; }

private:
    int mSchemaLevel;
};

/// Keeps the settings and the map, in which the three bands are the schema levels 2, 3 and 4. It leaves the levels of
/// a state as they are.
///
/// A map that the host gives stands, in clones too, until a threshold is set. `BuildLODToSchemaMap` of this class
/// builds it afresh from the settings, with an entry for every level.
class ALODStrategy : public Prototype<ALODStrategy, ILODStrategy, "QEL.Gfx.ALODStrategy"> {
public:
    ALODStrategy();
    /// The map is built afresh from the settings, unless the source's was given.
    ALODStrategy(const ALODStrategy& other);

    void ComputeLOD(TraversalState&) override {}

    void BuildLODToSchemaMap() override;
    std::span<const int> RawToSchemaMap() const override { return mMap; }
    void RawToSchemaMap(std::vector<int> map) override;
    int MaxLODCount() const override { return static_cast<int>(mMap.size()); }
    int MapLODToSchema(float lod) const override { return mMap[WholeLevel(lod, MaxLODCount())]; }

    int InvisibleThreshold() const override { return mSettings.invisibleThreshold; }
    void InvisibleThreshold(int level) override {
        mSettings.invisibleThreshold = level;
        mMapIsGiven = false;
    }
    int ImposterThreshold() const override { return mSettings.imposterThreshold; }
    void ImposterThreshold(int level) override {
        mSettings.imposterThreshold = level;
        mMapIsGiven = false;
    }
    int LowResThreshold() const override { return mSettings.lowResThreshold; }
    void LowResThreshold(int level) override {
        mSettings.lowResThreshold = level;
        mMapIsGiven = false;
    }
    int MidResThreshold() const override { return mSettings.midResThreshold; }
    void MidResThreshold(int level) override {
        mSettings.midResThreshold = level;
        mMapIsGiven = false;
    }
    int StylizationThreshold() const override { return mSettings.stylizationThreshold; }
    void StylizationThreshold(int level) override { mSettings.stylizationThreshold = level; }
    bool DrawImpostorsForCells() const override { return mSettings.drawImpostorsForCells; }
    void DrawImpostorsForCells(bool draw) override { mSettings.drawImpostorsForCells = draw; }

    float TimePressure() const override { return mSettings.time.value; }
    void TimePressure(float pressure) override { mSettings.time.value = pressure; }
    float TimeWeight() const override { return mSettings.time.weight; }
    void TimeWeight(float weight) override { mSettings.time.weight = weight; }
    float CachePressure() const override { return mSettings.cache.value; }
    void CachePressure(float pressure) override { mSettings.cache.value = pressure; }
    float CacheWeight() const override { return mSettings.cache.weight; }
    void CacheWeight(float weight) override { mSettings.cache.weight = weight; }
    float CombinedPressure() const override { return mSettings.time.Factor() * mSettings.cache.Factor(); }

    float ComplexityWeight() const override { return mSettings.complexityWeight; }
    void ComplexityWeight(float weight) override { mSettings.complexityWeight = weight; }
    int MinObjectComplexity() const override { return mSettings.minObjectComplexity; }
    void MinObjectComplexity(int complexity) override { mSettings.minObjectComplexity = complexity; }
    int FixedLOD() const override { return mSettings.fixedLOD; }
    void FixedLOD(int level) override { mSettings.fixedLOD = level; }

protected:
    enum EBand { LowBand, MidBand, HighBand, BandCount };

    struct Pressure {
        float Factor() const { return on ? 1 - value * weight : 1; }

        float value = 0;
        float weight = 1;
        bool on = false;
    };

    struct Settings {
        int invisibleThreshold = 1;
        int imposterThreshold = 3;
        int lowResThreshold = 6;
        int midResThreshold = 10;
        int stylizationThreshold = 4;
        bool drawImpostorsForCells = true;
        Pressure time;
        Pressure cache;
        float complexityWeight = 1;
        int minObjectComplexity = 64;
        int fixedLOD = -1;
    };

    /// `lod` rounded down into 0 .. count - 1; 0 when it is not a number.
    static int WholeLevel(float lod, int count) {
        return lod > 0 ? static_cast<int>(std::min(lod, static_cast<float>(count - 1))) : 0;
    }

    void FillMap(FunctionRef<int(EBand, int level)> schemaLevelOf);

    Settings mSettings;
    /// Whether the map is the one that `RawToSchemaMap` set.
    bool mMapIsGiven = false;

private:
    std::vector<int> mMap;
};

/// A strategy whose level is the logarithm of a size, with a schema for each band.
///
/// Its map is built once, by the first `ComputeLOD` at the latest, unless the host gave one. Thresholds set after that
/// take effect in a clone.
class LogarithmicLODStrategy : public ALODStrategy {
public:
    void BuildLODToSchemaMap() override;

    /// The share of the screen from which a strategy that goes by area answers the top level.
    float AreaThreshold() const { return mAreaThreshold; }
    void AreaThreshold(float area) { mAreaThreshold = area; }
    /// Multiplies the size before the logarithm is taken.
    float SizeFactor() const { return mSizeFactor; }
    void SizeFactor(float factor) { mSizeFactor = factor; }
    /// Both at once: the area threshold, and its reciprocal as the size factor. A larger scale gives coarser levels.
    /// Setting it has the map built again, and so must not happen during a walk. A scale that is negative, -0 too, or
    /// not a number is ignored.
    float LODScale() const { return mAreaThreshold; }
    void LODScale(float scale);

protected:
    LogarithmicLODStrategy(int lowSchemaLevel, int midSchemaLevel, int highSchemaLevel);
    LogarithmicLODStrategy(const LogarithmicLODStrategy& other);

    void WriteLevels(TraversalState& state, int level);

private:
    float mAreaThreshold = 0.5f;
    float mSizeFactor = 2.0f;
    std::array<AutoPtr<ILODMapSchema>, BandCount> mSchemas;
    std::atomic<bool> mMapIsBuilt = false;
    std::mutex mMapMutex;
};

/// The default: one level for each doubling of the node's diameter in pixels. The bands have schema levels 4, 8, 12.
class PixelBasedLODStrategy
    : public Prototype<PixelBasedLODStrategy, LogarithmicLODStrategy, "QEL.Gfx.PixelBasedLODStrategy"> {
public:
    PixelBasedLODStrategy() : Prototype(4, 8, 12) {}

    void ComputeLOD(TraversalState& state) override;
};

/// Goes by the share of the screen that the node covers, whatever the resolution. The bands have schema levels 4,
/// 8, 10.
class ScreenWidthLODStrategy
    : public Prototype<ScreenWidthLODStrategy, LogarithmicLODStrategy, "QEL.Gfx.ScreenWidthLODStrategy"> {
public:
    ScreenWidthLODStrategy() : Prototype(4, 8, 10) {}

    void ComputeLOD(TraversalState& state) override;
};

} // namespace QEL::Graphics
