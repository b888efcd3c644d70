#pragma once

#include <qel/platform/objects/Core.h>

namespace QEL::Devices {

/// The value of a parameter of type `Struct`: a plain record that it shares with whoever else holds the wrapper.
class AStructWrapper : public ARefCounted {
public:
    /// Of the record, in bytes.
    virtual std::size_t GetSize() const = 0;
};

/// Owns a copy of the record, so it never frees or outlives somebody else's.
template <class T>
class StructWrapper : public AStructWrapper {
public:
    explicit StructWrapper(const T& record = {}) : mRecord(record) {}

    T& Record() { return mRecord; }
    std::size_t GetSize() const override { return sizeof(T); }

private:
    T mRecord;
};

} // namespace QEL::Devices
