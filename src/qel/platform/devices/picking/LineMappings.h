#pragma once

#include <qel/platform/objects/Core.h>

#include <vector>

namespace QEL::Devices {

/// Says which source line a stretch of stylized geometry came from.
struct LineMappingDesc {
    /// The stretch, both ends included. For triangles these are vertex numbers; for lines and points they are
    /// positions in the index buffer, or vertex numbers where there is none.
    std::uint32_t first = 0;
    std::uint32_t last = 0;

    std::uint32_t sourceStart = 0;
    std::uint32_t sourceEnd = 0;
    std::uint32_t lineID = 0;

    bool operator==(const LineMappingDesc&) const = default;
};

/// Attached to a geometry under `AttachmentID()`, so that picking reports source lines rather than their strokes.
class LineMappings : public Prototype<LineMappings, ARefCounted, "QEL.Devices.LineMappings"> {
public:
    static const UString* AttachmentID() { return "LineIndexMapping"_id; }

    /// In ascending order, without overlaps.
    std::vector<LineMappingDesc> mRecords;

    /// The same for all geometries made from one line buffer, or null. An identity only: never read through.
    const void* mpSource = nullptr;
};

} // namespace QEL::Devices
