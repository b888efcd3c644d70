#pragma once

#include <qel/text/styles/TextStyleCache.h>

namespace QEL::Text {

inline StyleKey KeyOf(const TextStyle& style) {
    return TextStyleCache::Instance().Key(style);
}

/// For a key that was handed out since the text system last stopped.
inline const TextStyle& StyleOf(StyleKey key) {
    return TextStyleCache::Instance()[key];
}

} // namespace QEL::Text
