#include <qel/platform/objects/lifetime/ARefCounted.h>

#include <vector>

namespace QEL::Objects {

namespace {

/// How many destructions may run one within the other on a thread before the next ones wait: a chain of owners, such
/// as groups each holding a world that holds the next group, would otherwise take stack for every link. One that waits
/// is still destroyed after its holder's destructor began and before the outermost release returns; only that it may
/// run after its holder has gone differs, so a destructor must not reach back through a pointer that it does not hold.
/// Deep enough that a scene's own nesting (groups within groups, each world a tree of cells) never comes near it, and
/// shallow enough that the destructions within it take no more than a small part of a worker thread's stack.
constexpr int kDeepestDestruction = 1024;

/// On each thread: how deep its destructions are nested, and those that wait for the outermost one to end, made when
/// the first must wait. Plain values, so that objects destroyed while the thread ends find them whole; read at every
/// destruction, so in the static block of the thread, one lookup.
struct DestructionNest {
    int depth = 0;
    std::vector<const ARefCounted*>* waiting = nullptr;
};
[[gnu::tls_model("initial-exec")]] constinit thread_local DestructionNest tNest;

/// Out of line, so that a destruction within no other, the common kind, takes only a few instructions more.
[[gnu::noinline]] void DestroyNested(const ARefCounted& object, DestructionNest& nest) {
    if (nest.depth >= kDeepestDestruction) {
        if (!nest.waiting) nest.waiting = new std::vector<const ARefCounted*>;
        nest.waiting->push_back(&object);
        return;
    }
    ++nest.depth;
    delete &object;
    --nest.depth;
}

[[gnu::noinline]] void DestroyWaiting(DestructionNest& nest) {
    // Each may leave more; the last first, so that the list of a chain holds one at a time.
    while (!nest.waiting->empty()) {
        const ARefCounted* next = nest.waiting->back();
        nest.waiting->pop_back();
        delete next;
    }
    delete nest.waiting;
    nest.waiting = nullptr;
}

} // namespace

const UString* ARefCounted::ClassName() const {
    return "ARefCounted"_id;
}

AutoPtr<ARefCounted> ARefCounted::CloneObject() const {
    return nullptr;
}

void ARefCounted::Destroy() const {
    mRefCount.store(kDying, std::memory_order_relaxed);
    DestructionNest& nest = tNest;
    if (nest.depth > 0) [[unlikely]] {
        DestroyNested(*this, nest);
        return;
    }
    // The outermost destruction on this thread ends those that wait.
    nest.depth = 1;
    delete this;
    if (nest.waiting) [[unlikely]]
        DestroyWaiting(nest);
    nest.depth = 0;
}

} // namespace QEL::Objects
