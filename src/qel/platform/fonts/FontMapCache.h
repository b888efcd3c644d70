#pragma once

#include <qel/platform/fonts/TextStyle.h>

#include <map>

namespace QEL::Text {

class FontMapCacheIterator;

using KStringList = std::vector<KString>;

/// For each character set, the faces to try in order. For one thread at a time.
class FontMapCache {
public:
    /// Appends, without looking for duplicates.
    void Add(ECharSet charSet, KString face) { mFaces[charSet].push_back(std::move(face)); }
    void Clear(ECharSet charSet);

    /// Borrows the cache.
    FontMapCacheIterator GetFontIterator() const;

private:
    friend class FontMapCacheIterator;

    std::map<ECharSet, KStringList> mFaces;
};

class FontMapCacheIterator {
public:
    explicit FontMapCacheIterator(const FontMapCache& cache) : mCache(&cache) {}

    /// Goes to the first face of a character set. When the cache has no list for it: false, and the current list again.
    bool Initialize(ECharSet charSet);
    /// Null at the end.
    const KString* MoveNext() { return mFaces && mPosition < mFaces->size() ? &(*mFaces)[mPosition++] : nullptr; }

private:
    const FontMapCache* mCache;
    const KStringList* mFaces = nullptr;
    std::size_t mPosition = 0;
};

} // namespace QEL::Text
