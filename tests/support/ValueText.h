#pragma once

#include <qel/platform/objects/strings/KString.h>
#include <qel/platform/objects/support/Flags.h>

#include <iomanip>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace QEL::Testing {

/// What values read as, to compare with others: numbers to 9 digits, vectors and lists component by component, enums
/// as numbers, names as their text.
class ValueText {
public:
    template <class T>
    ValueText& operator<<(const T& value) {
        std::ostringstream out;
        out << std::setprecision(9);
        if constexpr (requires { value.Data(); })
            for (std::size_t i = 0; i < sizeof(T) / sizeof(*value.Data()); ++i)
                out << value.Data()[i] << ' ';
        else if constexpr (requires { value.begin(); } && !std::is_convertible_v<T, std::string_view>)
            for (const auto& component : value)
                out << component << ' ';
        else if constexpr (std::is_enum_v<T>)
            out << +ToUnderlying(value) << ' ';
        else if constexpr (std::is_pointer_v<T>)
            out << (value ? ToUTF8(value->View()) : "(none)") << ' ';
        else
            out << value << ' ';
        mText += out.str();
        return *this;
    }

    operator std::string() const { return mText; }

private:
    std::string mText;
};

} // namespace QEL::Testing
