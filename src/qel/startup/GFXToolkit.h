#pragma once

#include <qel/toolkit/Forward.h>

namespace QEL::Graphics {

/// Starts and stops the library. A host calls these from one thread, before and after all other use.
class GFXToolkit {
public:
    GFXToolkit() = delete;

    /// The first call starts the device library and fills the class factory; later ones only count. False when the
    /// object library is of another version or the device library does not start; false too, after a report and with
    /// nothing left started, when the start-up is refused memory or threads.
    static bool Initialize();

    /// Matches one successful `Initialize`; the last takes everything down, after which the library can be started
    /// again. False when it is not started.
    static bool Shutdown();

    /// Starts the device library's statistics and caches afresh.
    static bool Reset();
};

} // namespace QEL::Graphics
