/*
 * Keeps one value per thread under a pthread key whose destructor is `end`; the system skips
 * threads whose value is null.
 */
#include <qel/platform/objects/threads/ThreadEnd.h>

#include <pthread.h>

namespace QEL::Objects::Threads {

ThreadEnd::ThreadEnd(void (*end)(void*)) noexcept {
    pthread_key_t key{};
    mIsValid = pthread_key_create(&key, end) == 0;
    mKey = unsigned(key);
}

bool ThreadEnd::Register(void* value) noexcept {
    return mIsValid && pthread_setspecific(pthread_key_t(mKey), value) == 0;
}

} // namespace QEL::Objects::Threads
