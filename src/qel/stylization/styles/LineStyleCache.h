#pragma once

#include <qel/stylization/styles/LineStyle.h>

namespace QEL::Graphics {

/// The parsed symbol definitions, by path. Thread-safe.
class SymbolResourceCache : public ResourceCache<SymbolResource> {
public:
    static const UString* Name() { return "SymbolListCache"_id; }

    /// A copy of its own for the caller; null when the file holds no definition, or there is no style engine.
    AutoPtr<SymbolResource> Acquire(const wchar_t* path, bool reload);
    /// Parses a text of `char` or `wchar_t`, and keeps nothing.
    template <class Char>
    AutoPtr<SymbolResource> Acquire(const Char* text, unsigned length);
};

/// One shared, evaluated line style for each file, scale, wrap mode and space. A clone is empty. Thread-safe.
class LineStyleCache : public Prototype<LineStyleCache, ARefCounted, "LineStyleCache">,
                       public ResourceCache<LineStyle> {
public:
    LineStyleCache() = default;
    LineStyleCache(const LineStyleCache&) : LineStyleCache() {}

    static const UString* Name() { return InterfaceID(); }
    /// `Sys::Caches().LineStyles()` as what it is; null while the toolkit is not started.
    static AutoPtr<LineStyleCache> Current();

    /// Such as "dash.xmlScaleX1ScaleY2.5WrapMode10", whose last digit is `screenSpace`. Stored files rely on this form.
    static const UString* ComputeLineStyleKey(const wchar_t* path, double scaleX, double scaleY, ESymbolWrapMode wrap,
                                              bool screenSpace);

    /// Null when the file holds no definition. `reload` reads it again, and replaces the style for later callers.
    AutoPtr<LineStyle> Acquire(const wchar_t* path, double scaleX, double scaleY, ESymbolWrapMode wrap, bool reload,
                               bool screenSpace);
    /// A new style, which is not kept, from a text of `char` or `wchar_t`. It keeps the text, which a save stores as
    /// its pattern's file.
    template <class Char>
    AutoPtr<LineStyle> Acquire(const Char* text, unsigned length, double scaleX, double scaleY, ESymbolWrapMode wrap,
                               bool screenSpace);

    /// Changes the evaluated styles that run along lines, and reports an error for each other one. An unknown mode is
    /// reported and taken as `Bend`.
    static void SetWrapMode(SymbolResource* resource, ESymbolWrapMode wrap);

    SymbolResourceCache& SymbolResources() { return mSymbolResources; }

private:
    SymbolResourceCache mSymbolResources;
};

} // namespace QEL::Graphics
