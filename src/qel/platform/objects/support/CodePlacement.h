#pragma once

/// Lays a function among those that every point pick runs, in a section of their own in each library, so that the
/// pick's code, which is spread over a few hundred functions of two libraries, lies on as few lines and pages of the
/// instruction cache as it can, wherever the rest of the library's code falls. Only for functions defined out of
/// line in a source file; it goes before the definition:
///
///     QEL_PICK_ROAD void RegionCullingAgent::Visit(...) { ... }
///
/// It changes where the code lies, never what it does.
#if defined(__GNUC__) || defined(__clang__)
#define QEL_PICK_ROAD [[gnu::section("qel.pick")]]
#else
#define QEL_PICK_ROAD
#endif
