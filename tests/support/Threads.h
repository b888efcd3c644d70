#pragma once

#include <qel/platform/objects/support/FunctionRef.h>

namespace QEL::Testing {

/// Runs `work` here with at least `count` threads, this one among them, serving its parallel loops and task groups
/// however many processors the machine has: for tasks that must run at once, such as tasks that wait for each other.
void WithThreads(int count, Objects::FunctionRef<void()> work);

} // namespace QEL::Testing
