// What the processor that runs the code can do beyond what the code was built for.
#pragma once

namespace QEL::Objects {

/// Whether this processor runs code built for wide vector lanes (eight floats or four doubles to an instruction,
/// without fused products, so that each lane rounds as code built for the common instructions does). Code built for
/// them sits in functions of their own, built for those lanes, and is only called where this is true.
bool HasWideLanes();

} // namespace QEL::Objects
