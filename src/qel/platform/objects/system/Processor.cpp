/*
 * Asks the processor for AVX2 on the first call and keeps the answer; off x86-64 it is always
 * false.
 */
#include <qel/platform/objects/system/Processor.h>

#include <qel/platform/objects/support/CodePlacement.h>

namespace QEL::Objects {

QEL_PICK_ROAD bool HasWideLanes() {
#if defined(__x86_64__)
    static const bool hasThem = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return hasThem;
#else
    return false;
#endif
}

} // namespace QEL::Objects
