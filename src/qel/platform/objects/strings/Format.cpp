/*
 * Runs fmt's printf over a list of typed arguments, unpacking each variant into a dynamic store
 * and widening UTF-8 text on the way.
 */
#include <qel/platform/objects/strings/Format.h>

#include <fmt/args.h>
#include <fmt/printf.h>
#include <fmt/xchar.h>

namespace QEL::Objects::Detail {

KString Format(std::wstring_view format, std::initializer_list<FormatArgument> arguments) {
    fmt::dynamic_format_arg_store<fmt::wprintf_context> store;
    // The store copies text, so the temporary from FromUTF8 may go before vsprintf runs.
    const auto add = [&store]<class T>(const T& value) {
        if constexpr (std::is_same_v<T, std::string_view>)
            store.push_back(FromUTF8(value));
        else
            store.push_back(value);
    };
    for (const auto& argument : arguments)
        std::visit(add, argument);

    try {
        return fmt::vsprintf(format, fmt::wprintf_args(store));
    } catch (const fmt::format_error&) {
        return KString(format);
    }
}

} // namespace QEL::Objects::Detail
