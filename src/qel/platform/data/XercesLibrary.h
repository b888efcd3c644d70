#pragma once

namespace QEL::Data {

/// Starts Xerces for the rest of the process. Its own start-up is not thread-safe, so every parser comes through here.
void RequireXerces();

} // namespace QEL::Data
