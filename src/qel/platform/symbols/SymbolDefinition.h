#pragma once

#include <qel/platform/symbols/SE_RenderStyle.h>

namespace QEL::Symbols {

/// What a file in the format of docs/symbols.md says. Lengths are in millimetres.
struct SymbolDefinition {
    bool sizedInDeviceUnits = false;
    /// In drawing order.
    std::vector<SE_RenderStyle> layers;
};

} // namespace QEL::Symbols
