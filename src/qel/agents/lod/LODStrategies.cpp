/*
 * Turns the measured size of a node into a raw level on a logarithmic scale, and looks that level
 * up in a table of schema levels. The table is filled from the band thresholds or given whole by
 * the caller. The logarithmic strategies put off filling it until a level is first written, since
 * their schemas do not exist yet while the base class is constructed.
 */
#include <qel/agents/lod/LODStrategies.h>

#include <qel/toolkit/traversal/TraversalState.h>

#include <cmath>

namespace QEL::Graphics {

ALODStrategy::ALODStrategy() : mMap(kLODCount) {
    ALODStrategy::BuildLODToSchemaMap();
}

ALODStrategy::ALODStrategy(const ALODStrategy& other)
    : Prototype(other), mSettings(other.mSettings), mMapIsGiven(other.mMapIsGiven), mMap(other.mMap.size()) {
    // Only a given map is copied; any other is filled again from the copied settings.
    if (mMapIsGiven)
        mMap = other.mMap;
    else
        ALODStrategy::BuildLODToSchemaMap();
}

void ALODStrategy::BuildLODToSchemaMap() {
    FillMap([](EBand band, int) { return kCoarsestDrawnLOD + band; });
}

void ALODStrategy::RawToSchemaMap(std::vector<int> map) {
    if (map.empty()) return;
    mMap = std::move(map);
    // Keeps the lazy build of LogarithmicLODStrategy from overwriting the given map. The base
    // class's own build replaces it all the same.
    mMapIsGiven = true;
}

void ALODStrategy::FillMap(FunctionRef<int(EBand, int)> schemaLevelOf) {
    // A given map may have had any length.
    mMap.resize(kLODCount);
    mMapIsGiven = false;
    // The first match wins, so the tests must run from the lowest band up. The first two
    // thresholds are exclusive, the last two inclusive: with 2, 4, 6 and 8, levels 0 and 1 are
    // invisible, 2 and 3 imposters, 4 to 6 low, 7 and 8 middle, and 9 upwards high.
    const auto entryOf = [&](int level) {
        if (level < mSettings.invisibleThreshold) return kInvisibleLOD;
        if (level < mSettings.imposterThreshold) return kImposterLOD;
        if (level <= mSettings.lowResThreshold) return schemaLevelOf(LowBand, level);
        return schemaLevelOf(level <= mSettings.midResThreshold ? MidBand : HighBand, level);
    };
    for (int level = 0; level < std::ssize(mMap); ++level)
        mMap[level] = entryOf(level);
}

LogarithmicLODStrategy::LogarithmicLODStrategy(int lowSchemaLevel, int midSchemaLevel, int highSchemaLevel)
    : mSchemas{Make<DefaultLODMapSchema>(lowSchemaLevel), Make<DefaultLODMapSchema>(midSchemaLevel),
               Make<DefaultLODMapSchema>(highSchemaLevel)} {}

LogarithmicLODStrategy::LogarithmicLODStrategy(const LogarithmicLODStrategy& other)
    : ALODStrategy(other),
      mAreaThreshold(other.mAreaThreshold),
      mSizeFactor(other.mSizeFactor),
      mSchemas(other.mSchemas) {}

void LogarithmicLODStrategy::BuildLODToSchemaMap() {
    if (mMapIsBuilt.load(std::memory_order_acquire)) return;

    const std::lock_guard lock(mMapMutex);
    // Another thread may have built the map while this one waited for the lock.
    if (mMapIsBuilt.load(std::memory_order_relaxed)) return;

    if (!mMapIsGiven) FillMap([this](EBand band, int level) { return (*mSchemas[band])(level); });
    // Stored last, so that a thread which sees true without taking the lock also sees the finished
    // map.
    mMapIsBuilt.store(true, std::memory_order_release);
}

void LogarithmicLODStrategy::LODScale(float scale) {
    // Either would make every level the coarsest, and so hide every node; so would -0, whose reciprocal is -infinity.
    if (std::isnan(scale) || std::signbit(scale)) return;
    mAreaThreshold = scale;
    mSizeFactor = 1 / scale;
    mMapIsBuilt = false;
}

void LogarithmicLODStrategy::WriteLevels(TraversalState& state, int level) {
    BuildLODToSchemaMap();
    state.mRawLOD = state.mActiveRawLOD = level;
    state.mSchemaLOD = state.mActiveLOD = MapLODToSchema(static_cast<float>(level));
}

void PixelBasedLODStrategy::ComputeLOD(TraversalState& state) {
    // Each doubling of the size adds one level before pressure: 256 pixels at a factor and
    // pressure of 1 give 8.
    const float lod = std::log2(state.mPixelSize * SizeFactor()) * CombinedPressure();
    WriteLevels(state, WholeLevel(lod, kLODCount));
}

void ScreenWidthLODStrategy::ComputeLOD(TraversalState& state) {
    // The levels span this many times the smallest area that counts.
    constexpr float kAreaRange = 32768;
    // Keeps a full share just short of the level above the top one.
    constexpr float kMargin = 0.01f;

    // The count of levels is that of the map, which must be built first.
    BuildLODToSchemaMap();
    const float area = state.mScreenArea;
    // Runs from 0 at 1/32768 of the threshold to 1 at the threshold. With a threshold of 1, an
    // area of 1/32 gives log(1024) / log(32768), or 2/3. A threshold of 0 takes the first branch,
    // so its infinite factor is not used.
    const float share = area >= AreaThreshold() ? 1 : std::log(area * kAreaRange * SizeFactor()) / std::log(kAreaRange);
    const float lod = share * (static_cast<float>(MaxLODCount()) - kMargin) * CombinedPressure();
    WriteLevels(state, WholeLevel(lod, MaxLODCount()));
}

} // namespace QEL::Graphics
