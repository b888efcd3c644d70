#pragma once

#include <qel/platform/objects/Core.h>

/// The effects that every device has, and the class of their instances.
namespace QEL::Devices::StockEffectNames {

/// SolidEffectInstance
inline const UString* Solid() {
    return "Stock_Solid"_id;
}

/// SolidEffectInstance that asks for texture coordinates even before it has a texture.
inline const UString* SolidTex() {
    return "Stock_SolidT"_id;
}

/// SolidEffectInstance with an alpha cut-off, for pictures of ids.
inline const UString* SolidCutOut() {
    return "Stock_SolidCutOut"_id;
}

/// BasicMaterialEffectInstance
inline const UString* BasicMaterial() {
    return "Stock_BasicMaterial"_id;
}

/// DepthMapEffectInstance
inline const UString* DepthMap() {
    return "Stock_DepthMap"_id;
}

/// SymbolSetEffectInstance
inline const UString* SymbolSet() {
    return "Stock_SymbolSet"_id;
}

/// LayeredEffectInstance
inline const UString* Layered() {
    return "Stock_Layered"_id;
}

} // namespace QEL::Devices::StockEffectNames
