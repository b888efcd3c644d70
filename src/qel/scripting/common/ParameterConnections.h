#pragma once

#include <qel/platform/objects/strings/KString.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Devices {
struct XMLElement;
}

namespace QEL::Graphics {

/// Forwards an input of a fragment to an effect or a renderer, whenever the script sets that.
struct ParameterConnection {
    bool operator==(const ParameterConnection&) const = default;

    bool HasTarget() const { return !TextOf(target).empty(); }
    bool AppliesTo(const UString* receiver) const { return !HasTarget() || target == receiver; }

    const UString* name;      ///< Of the input.
    const UString* parameter; ///< On the receiving side.
    const UString* target;    ///< The effect or renderer; null or empty for any.
};

/// The connections of a fragment, and their XML: the element "parametershare".
struct ParameterConnections {
    static constexpr std::string_view kElementName = "parametershare";

    /// A null `parameter` means `name`.
    void AddEffect(const UString* name, const UString* parameter, const UString* effect);
    void AddRenderer(const UString* name, const UString* parameter, const UString* renderer);

    void ToXML(StringBuilderA& out) const;
    /// Adds; malformed children are skipped.
    void FromXML(const XMLElement& element);

    std::vector<ParameterConnection> effects;
    std::vector<ParameterConnection> renderers;
};

} // namespace QEL::Graphics
