#pragma once

#include <qel/platform/devices/effects/ARenderEffect.h>

namespace QEL::Devices {

/// A new effect for one of StockEffectNames; null for any other name. Callers go through EffectCache. Its shaders are
/// compiled on the device's thread while it is handed out, and its first draw waits for them.
AutoPtr<ARenderEffect> MakeStockEffect(AVirtualDevice& device, const UString* name);

} // namespace QEL::Devices
