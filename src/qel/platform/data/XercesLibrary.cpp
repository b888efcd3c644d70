/*
 * Runs Xerces start-up once, while concurrent callers wait.
 */
#include <qel/platform/data/XercesLibrary.h>

#include <xercesc/util/PlatformUtils.hpp>

#include <mutex>

namespace QEL::Data {

void RequireXerces() {
    static std::once_flag sStarted;
    // If this throws, the next call tries again.
    std::call_once(sStarted, [] { xercesc::XMLPlatformUtils::Initialize(); });
}

} // namespace QEL::Data
