#pragma once

#include <qel/edges/table/TempEdge.h>

#include <memory>

namespace QEL::Graphics {

/// What edge extraction keeps on a node, under this class id. It belongs to the thread that visits the node.
class EdgeContainer : public Identified<EdgeContainer, ARefCounted, "EdgeContainer"> {
public:
    /// Built when no table fits the mesh's buffers as they are now. `lod` is the level at which it is wanted.
    TempEdge& TableFor(const SimpleMesh& mesh, int lod);

    /// Ends a run: drops the tables of that level for which it did not ask. Those of other levels wait for their turn.
    void DropUnused(int lod);

    int TableCount() const { return int(mTables.size()); }

    /// Adds an item to the unstylized data of a type in the node's cache, where it stays until it is withdrawn.
    void Publish(AttributeLODList& cache, const UString* dataType, ARefCounted* item);
    /// Leaves alone what others have put there.
    void Withdraw(AttributeLODList& cache, const UString* dataType);

private:
    struct Table {
        std::unique_ptr<TempEdge> edges;
        int lod = 0;
        bool used = false;
    };
    using Publication = std::pair<const UString*, AutoPtr<ARefCounted>>;

    std::vector<Table> mTables;
    std::vector<Publication> mPublished;
};

} // namespace QEL::Graphics
