/*
 * Turns the caller's numbers into their stored form and back, with flags and plain numbers kept as
 * one list and matrices as a count with one named element each, and answers true only when reading
 * gave values to set.
 */
#include <qel/serialization/parameters/StoredParameterValues.h>

namespace QEL::Serialization::StoredParameterValues {

namespace {

template <class T>
bool Numbers(Record& record, tValue type, std::size_t components, unsigned size, std::vector<T>& values) {
    const std::size_t capacity = components * std::max(size, 1u);
    if (record.IsWriting()) {
        values.resize(capacity);
        record.Values(kValue, values.data(), type, capacity);
        return false;
    }

    if (!record.List(kValue, values, capacity)) return false;
    // Three components and size 4 give room for 12 values: 2 values fail the record, and 7 are cut
    // to 6 below, since only whole elements count. `components` must not be 0, as the remainder
    // divides by it.
    if (values.size() > capacity || values.size() < components)
        return record.Fail("a value does not fit its parameter");

    values.resize(values.size() - values.size() % components);
    return true;
}

} // namespace

bool Bools(Record& record, unsigned size, std::vector<int>& values) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(values.size());
    for (const int value : values)
        bytes.push_back(value != 0);
    if (!Numbers(record, tValue::Bool, 1, size, bytes)) return false;

    values.clear();
    for (const std::uint8_t byte : bytes)
        values.push_back(byte != 0);
    return true;
}

bool Ints(Record& record, EParameterType type, unsigned size, std::vector<int>& values) {
    return Numbers(record, tValue::Int32, ParameterValue::ComponentCount(type), size, values);
}

bool Floats(Record& record, EParameterType type, unsigned size, std::vector<float>& values) {
    return Numbers(record, tValue::Scalar, ParameterValue::ComponentCount(type), size, values);
}

bool Matrices(Record& record, unsigned size, int singleCount, std::vector<float>& values) {
    constexpr std::size_t kComponents = 16;

    const unsigned stored = size > 0 ? record.Exchange(kCount, size) : unsigned(record.Exchange(kCount, singleCount));
    // Where 0 marks a single matrix, a stored 0 still means one matrix; where the mark is 1, a
    // stored 0 means none.
    const unsigned count = singleCount == 0 ? std::max(stored, 1u) : stored;
    if (count > std::max(size, 1u)) return record.Fail("there are more matrices than their parameter holds");

    for (unsigned i = 0; i < count; ++i) {
        values.resize(std::max(values.size(), (i + 1) * kComponents));
        if (record.Values(ElementName(int(i)), &values[i * kComponents], kComponents)) continue;

        // Only an array that claims matrices must have them all; a single matrix may be absent,
        // which counts as nothing read.
        return size > 0 && stored > 0 ? record.Fail("a matrix of an array is missing") : false;
    }
    values.resize(count * kComponents);
    return record.IsReading() && count > 0;
}

} // namespace QEL::Serialization::StoredParameterValues
