#pragma once

#include <cstdint>

namespace QEL::Objects {

/// As a member: numbers objects in the order in which they were made, 1 first. A key built from it comes out the same
/// in every run of a program that makes its objects in the same order, where one built from an address does not.
///
/// One counter serves the process: the objects that one thread makes are numbered in the order in which it made them.
/// A copy is a new object with a number of its own; assignment keeps the number.
class SerialNumber {
public:
    SerialNumber() noexcept : mValue(Next()) {}
    SerialNumber(const SerialNumber&) noexcept : SerialNumber() {}
    SerialNumber& operator=(const SerialNumber&) noexcept { return *this; }

    /// After 2^32 objects the numbers start again.
    std::uint32_t Value() const { return mValue; }

private:
    static std::uint32_t Next() noexcept;

    std::uint32_t mValue;
};

} // namespace QEL::Objects
