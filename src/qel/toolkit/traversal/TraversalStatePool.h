#pragma once

#include <memory>

namespace QEL::Graphics {

class TraversalState;

/// Keeps used traversal states, with their storage and client states, for the next walk.
///
/// Each thread takes from, and gives to, a stock of its own, newest first. Stocks meet only to pass batches through a
/// shared one, as they must when one thread makes the states and another draws them.
class TraversalStatePool {
public:
    TraversalStatePool() = delete;

    /// Its values are those of its last use.
    static std::unique_ptr<TraversalState> Take();
    /// Throws nothing: where the stock cannot grow, the state is deleted.
    static void Give(std::unique_ptr<TraversalState> state);

    /// Destroys the states of all stocks, and from then until the next `Take` every state that is given back.
    /// No other thread may be using the pool.
    static void ResetPool();
};

} // namespace QEL::Graphics
