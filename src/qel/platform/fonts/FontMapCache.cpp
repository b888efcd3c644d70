/*
 * Empties face lists and points iterators at the cache's own lists, not at copies.
 */
#include <qel/platform/fonts/FontMapCache.h>

namespace QEL::Text {

// The entry itself stays, so `Initialize` still returns true for this character set.
void FontMapCache::Clear(ECharSet charSet) {
    if (const auto found = mFaces.find(charSet); found != mFaces.end()) found->second.clear();
}

FontMapCacheIterator FontMapCache::GetFontIterator() const {
    return FontMapCacheIterator(*this);
}

bool FontMapCacheIterator::Initialize(ECharSet charSet) {
    mPosition = 0;
    const auto found = mCache->mFaces.find(charSet);
    if (found == mCache->mFaces.end()) return false;

    mFaces = &found->second;
    return true;
}

} // namespace QEL::Text
