#pragma once

// The stored forms that parameters and the values of effect instances share. `size` is that of the parameter: 0 for a
// single value.

#include <qel/platform/devices/parameters/ParameterValue.h>
#include <qel/serialization/Record.h>

namespace QEL::Serialization::StoredParameterValues {

inline constexpr std::string_view kValue = "Value";
inline constexpr std::string_view kCount = "Count";

/// "Value::0" and so on.
inline std::string ElementName(int index) {
    return IndexedName("Value::", index);
}

// Each writes the components of all elements, padded with zeros, and answers false; or answers whether it has read
// any. More than the parameter can hold fail the record.

bool Bools(Record& record, unsigned size, std::vector<int>& values);
bool Ints(Record& record, EParameterType type, unsigned size, std::vector<int>& values);
bool Floats(Record& record, EParameterType type, unsigned size, std::vector<float>& values);
/// `singleCount` is the "Count" that marks one matrix which is no array.
bool Matrices(Record& record, unsigned size, int singleCount, std::vector<float>& values);

} // namespace QEL::Serialization::StoredParameterValues
