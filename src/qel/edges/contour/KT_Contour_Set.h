#pragma once

#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/math/Vector.h>
#include <qel/platform/objects/support/FunctionRef.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

/// Planar polygons with holes: containment, boolean operations and triangulation.
namespace QEL::Korvi {

using KT_Point = vec3f;
/// Closed from its last point to its first, which may also be repeated.
using KT_Contour = std::span<const KT_Point>;

/// Where the corner of a triangle comes from.
struct KT_Contour_Point_Source {
    /// The position among the set's points; or -1, -2, ... for the points made where edges cross, in order of making.
    int index;
};

enum class KT_Fill_Mode : int {
    Even_Odd = 0,
    Non_Zero = 1,
    /// Each contour fills on its own, unless one runs against the first: then even-odd.
    Separate = 2,
};

enum class KT_Contour_Operation : int {
    Intersection = 0,
    Union = 1,
    A_Minus_B = 2,
    B_Minus_A = 3,
    /// These two take B's contours as polylines, open unless they repeat their first point, and answer polylines.
    /// What runs along A's outline belongs to both results.
    Clip_B_Inside_A = 4,
    Clip_B_Outside_A = 5,
};

enum class KT_Polygon_Rank : int { Convex = 0, Concave = 1, Winding = 2 };

/// `Winding` when the edges change direction too often for a convex contour; else `Concave` when it turns both ways.
KT_Polygon_Rank KD_Rank_Polygon(KT_Contour contour);

/// Twice the contour's area vector.
KT_Point poly_normal(KT_Contour contour);

/// What a set keeps from one triangulation or combination to the next.
struct KT_Contour_Processing_Info {
    virtual ~KT_Contour_Processing_Info() = default;
};

struct KT_Contour_Processing_Info_S : KT_Contour_Processing_Info {
    /// The coordinates that the contours are projected onto, the second one swept along; -1 until first needed.
    int lateral_axis = -1;
    int sweep_axis = -1;
    /// The index of the point that the triangulation made last: 0 at the start of each call, then -1, -2, ...
    int created_index = 0;
    /// Whether the set's own edges overlap or cross one another: -1 until a combination has looked, then 0 or 1. At 0
    /// later combinations skip that search.
    int self_test = -1;
    /// The fill modes of A and B at this set's last combination as A, or the set's own at its last triangulation; B's
    /// is -1 when there was none.
    KT_Fill_Mode fill_modes[2] = {};
};

/// The root of the library's classes.
class KT_Object {
public:
    virtual ~KT_Object() = default;
};

/// Shared through `AutoPtr`, as `KT_Contour_Set` is. The count is atomic and starts at 0, also in a copy; the release
/// that takes it from 1 to 0 deletes the object. One that is a member or a local variable must never be given to an
/// `AutoPtr`.
class KT_Counted : public KT_Object {
public:
    void AddRef() const { m_count.fetch_add(1, std::memory_order_relaxed); }
    void ReleaseRef() const {
        if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    std::uint32_t ref_count() const { return m_count.load(std::memory_order_acquire); }

    /// A new object like this one, with a count of 0: the caller holds it in an `AutoPtr` at once.
    [[nodiscard]] virtual KT_Counted* copy() const = 0;

protected:
    KT_Counted() = default;
    KT_Counted(const KT_Counted&) : KT_Object() {}
    KT_Counted& operator=(const KT_Counted&) { return *this; }

private:
    mutable std::atomic<std::uint32_t> m_count = 0;
};

/// Contours that lie in or near one plane. They may be concave, nest, touch, and cross themselves and each other.
/// Nothing reports an error: a contour with a coordinate that is not finite encloses nothing.
///
/// One thread at a time uses a set. It may be a local variable.
class KT_Contour_Set_Data : public KT_Counted {
public:
    using Source = KT_Contour_Point_Source;
    /// The arguments last only for the call.
    using Callback =
        FunctionRef<void(const KT_Point& a, const KT_Point& b, const KT_Point& c, Source ofA, Source ofB, Source ofC)>;
    using Simple_Callback = FunctionRef<void(const KT_Point& a, const KT_Point& b, const KT_Point& c)>;

    KT_Contour_Set_Data() = default;
    /// Without `copy` the points are borrowed, and must outlive the set unchanged.
    KT_Contour_Set_Data(KT_Contour contour, bool copy);
    /// `points` holds contour after contour; counts that reach beyond it are cut short.
    KT_Contour_Set_Data(std::span<const int> counts, std::span<const KT_Point> points, bool copy);
    KT_Contour_Set_Data(const KT_Contour_Set_Data&) = delete;
    KT_Contour_Set_Data& operator=(const KT_Contour_Set_Data&) = delete;

    /// Borrows the points if this set does, else owns copies of them. The copy's fill mode is even-odd, and it has
    /// no processing info and no processed set. Its count is 0: `const KT_Contour_Set copied = set.copy();`
    [[nodiscard]] KT_Contour_Set_Data* copy() const override;
    /// Makes the set own copies of its counts and points.
    void force_allocation();

    /// Each contour's points, as far as the counts reach within `point_count`.
    std::vector<KT_Contour> contours() const;
    std::span<const KT_Point> point_span() const;

    /// Looks at x and y only, whatever the plane of the contours.
    bool point_inside(const KT_Point& point) const;

    /// Reports triangles that cover the filled area exactly once, in no particular order or orientation. Some may have
    /// no area. With `Non_Zero` the sources count the points of a cleaned outline, and with `Separate` those of each
    /// contour. Each of the n points and k crossings finds its edge by a walk along the edges that the sweep line cuts,
    /// from the left, so the time grows as (n + k) times their number. Where the sweep loses its way (no edge for an
    /// event, or paths that rounding makes cross without end), it stops without a word, and what it has reported stays.
    void triangulate(Callback callback);
    void triangulate_to_simple(Simple_Callback callback);

    /// The same for a function and its data, as a caller in C has them. The pointers last only for the call.
    using Triangle_Function = void (*)(const KT_Point* a, const KT_Point* b, const KT_Point* c, const Source* ofA,
                                       const Source* ofB, const Source* ofC, void* user_data);
    using Simple_Triangle_Function = void (*)(const KT_Point* a, const KT_Point* b, const KT_Point* c, void* user_data);
    void triangulate(Triangle_Function callback, void* user_data);
    void triangulate(Simple_Triangle_Function callback, void* user_data);

    /// This set, A, combined with `other`, B; without one, A's own outline under its fill mode. The result owns its
    /// points, and outlines that it had to compute are filled even-odd. Null when A and B disagree on having points, or
    /// when their edges disagree on which side is filled so that no outline can be traced; A alone is then answered
    /// as it is, each contour filling on its own (`Separate`).
    AutoPtr<KT_Contour_Set_Data> process(KT_Contour_Operation operation, const KT_Contour_Set_Data* other) const;

    // A caller may fill these itself, on a set that it made empty, and so borrow its own arrays.

    int contour_count = 0;
    /// The count of a set made from one contour; `counts` then points here.
    int single_count = 0;
    /// Points per contour.
    const int* counts = nullptr;
    /// Contour after contour.
    const KT_Point* points = nullptr;
    KT_Fill_Mode fill_mode = KT_Fill_Mode::Even_Odd;
    /// The sum of the counts.
    int point_count = 0;
    /// Whether `counts` and `points` are this set's own copies.
    bool owns_arrays = false;
    /// Made at the first triangulation or combination. Its axes stay, even when borrowed points change.
    mutable std::unique_ptr<KT_Contour_Processing_Info_S> processing_info;
    /// The outline that `Non_Zero` triangulates, made at first use.
    AutoPtr<KT_Contour_Set_Data> processed_set;

private:
    friend KT_Fill_Mode WindingRule(const KT_Contour_Set_Data& set);

    AutoPtr<KT_Contour_Set_Data> owning_copy(KT_Fill_Mode mode) const;
    /// Whether a finite contour runs against the first.
    bool has_hole() const;
    void borrow(std::span<const int> counts, std::span<const KT_Point> points);

    std::vector<int> m_own_counts;
    std::vector<KT_Point> m_own_points;
};

/// The rule by which the set's winding numbers fill, in containment and combination: a `Separate` set's is `Even_Odd`
/// when a contour runs against the first, else `Non_Zero`, which fills each contour that does not cross itself on its
/// own. (A contour that crosses itself is triangulated on its own even-odd.)
KT_Fill_Mode WindingRule(const KT_Contour_Set_Data& set);

/// A shared set, holding one count of its data as an `AutoPtr` does: made from a caller's arrays, or taking data made
/// otherwise, such as `Make<KT_Contour_Set_Data>(points, true)` or the result of `process`.
class KT_Contour_Set : public AutoPtr<KT_Contour_Set_Data> {
public:
    using AutoPtr::AutoPtr;
    KT_Contour_Set() = default;
    KT_Contour_Set(AutoPtr<KT_Contour_Set_Data> data) noexcept : AutoPtr(std::move(data)) {}

    /// One contour of `count` points, filled even-odd. Without `copy` the points are borrowed, and must outlive the set
    /// unchanged. Without points the set has no contour.
    KT_Contour_Set(int count, const KT_Point* points, bool copy);
    /// `contours` contours of `counts[i]` points each, one after another in `points`; the counts are the set's own, the
    /// points as above. Without counts or points the contours have no points.
    KT_Contour_Set(int contours, const int* counts, const KT_Point* points, bool copy);
};

} // namespace QEL::Korvi
