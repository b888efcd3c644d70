// `table.sort` as Lua 5.1 has it, with its comparisons counted as instructions of the running call. Lua's own sort
// compares values without an order of the script's in C, uncounted, and an order of elements crafted against its
// choice of pivot makes it compare some n^2 / 4 times: 65,536 numbers held a render for 9.6 s.

#include <qel/scripting/lua/LuaBindings.h>

#include <qel/scripting/lua/LuaInterpreter.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>

namespace QEL::Graphics::Lua {

namespace {

/// Comparisons are handed to the interpreter in batches, as the steps of matching are.
constexpr std::uint64_t kBatch = 1024;

/// Sorts the table at stack index 1 by the order at index 2, a function, or by `<` where that is nil. Its partitions
/// are Lua's own, around the median of the first, the middle and the last element, so that every element ends where
/// Lua's sort puts it, equal ones too, and an order that is no order fails as it does. A part that is still being
/// split after half the square of the elements' binary digits in partitions is sorted as a heap instead. Common
/// layouts (rising then falling, as by distance from a point) need some 0.3 of that square, so only crafted orders get
/// there, and a sort compares at most some n log2^2 n / 2 times.
class TableSort {
public:
    explicit TableSort(lua_State* lua) : mLua(lua), mInterpreter(InterpreterOf(lua)), mHasOrder(!lua_isnil(lua, 2)) {}
    TableSort(const TableSort&) = delete;
    TableSort& operator=(const TableSort&) = delete;
    /// What is left over is counted too; should it be more than the call has left, its next instruction stops it.
    ~TableSort() { mInterpreter.CountWorkLater(mComparisons); }

    void Sort(int count) {
        const int digits = std::bit_width(unsigned(count));
        SortPart(1, count, std::max(2 * digits, digits * digits / 2));
    }

private:
    /// Whether the value at stack index `a` goes before the one at `b`.
    bool Less(int a, int b) {
        mComparisons += 1 + TextWork(a, b);
        if (mComparisons >= kBatch) mInterpreter.CountWork(mLua, std::exchange(mComparisons, 0));
        if (!mHasOrder) return lua_lessthan(mLua, a, b) != 0;

        lua_pushvalue(mLua, 2);
        lua_pushvalue(mLua, a - 1);
        lua_pushvalue(mLua, b - 2);
        lua_call(mLua, 2, 1);
        const bool less = lua_toboolean(mLua, -1) != 0;
        lua_pop(mLua, 1);
        return less;
    }

    /// Two texts are compared up to the end of the shorter, each 16 bytes an instruction.
    std::uint64_t TextWork(int a, int b) const {
        if (mHasOrder || lua_type(mLua, a) != LUA_TSTRING || lua_type(mLua, b) != LUA_TSTRING) return 0;
        return std::min(lua_objlen(mLua, a), lua_objlen(mLua, b)) / LuaInterpreter::kBytesPerInstruction;
    }

    void Push(int position) { lua_rawgeti(mLua, 1, position); }
    /// Pops the top into `first` and the value below it into `second`.
    void Store(int first, int second) {
        lua_rawseti(mLua, 1, first);
        lua_rawseti(mLua, 1, second);
    }
    void StoreIf(bool swapped, int first, int second) {
        if (swapped)
            Store(first, second);
        else
            lua_pop(mLua, 2);
    }
    bool LessAt(int a, int b) {
        Push(a);
        Push(b);
        const bool less = Less(-2, -1);
        lua_pop(mLua, 2);
        return less;
    }
    void Swap(int a, int b) {
        Push(a);
        Push(b);
        Store(a, b);
    }

    /// Sorts the elements from `first` to `last`, the smaller part of each partition first and the larger one in turn.
    void SortPart(int first, int last, int partitionsLeft) {
        while (first < last) {
            if (partitionsLeft-- == 0) return SortAsHeap(first, last);
            if (!OrderEnds(first, last)) return;

            const int pivot = Partition(first, last);
            if (pivot - first < last - pivot) {
                SortPart(first, pivot - 1, partitionsLeft);
                first = pivot + 1;
            } else {
                SortPart(pivot + 1, last, partitionsLeft);
                last = pivot - 1;
            }
        }
    }

    /// Orders the first, the middle and the last element; false when that sorts the part, of three or fewer. What is
    /// stored is what was compared, whatever the order does to the table.
    bool OrderEnds(int first, int last) {
        Push(first);
        Push(last);
        StoreIf(Less(-1, -2), first, last);
        if (last - first == 1) return false;

        const int middle = first + (last - first) / 2;
        Push(middle);
        Push(first);
        if (Less(-2, -1)) {
            Store(middle, first);
        } else {
            lua_pop(mLua, 1);
            Push(last);
            StoreIf(Less(-1, -2), middle, last);
        }
        return last - first != 2;
    }

    /// With the median of three in the middle, splits the part around it and answers where it ends: what lies
    /// before is not after it, what lies after is not before it.
    int Partition(int first, int last) {
        const int middle = first + (last - first) / 2;
        // The pivot stays on the stack, beside the last element but one, whose place it takes.
        Push(middle);
        lua_pushvalue(mLua, -1);
        Push(last - 1);
        Store(middle, last - 1);
        int i = first;
        int j = last - 1;
        for (;;) {
            while (Push(++i), Less(-1, -2)) {
                if (i > last) luaL_error(mLua, "invalid order function for sorting");
                lua_pop(mLua, 1);
            }
            while (Push(--j), Less(-3, -1)) {
                if (j < first) luaL_error(mLua, "invalid order function for sorting");
                lua_pop(mLua, 1);
            }
            if (j < i) break;
            Store(i, j);
        }
        lua_pop(mLua, 3);
        Swap(last - 1, i);
        return i;
    }

    void SortAsHeap(int first, int last) {
        const std::int64_t count = std::int64_t(last) - first + 1;
        for (std::int64_t root = count / 2; root-- > 0;)
            SiftDown(first, root, count);
        for (std::int64_t end = count - 1; end > 0; --end) {
            Swap(first, int(first + end));
            SiftDown(first, 0, end);
        }
    }

    /// Of the heap of `count` elements from `first`, whose element `root` may be smaller than its children.
    void SiftDown(int first, std::int64_t root, std::int64_t count) {
        for (std::int64_t child = 2 * root + 1; child < count; root = child, child = 2 * root + 1) {
            if (child + 1 < count && LessAt(int(first + child), int(first + child + 1))) ++child;
            if (!LessAt(int(first + root), int(first + child))) return;
            Swap(int(first + root), int(first + child));
        }
    }

    lua_State* mLua;
    LuaInterpreter& mInterpreter;
    bool mHasOrder;
    std::uint64_t mComparisons = 0;
};

} // namespace

int SortTable(lua_State* lua) {
    luaL_checktype(lua, 1, LUA_TTABLE);
    const int count = int(lua_objlen(lua, 1));
    luaL_checkstack(lua, 40, "");
    if (!lua_isnoneornil(lua, 2)) luaL_checktype(lua, 2, LUA_TFUNCTION);
    lua_settop(lua, 2);
    TableSort(lua).Sort(count);
    return 0;
}

} // namespace QEL::Graphics::Lua
