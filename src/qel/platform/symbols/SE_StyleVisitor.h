#pragma once

#include <qel/platform/symbols/QrmModel.h>

#include <vector>

namespace QEL::Symbols {

class RS_SymbolManager;
class SE_BufferPool;
struct SE_Symbolization;

/// Turns the symbol instances of a composite into symbolizations, ready to be evaluated and drawn. The symbol manager
/// and the buffer pool may be null: definitions name no outside symbol, and line buffers are made as they are needed.
class SE_StyleVisitor {
public:
    SE_StyleVisitor(RS_SymbolManager* manager, SE_BufferPool* pool) : mManager(manager), mPool(pool) {}

    /// Appends one new symbolization, which the caller deletes, for each instance of `composite` that holds a
    /// definition, in the composite's order. They share nothing with the composite, which may be deleted at once. A
    /// null composite adds nothing.
    void Convert(std::vector<SE_Symbolization*>& symbolizations, QrmModel::CompositeSymbolization* composite) const;

    RS_SymbolManager* SymbolManager() const { return mManager; }
    SE_BufferPool* BufferPool() const { return mPool; }

private:
    RS_SymbolManager* mManager;
    SE_BufferPool* mPool;
};

} // namespace QEL::Symbols
