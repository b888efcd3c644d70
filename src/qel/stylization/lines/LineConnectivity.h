#pragma once

#include <qel/platform/devices/buffers/AIndexBuffer.h>
#include <qel/platform/devices/buffers/AVertexBuffer.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Objects {
template <class T>
class Polyline;
}

namespace QEL::Graphics {

/// Who made a connectivity. Hosts may use further values.
enum class ConnectivityType : int {
    Edges = 0,
    Any = 2, ///< Only for `LineConnectivityContainer::Clear`.
};

/// Which segments of a line list form polylines. Each polyline is a range of entries: positions in the index buffer,
/// or vertex numbers where there is none. Any number of threads may read it while none changes it.
class LineConnectivity : public Identified<LineConnectivity, ARefCounted, "QEL.Graphics.LineConnectivity"> {
public:
    /// A closed polyline ends one entry early, before the repetition of its first point.
    struct Record {
        int first = 0;
        int last = 0;

        bool IsClosed() const { return (first ^ last) % 2 == 0; }
        bool operator==(const Record&) const = default;
    };

    /// `last` is the entry that ends the last segment, the closing one if there is one.
    void AddPolyline(int first, int last, bool closed);

    int PolylineCount() const { return int(mRecords.size() / 2); }
    Record GetPolyline(int index) const { return {mRecords[2 * index], mRecords[2 * index + 1]}; }
    /// First and last of one polyline after the other.
    std::span<const int> Records() const { return mRecords; }

    /// The first point and the end of every segment, as far as the buffers hold them. Answers whether it is closed.
    bool GetPolyline(int index, Polyline<float>& out) const;

    /// A line list of those polylines over the same vertices; one that the index buffer does not hold is left out.
    /// Without an index buffer it warns and answers null.
    AutoPtr<AIndexBuffer> GetPolylinesForRender(std::span<const int> polylines) const;

    /// Gives `result`, which may be either source, new buffers and the records of `a` followed by those of `b`.
    /// False, and nothing changes, unless both have plain vertex buffers of one format, and either no indices or
    /// indices of one width that also suffices for the result.
    static bool Merge(const LineConnectivity& a, const LineConnectivity& b, LineConnectivity& result);

    AutoPtr<AVertexBuffer> mVertexBuffer;
    /// Null for an item without indices.
    AutoPtr<AIndexBuffer> mIndexBuffer;
    /// The item that is described. An identity only: not held, and never read through.
    const IRenderItem* mpRenderItem = nullptr;
    ConnectivityType mType = ConnectivityType::Edges;

private:
    std::vector<int> mRecords;
};

/// The attachment in which a node keeps the connectivities of its line items. It belongs to the thread that visits or
/// changes the node.
class LineConnectivityContainer
    : public Identified<LineConnectivityContainer, ARefCounted, "LineConnectivityContainer"> {
public:
    static const UString* LineConnectivityContainerID() { return InterfaceID(); }

    /// The connectivity that a node keeps for an item; null without one, or without a node.
    static LineConnectivity* Find(const ARenderNode* node, const IRenderItem* item);

    /// Null is ignored.
    void AddConnectivity(AutoPtr<LineConnectivity> connectivity);
    /// Both mean the first that was added for the item.
    LineConnectivity* GetConnectivity(const IRenderItem* item) const;
    void RemoveConnectivity(const IRenderItem* item);
    void Clear(ConnectivityType type = ConnectivityType::Any);

    std::span<const AutoPtr<LineConnectivity>> Connectivities() const { return mConnectivities; }

private:
    std::vector<AutoPtr<LineConnectivity>> mConnectivities;
};

} // namespace QEL::Graphics
