#pragma once

#include <qel/platform/devices/effects/ARenderEffect.h>

namespace QEL::Devices {

/// A new effect for one of StockEffectNames; null for any other name. Callers go through EffectCache.
AutoPtr<ARenderEffect> MakeStockEffect(AVirtualDevice& device, const UString* name);

} // namespace QEL::Devices
