#pragma once

#include <qel/platform/symbols/SymbolDefinition.h>

#include <map>
#include <stdexcept>

namespace QEL::Symbols {

struct DefinitionError : std::runtime_error {
    using runtime_error::runtime_error;
};

/// The grammar of symbol definitions, apart from any XML parser. It is told the parts of a well-formed document in
/// order, in UTF-8, and throws a `DefinitionError` at the first that is wrong.
class DefinitionBuilder {
public:
    using Attributes = std::map<std::string, std::string>;

    void StartElement(const std::string& name, Attributes attributes);
    void Characters(std::string_view text);
    void EndElement();

    SymbolDefinition Take() { return std::move(mDefinition); }

private:
    /// The depth of the open element.
    enum ELevel { Document, Definition, Layer, Primitive };

    /// Null unless the open element is a text.
    SE_RenderText* OpenText();

    SymbolDefinition mDefinition;
    int mLevel = Document;
};

} // namespace QEL::Symbols
