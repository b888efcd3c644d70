#pragma once

#include <qel/toolkit/Forward.h>

#include <span>
#include <vector>

namespace QEL::Graphics {

/// The schema levels that have a meaning of their own. All higher ones draw the node's geometry.
inline constexpr int kInvisibleLOD = 0;
inline constexpr int kImposterLOD = 1;
inline constexpr int kCoarsestDrawnLOD = 2;

/// Turns a node's size on the screen into a level of detail, and that level into the schema level at which the node
/// is realized, cached and textured. `ComputeLOD` may run on several threads at once; setters need the strategy to
/// themselves. A clone has the settings of its source.
class ILODStrategy : public Identified<ILODStrategy, ARefCounted, "QEL.Gfx.ILODStrategy"> {
public:
    /// Reads the state's screen metrics, and writes its four levels.
    virtual void ComputeLOD(TraversalState& state) = 0;

    // The map from levels to schema levels.

    virtual void BuildLODToSchemaMap() = 0;
    virtual std::span<const int> RawToSchemaMap() const = 0;
    /// Also sets `MaxLODCount`. An empty map is ignored.
    virtual void RawToSchemaMap(std::vector<int> map) = 0;
    virtual int MaxLODCount() const = 0;
    /// A level beyond either end of the map takes the entry at that end.
    virtual int MapLODToSchema(float lod) const = 0;

    // The bands from which the map is built.

    /// Levels below it are not drawn.
    virtual int InvisibleThreshold() const = 0;
    virtual void InvisibleThreshold(int level) = 0;
    /// The others below it are drawn as imposters.
    virtual int ImposterThreshold() const = 0;
    virtual void ImposterThreshold(int level) = 0;
    /// The last level of the low band, and of the middle one.
    virtual int LowResThreshold() const = 0;
    virtual void LowResThreshold(int level) = 0;
    virtual int MidResThreshold() const = 0;
    virtual void MidResThreshold(int level) = 0;

    /// Passed on to style graphs in the traversal state.
    virtual int StylizationThreshold() const = 0;
    virtual void StylizationThreshold(int level) = 0;
    /// Otherwise the members of a cell in the imposter band are judged one by one.
    virtual bool DrawImpostorsForCells() const = 0;
    virtual void DrawImpostorsForCells(bool draw) = 0;

    // Pressures, for a strategy that trades detail for time or memory. The library's own leave them switched off.

    virtual float TimePressure() const = 0;
    virtual void TimePressure(float pressure) = 0;
    virtual float TimeWeight() const = 0;
    virtual void TimeWeight(float weight) = 0;
    virtual float CachePressure() const = 0;
    virtual void CachePressure(float pressure) = 0;
    virtual float CacheWeight() const = 0;
    virtual void CacheWeight(float weight) = 0;
    /// The factor by which they scale every level.
    virtual float CombinedPressure() const = 0;

    // Kept for hosts; no strategy of the library reads them.

    virtual float ComplexityWeight() const = 0;
    virtual void ComplexityWeight(float weight) = 0;
    virtual int MinObjectComplexity() const = 0;
    virtual void MinObjectComplexity(int complexity) = 0;
    virtual int FixedLOD() const = 0;
    virtual void FixedLOD(int level) = 0;
};

} // namespace QEL::Graphics
