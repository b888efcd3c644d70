// `string.find`, `match`, `gmatch` and `gsub`, as Lua 5.1 has them, with a matcher that counts its steps as
// instructions of the running call. Lua's own matcher runs within one instruction, and a pattern that backtracks over
// a long text, as `string.rep("a*", 40) .. "b"` does, would hold the render for ever.

#include <qel/scripting/lua/LuaBindings.h>

#include <qel/scripting/lua/LuaInterpreter.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <utility>

namespace QEL::Graphics::Lua {

namespace {

constexpr char kEscape = '%';
constexpr const char* kSpecials = "^$*+?.([%-";
constexpr std::ptrdiff_t kUnfinished = -1;
constexpr std::ptrdiff_t kPosition = -2;
/// Steps are handed to the interpreter in batches, which keeps a step as cheap as Lua's own.
constexpr std::uint64_t kBatch = 1024;
/// How deep one match may nest, as later Lua has it: each optional or repeated item, and each capture, that matches
/// is matched within the one before, on the thread's stack.
constexpr int kDeepest = 200;

unsigned char Byte(const char* p) {
    return static_cast<unsigned char>(*p);
}

/// Whether `c` is of the class `%cl`.
bool IsOfClass(int c, int cl) {
    bool is = false;
    switch (std::tolower(cl)) {
    case 'a': is = std::isalpha(c); break;
    case 'c': is = std::iscntrl(c); break;
    case 'd': is = std::isdigit(c); break;
    case 'l': is = std::islower(c); break;
    case 'p': is = std::ispunct(c); break;
    case 's': is = std::isspace(c); break;
    case 'u': is = std::isupper(c); break;
    case 'w': is = std::isalnum(c); break;
    case 'x': is = std::isxdigit(c); break;
    case 'z': is = c == 0; break;
    default: return cl == c;
    }
    return std::islower(cl) ? is : !is;
}

/// `p` is the opening bracket, `last` the closing one.
bool IsInSet(int c, const char* p, const char* last) {
    bool isIn = true;
    if (*(p + 1) == '^') {
        isIn = false;
        ++p;
    }
    while (++p < last) {
        if (*p == kEscape) {
            ++p;
            if (IsOfClass(c, Byte(p))) return isIn;
        } else if (*(p + 1) == '-' && p + 2 < last) {
            p += 2;
            if (Byte(p - 2) <= c && c <= Byte(p)) return isIn;
        } else if (Byte(p) == c) {
            return isIn;
        }
    }
    return !isIn;
}

/// Holds what one match has found. Texts end in a NUL, as Lua's strings do, which the rules of 5.1 read.
class Matcher {
public:
    Matcher(lua_State* lua, const char* text, std::size_t size)
        : mLua(lua), mInterpreter(InterpreterOf(lua)), mStart(text), mEnd(text + size) {}
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;
    /// What is left over is counted too; should it be more than the call has left, its next instruction stops it.
    ~Matcher() { mInterpreter.CountWorkLater(mSteps); }

    const char* End() const { return mEnd; }

    /// Where a match of `p` that begins at `s` ends, or null.
    const char* MatchAt(const char* s, const char* p) {
        mLevel = 0;
        mDepth = 0;
        return Match(s, p);
    }

    void Step(std::uint64_t count = 1) {
        mSteps += count;
        if (mSteps >= kBatch) mInterpreter.CountWork(mLua, std::exchange(mSteps, 0));
    }

    int PushCaptures(const char* s, const char* e) {
        const int count = mLevel == 0 && s ? 1 : mLevel;
        luaL_checkstack(mLua, count, "too many captures");
        for (int i = 0; i < count; ++i)
            PushCapture(i, s, e);
        return count;
    }

    void PushCapture(int i, const char* s, const char* e) {
        if (i >= mLevel) {
            if (i != 0) luaL_error(mLua, "invalid capture index");
            lua_pushlstring(mLua, s, e - s);
            return;
        }
        const std::ptrdiff_t length = mCaptures[i].length;
        if (length == kUnfinished) luaL_error(mLua, "unfinished capture");
        if (length == kPosition)
            lua_pushinteger(mLua, mCaptures[i].start - mStart + 1);
        else
            lua_pushlstring(mLua, mCaptures[i].start, length);
    }

private:
    struct Capture {
        const char* start;
        std::ptrdiff_t length;
    };

    int CheckCapture(int l) {
        l -= '1';
        if (l < 0 || l >= mLevel || mCaptures[l].length == kUnfinished)
            return luaL_error(mLua, "invalid capture index");
        return l;
    }

    int CaptureToClose() {
        for (int level = mLevel - 1; level >= 0; --level)
            if (mCaptures[level].length == kUnfinished) return level;
        return luaL_error(mLua, "invalid pattern capture");
    }

    /// Past the single class that begins at `p`. A set is read through, as it is at each match of it: each of its
    /// characters is a step.
    const char* ClassEnd(const char* p) {
        switch (*p++) {
        case kEscape:
            if (*p == '\0') luaL_error(mLua, "malformed pattern (ends with '%%')");
            return p + 1;
        case '[': {
            const char* const set = p;
            if (*p == '^') ++p;
            do {
                if (*p == '\0') luaL_error(mLua, "malformed pattern (missing ']')");
                const bool isEscape = *p++ == kEscape;
                if (isEscape && *p != '\0') ++p;
            } while (*p != ']');
            Step(std::uint64_t(p - set));
            return p + 1;
        }
        default: return p;
        }
    }

    bool IsSingleMatch(int c, const char* p, const char* ep) {
        switch (*p) {
        case '.': return true;
        case kEscape: return IsOfClass(c, Byte(p + 1));
        case '[': Step(std::uint64_t(ep - p)); return IsInSet(c, p, ep - 1);
        default: return Byte(p) == c;
        }
    }

    bool MatchesHere(const char* s, const char* p, const char* ep) { return s < mEnd && IsSingleMatch(Byte(s), p, ep); }

    const char* MatchBalance(const char* s, const char* p) {
        if (*p == '\0' || *(p + 1) == '\0') luaL_error(mLua, "unbalanced pattern");
        if (*s != *p) return nullptr;
        const char open = *p;
        const char close = *(p + 1);
        int depth = 1;
        for (const char* at = s + 1; at < mEnd; ++at) {
            Step();
            if (*at == close) {
                if (--depth == 0) return at + 1;
            } else if (*at == open) {
                ++depth;
            }
        }
        return nullptr;
    }

    const char* MaxExpand(const char* s, const char* p, const char* ep) {
        std::ptrdiff_t count = 0;
        while (MatchesHere(s + count, p, ep))
            ++count;
        Step(std::uint64_t(count));
        for (; count >= 0; --count)
            if (const char* end = Match(s + count, ep + 1)) return end;
        return nullptr;
    }

    const char* MinExpand(const char* s, const char* p, const char* ep) {
        for (;;) {
            if (const char* end = Match(s, ep + 1)) return end;
            if (!MatchesHere(s, p, ep)) return nullptr;
            ++s;
        }
    }

    const char* StartCapture(const char* s, const char* p, std::ptrdiff_t what) {
        if (mLevel >= LUA_MAXCAPTURES) luaL_error(mLua, "too many captures");
        mCaptures[mLevel] = {s, what};
        ++mLevel;
        const char* const end = Match(s, p);
        if (!end) --mLevel;
        return end;
    }

    const char* EndCapture(const char* s, const char* p) {
        const int l = CaptureToClose();
        mCaptures[l].length = s - mCaptures[l].start;
        const char* const end = Match(s, p);
        if (!end) mCaptures[l].length = kUnfinished;
        return end;
    }

    const char* MatchCapture(const char* s, int l) {
        l = CheckCapture(l);
        // A position capture's length, negative, is longer than any text, and so matches nothing.
        const auto length = std::size_t(mCaptures[l].length);
        if (std::size_t(mEnd - s) < length) return nullptr;
        Step(length);
        return std::memcmp(mCaptures[l].start, s, length) == 0 ? s + length : nullptr;
    }

    const char* MatchFrontier(const char* s, const char* p) {
        if (*p != '[') luaL_error(mLua, "missing '[' after '%%f' in pattern");
        const char* const ep = ClassEnd(p);
        const char previous = s == mStart ? '\0' : *(s - 1);
        Step(2 * std::uint64_t(ep - p));
        if (IsInSet(static_cast<unsigned char>(previous), p, ep - 1) || !IsInSet(Byte(s), p, ep - 1)) return nullptr;
        return ep;
    }

    /// Where the pattern from `p` on, matched at `s`, ends; null when it does not match.
    const char* Match(const char* s, const char* p) {
        if (++mDepth > kDeepest) luaL_error(mLua, "pattern too complex");
        const char* const end = MatchItems(s, p);
        --mDepth;
        return end;
    }

    const char* MatchItems(const char* s, const char* p) {
        for (;;) {
            Step();
            switch (*p) {
            case '(':
                if (*(p + 1) == ')') return StartCapture(s, p + 2, kPosition);
                return StartCapture(s, p + 1, kUnfinished);
            case ')': return EndCapture(s, p + 1);
            case '\0': return s;
            case '$':
                if (*(p + 1) == '\0') return s == mEnd ? s : nullptr;
                break;
            case kEscape:
                if (*(p + 1) == 'b') {
                    s = MatchBalance(s, p + 2);
                    if (!s) return nullptr;
                    p += 4;
                    continue;
                }
                if (*(p + 1) == 'f') {
                    p = MatchFrontier(s, p + 2);
                    if (!p) return nullptr;
                    continue;
                }
                if (std::isdigit(Byte(p + 1))) {
                    s = MatchCapture(s, Byte(p + 1));
                    if (!s) return nullptr;
                    p += 2;
                    continue;
                }
                break;
            default: break;
            }

            const char* const ep = ClassEnd(p);
            const bool matches = MatchesHere(s, p, ep);
            switch (*ep) {
            case '?':
                if (matches) {
                    if (const char* end = Match(s + 1, ep + 1)) return end;
                }
                p = ep + 1;
                continue;
            case '*': return MaxExpand(s, p, ep);
            case '+': return matches ? MaxExpand(s + 1, p, ep) : nullptr;
            case '-': return MinExpand(s, p, ep);
            default:
                if (!matches) return nullptr;
                ++s;
                p = ep;
                continue;
            }
        }
    }

    lua_State* mLua;
    LuaInterpreter& mInterpreter;
    const char* mStart;
    const char* mEnd;
    int mLevel = 0;
    int mDepth = 0;
    Capture mCaptures[LUA_MAXCAPTURES]{};
    std::uint64_t mSteps = 0;
};

std::ptrdiff_t RelativePosition(std::ptrdiff_t position, std::size_t length) {
    if (position < 0) position += std::ptrdiff_t(length) + 1;
    return position >= 0 ? position : 0;
}

/// Looking for the first character, and comparing once at each place where it is found, cost at most the length of
/// the text, which Lua's memory has bounded already; each further character that matches is a step, since a part that
/// nearly matches at many places is compared again at each.
const char* FindPlain(Matcher& matcher, const char* text, std::size_t size, const char* part, std::size_t partSize) {
    if (partSize == 0) return text;
    if (partSize > size) return nullptr;
    const char* const last = text + (size - partSize);
    for (const char* at = text; at <= last; ++at) {
        at = static_cast<const char*>(std::memchr(at, *part, std::size_t(last - at) + 1));
        if (!at) return nullptr;
        const auto [rest, _] = std::mismatch(part + 1, part + partSize, at + 1);
        matcher.Step(std::uint64_t(rest - (part + 1)));
        if (rest == part + partSize) return at;
    }
    return nullptr;
}

int FindOrMatch(lua_State* lua, bool isFind) {
    std::size_t size = 0;
    std::size_t patternSize = 0;
    const char* const text = luaL_checklstring(lua, 1, &size);
    const char* pattern = luaL_checklstring(lua, 2, &patternSize);
    std::ptrdiff_t start = RelativePosition(luaL_optinteger(lua, 3, 1), size) - 1;
    if (start < 0) start = 0;
    if (std::size_t(start) > size) start = std::ptrdiff_t(size);

    if (isFind && (lua_toboolean(lua, 4) || !std::strpbrk(pattern, kSpecials))) {
        Matcher matcher(lua, text, size);
        if (const char* found = FindPlain(matcher, text + start, size - std::size_t(start), pattern, patternSize)) {
            lua_pushinteger(lua, found - text + 1);
            lua_pushinteger(lua, lua_Integer(found - text + std::ptrdiff_t(patternSize)));
            return 2;
        }
        lua_pushnil(lua);
        return 1;
    }

    const bool isAnchored = *pattern == '^';
    if (isAnchored) ++pattern;
    Matcher matcher(lua, text, size);
    const char* at = text + start;
    do {
        if (const char* end = matcher.MatchAt(at, pattern)) {
            if (!isFind) return matcher.PushCaptures(at, end);
            lua_pushinteger(lua, at - text + 1);
            lua_pushinteger(lua, end - text);
            return matcher.PushCaptures(nullptr, nullptr) + 2;
        }
    } while (at++ < matcher.End() && !isAnchored);
    lua_pushnil(lua);
    return 1;
}

int NextMatch(lua_State* lua) {
    std::size_t size = 0;
    const char* const text = lua_tolstring(lua, lua_upvalueindex(1), &size);
    const char* const pattern = lua_tostring(lua, lua_upvalueindex(2));
    Matcher matcher(lua, text, size);
    for (const char* at = text + std::size_t(lua_tointeger(lua, lua_upvalueindex(3))); at <= matcher.End(); ++at) {
        const char* const end = matcher.MatchAt(at, pattern);
        if (!end) continue;
        // An empty match moves on by one.
        lua_pushinteger(lua, end - text + (end == at ? 1 : 0));
        lua_replace(lua, lua_upvalueindex(3));
        return matcher.PushCaptures(at, end);
    }
    return 0;
}

/// The replacement text, with %0 to %9.
void AddReplacementText(lua_State* lua, Matcher& matcher, luaL_Buffer& out, const char* s, const char* e) {
    std::size_t size = 0;
    const char* const replacement = lua_tolstring(lua, 3, &size);
    // Captures that are empty add nothing, so no memory bounds the work of a long replacement.
    matcher.Step(size);
    for (std::size_t i = 0; i < size; ++i) {
        if (replacement[i] != kEscape) {
            luaL_addchar(&out, replacement[i]);
            continue;
        }
        const char code = replacement[++i];
        if (!std::isdigit(static_cast<unsigned char>(code))) {
            luaL_addchar(&out, code);
        } else if (code == '0') {
            luaL_addlstring(&out, s, std::size_t(e - s));
        } else {
            matcher.PushCapture(code - '1', s, e);
            luaL_addvalue(&out);
        }
    }
}

void AddReplacement(lua_State* lua, Matcher& matcher, luaL_Buffer& out, const char* s, const char* e) {
    switch (lua_type(lua, 3)) {
    case LUA_TFUNCTION: {
        lua_pushvalue(lua, 3);
        const int count = matcher.PushCaptures(s, e);
        lua_call(lua, count, 1);
        break;
    }
    case LUA_TTABLE:
        matcher.PushCapture(0, s, e);
        lua_gettable(lua, 3);
        break;
    default: AddReplacementText(lua, matcher, out, s, e); return;
    }
    if (!lua_toboolean(lua, -1)) {
        lua_pop(lua, 1);
        lua_pushlstring(lua, s, std::size_t(e - s));
    } else if (!lua_isstring(lua, -1)) {
        luaL_error(lua, "invalid replacement value (a %s)", luaL_typename(lua, -1));
    }
    luaL_addvalue(&out);
}

int Substitute(lua_State* lua) {
    std::size_t size = 0;
    const char* text = luaL_checklstring(lua, 1, &size);
    const char* pattern = luaL_checkstring(lua, 2);
    const int replacementType = lua_type(lua, 3);
    const int most = luaL_optint(lua, 4, int(size + 1));
    luaL_argcheck(lua,
                  replacementType == LUA_TNUMBER || replacementType == LUA_TSTRING ||
                      replacementType == LUA_TFUNCTION || replacementType == LUA_TTABLE,
                  3, "string/function/table expected");
    const bool isAnchored = *pattern == '^';
    if (isAnchored) ++pattern;

    luaL_Buffer out;
    luaL_buffinit(lua, &out);
    Matcher matcher(lua, text, size);
    int count = 0;
    while (count < most) {
        const char* const end = matcher.MatchAt(text, pattern);
        if (end) {
            ++count;
            AddReplacement(lua, matcher, out, text, end);
        }
        if (end && end > text)
            text = end;
        else if (text < matcher.End())
            luaL_addchar(&out, *text++);
        else
            break;
        if (isAnchored) break;
    }
    luaL_addlstring(&out, text, std::size_t(matcher.End() - text));
    luaL_pushresult(&out);
    lua_pushinteger(lua, count);
    return 2;
}

constexpr luaL_Reg kPatternFunctions[] = {
    {"find", [](lua_State* lua) { return FindOrMatch(lua, true); }},
    {"match", [](lua_State* lua) { return FindOrMatch(lua, false); }},
    {"gmatch",
     [](lua_State* lua) {
         luaL_checkstring(lua, 1);
         luaL_checkstring(lua, 2);
         lua_settop(lua, 2);
         lua_pushinteger(lua, 0);
         lua_pushcclosure(lua, NextMatch, 3);
         return 1;
     }},
    {"gsub", Substitute},
};

} // namespace

void OpenPatterns(lua_State* lua) {
    lua_getglobal(lua, LUA_STRLIBNAME);
    SetFields(lua, kPatternFunctions);
    // Lua 5.1 keeps `gfind`, the old name of `gmatch`, as its own matcher.
    lua_getfield(lua, -1, "gmatch");
    lua_setfield(lua, -2, "gfind");
    lua_pop(lua, 1);
}

} // namespace QEL::Graphics::Lua
