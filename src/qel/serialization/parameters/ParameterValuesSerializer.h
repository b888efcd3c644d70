#pragma once

#include <qel/serialization/Record.h>

namespace QEL::Devices {
class AParameterSet;
class ParameterValues;
} // namespace QEL::Devices

namespace QEL::Serialization {

/// Stores the values of an effect instance, as part of its record. Names, types and sizes are not stored: they are
/// those of the effect's `parameters`.
class ParameterValuesSerializer {
public:
    ParameterValuesSerializer() = delete;

    /// Reading fails when a package holds no values at all.
    static void Transfer(ParameterValues& values, const AParameterSet& parameters, Record& record);
};

} // namespace QEL::Serialization
