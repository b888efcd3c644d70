#pragma once

namespace QEL::Objects::Threads {

/// Calls a function with a value of each thread that registered one when that thread ends: for an object of a thread's
/// own that must be given back. A `thread_local` object with a destructor does the same, but the C library allocates
/// the record of each such destructor at the object's first use on a thread and ends the process when it cannot; this
/// registers without allocating. Make one, static, for each kind of object; threads may register at once.
class ThreadEnd {
public:
    explicit ThreadEnd(void (*end)(void* value)) noexcept;
    ThreadEnd(const ThreadEnd&) = delete;
    ThreadEnd& operator=(const ThreadEnd&) = delete;

    /// Calls `end(value)` when this thread ends, unless it ends the process. False, with nothing registered, when the
    /// system has no room for it.
    bool Register(void* value) noexcept;

private:
    unsigned mKey = 0;
    bool mIsValid;
};

} // namespace QEL::Objects::Threads
