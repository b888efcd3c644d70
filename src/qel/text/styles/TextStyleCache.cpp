#include <qel/text/styles/TextStyleCache.h>

#include <qel/platform/objects/support/Containers.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

namespace QEL::Text {
namespace {

constexpr float kTolerance = 1e-10f;

/// From here on neighbouring floats lie further apart than the tolerance, so that near means equal.
constexpr float kCoarserThanTolerance = 1.0f / 256;

auto ExactFields(const TextStyle& s) {
    return std::tie(s.Typeface, s.CharSet, s.Pitch, s.Family, s.IsSHX, s.Weight, s.Italic, s.ObliqueAngle, s.Underline,
                    s.Strikethrough, s.Overline, s.FixedSize);
}

auto NearFields(const TextStyle& s) {
    const vec4f& back = s.BackgroundColor;
    return std::array{s.Color.x,     s.Color.y,        s.Color.z,    s.Color.w,    back.x,
                      back.y,        back.z,           back.w,       s.Height,     s.WidthFactor,
                      s.Type15Value, s.CharacterSpace, s.Escapement, s.Orientation};
}

bool AreEqual(const TextStyle& a, const TextStyle& b) {
    // Equal infinities and two NaNs are near too: a style that equals no copy of itself would be added again each time
    // that it is keyed, and text whose height overflows is keyed at every layout.
    const auto isNear = [](float x, float y) {
        return x == y || (std::isnan(x) && std::isnan(y)) || std::abs(x - y) < kTolerance;
    };
    return ExactFields(a) == ExactFields(b) && std::ranges::equal(NearFields(a), NearFields(b), isNear);
}

std::size_t Hash(const TextStyle& style) {
    std::size_t hash = std::apply([](const auto&... fields) { return HashOf(fields...); }, ExactFields(style));
    for (const float value : NearFields(style))
        hash = HashOf(hash, std::abs(value) > kCoarserThanTolerance ? value : 0.0f);
    return hash;
}

} // namespace

std::atomic<std::uint64_t> TextStyleCache::sGeneration{0};

TextStyleCache& TextStyleCache::Instance() {
    static auto* const sInstance = new TextStyleCache;
    return *sInstance;
}

void TextStyleCache::Destroy() {
    TextStyleCache& cache = Instance();
    const std::lock_guard lock(cache.mMutex);
    cache.mKeysByHash.clear();
    cache.mStyles.clear();
    ++sGeneration;
}

std::uint64_t TextStyleCache::Generation() {
    return sGeneration.load();
}

StyleKey TextStyleCache::Key(const TextStyle& style) {
    const std::size_t hash = Hash(style);
    const std::lock_guard lock(mMutex);

    std::vector<StyleKey>& candidates = mKeysByHash[hash];
    for (const StyleKey key : candidates)
        if (AreEqual(mStyles[key], style)) return key;

    mStyles.push_back(style);
    return candidates.emplace_back(static_cast<StyleKey>(mStyles.size() - 1));
}

const TextStyle* TextStyleCache::Find(StyleKey key) const {
    const std::lock_guard lock(mMutex);
    return key < mStyles.size() ? &mStyles[key] : nullptr;
}

std::size_t TextStyleCache::Count() const {
    const std::lock_guard lock(mMutex);
    return mStyles.size();
}

} // namespace QEL::Text
