#pragma once

// The model of symbol definitions as callers name it: an instance of a definition, and composites of instances. The
// definitions themselves are those that `SAX2Parser` reads.

#include <qel/platform/symbols/SymbolDefinition.h>

#include <memory>
#include <string>
#include <vector>

namespace QrmModel {

using SymbolDefinition = QEL::Symbols::SymbolDefinition;

struct UnicodeString {
    /// UTF-8, the narrow form that every narrow path and text of the symbol library is read in.
    static std::string WideCharToMultiByte(const wchar_t* text);
};

/// One use of a symbol definition.
class SymbolInstance {
public:
    /// Along a line, the one use that the stylization engine makes.
    static constexpr int kLineUsage = 2;

    /// Takes ownership of `definition`, and deletes the one held before. Null leaves none.
    void AdoptSymbolDefinition(SymbolDefinition* definition) { mDefinition.reset(definition); }
    /// Null when none was adopted.
    const SymbolDefinition* GetSymbolDefinition() const { return mDefinition.get(); }

    void SetUsageContext(int context) { mUsageContext = context; }
    int GetUsageContext() const { return mUsageContext; }

private:
    std::unique_ptr<SymbolDefinition> mDefinition;
    int mUsageContext = 0;
};

/// Owns the instances that it holds, in the order they were added.
class SymbolInstanceCollection {
public:
    /// Takes ownership of `instance`; null adds nothing.
    void Adopt(SymbolInstance* instance);

    int GetCount() const { return int(mInstances.size()); }
    SymbolInstance* GetAt(int index) const { return mInstances.at(index).get(); }

private:
    std::vector<std::unique_ptr<SymbolInstance>> mInstances;
};

/// Symbol instances drawn one after the other. Deleting it deletes the instances and their definitions.
class CompositeSymbolization {
public:
    SymbolInstanceCollection* GetSymbolCollection() { return &mSymbols; }
    const SymbolInstanceCollection* GetSymbolCollection() const { return &mSymbols; }

private:
    SymbolInstanceCollection mSymbols;
};

} // namespace QrmModel
