#pragma once

#include <qel/platform/fonts/TextStyle.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace QEL::Text {

/// Every distinct style, numbered in order of first use. Keys, and references to styles, last until `Destroy`.
/// Thread-safe apart from that.
class TextStyleCache {
public:
    static TextStyleCache& Instance();
    /// Forgets every style: the next one gets key 0 again.
    static void Destroy();
    /// Changes with every `Destroy`, so that what is remembered of a key can tell whether the key still means it.
    static std::uint64_t Generation();

    /// The key of the equal style, which is added if there is none. Numbers count as equal within 1e-10 (infinities of
    /// one sign as equal, and NaNs as equal to one another), the oblique angle only exactly.
    StyleKey Key(const TextStyle& style);

    /// Null for a key that the cache has not handed out.
    const TextStyle* Find(StyleKey key) const;
    /// For a key that it has.
    const TextStyle& operator[](StyleKey key) const { return *Find(key); }

    std::size_t Count() const;

private:
    static std::atomic<std::uint64_t> sGeneration;

    mutable std::mutex mMutex;
    std::deque<TextStyle> mStyles;
    std::unordered_map<std::size_t, std::vector<StyleKey>> mKeysByHash;
};

} // namespace QEL::Text
