/*
 * Pins what typed parameters, and the sets that hold them, promise to their readers. The first
 * tests take single values through conversions, arrays, object pointers, copies that run out of
 * memory, and aliases. The later ones take sets: lookups by name, and the count of writes that
 * tells whether remembered reads are still current. That count hangs on which set tracks a
 * parameter, so those tests depend on the order in which sets are told to track, given the
 * parameter and destroyed.
 */
#include <qel/platform/devices/parameters/AFragmentParameter.h>
#include <qel/platform/devices/parameters/AParameterSet.h>

#include <support/AllocationFaults.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <thread>

namespace QEL::Devices {
namespace {

using EType = AParameter::EType;

// As the first base of the class below, this pushes the Shape part away from the start of the
// object. A pointer to the whole and a pointer to its Shape then differ, so a read that merely
// reinterpreted the stored address would fail the comparisons.
struct Padding {
    virtual ~Padding() = default;
    int padding = 0;
};

class Shape : public Identified<Shape, ARefCounted, "Test.Shape"> {};
class Square : public Padding, public Shape {};

TEST(Parameter, EveryTypeReadsAsZeroUntilSetAndSurvivesEverySetter) {
    // The loop relies on the type codes running without a gap from 0 to Int4. Code 0 is the one
    // type that accepts none of the setters.
    for (int code = 0; code <= ToUnderlying(EType::Int4); ++code) {
        SCOPED_TRACE(code);
        AParameter parameter("p"_id, static_cast<EType>(code));
        EXPECT_FALSE(parameter.HasValue() || parameter.IsChanged() || parameter.AsBool());
        EXPECT_EQ(parameter.AsFloat4(), vec4f());
        EXPECT_TRUE(parameter.AsString().empty() && parameter.AsStringList().empty() && parameter.AsBox3().IsEmpty());
        EXPECT_EQ(parameter.AsObject<Shape>(), nullptr);

        const auto shape = Make<Shape>();
        // All five setters run on each type. Those that do not fit must leave the value alone, and
        // for each code but 0 at least one of them fits, which the two checks after them rely on.
        parameter.AsFloat4({1, 2, 3, 4});
        parameter.AsString(L"text");
        parameter.AsStringList({"a"_id});
        parameter.AsBox3({{0, 0, 0}, {1, 1, 1}});
        parameter.AsObject(shape);
        EXPECT_EQ(parameter.HasValue(), code != 0);
        EXPECT_EQ(parameter.IsChanged(), code != 0);

        AParameter copy("copy"_id, parameter.Type());
        // The copy is compared through every getter, also those that do not fit the type, since
        // these must give the same default on both sides.
        copy.CopyValue(parameter);
        EXPECT_EQ(copy.AsFloat4(), parameter.AsFloat4());
        EXPECT_EQ(copy.AsString(), parameter.AsString());
        EXPECT_EQ(copy.AsStringList(), parameter.AsStringList());
        EXPECT_EQ(copy.AsBox3(), parameter.AsBox3());
        EXPECT_EQ(copy.AsObject<Shape>(), parameter.AsObject<Shape>());
    }
}

TEST(Parameter, NumbersConvert) {
    AParameter real("real"_id, -2.75f);
    // The fraction is cut toward zero: -2.75 reads as -2, not -3. Values beyond the range of int
    // stop at its limit, as 1e30 does below.
    EXPECT_EQ(real.AsInt(), -2);
    EXPECT_TRUE(real.AsBool());
    real.AsFloat(1e30f);
    EXPECT_EQ(real.AsInt(), std::numeric_limits<int>::max());

    AParameter flag("flag"_id, false);
    EXPECT_FALSE(flag.AsBool());
    flag.AsBool(true);
    EXPECT_TRUE(flag.AsBool());
    // A flag stores whether the number differs from zero, so 0.25 becomes 1 and is not cut to 0.
    flag.AsFloat(0.25f);
    EXPECT_EQ(flag.AsInt(), 1);
    EXPECT_TRUE(flag.AsBool());

    // A flag is its first element.
    AParameter flags("flags"_id, EType::Int, 2);
    flags.AsIntArray(std::vector<int>{0, 5});
    EXPECT_FALSE(flags.AsBool());

    AParameter color("color"_id, EType::Color);
    color.AsFloat4({1, 2, 3, 4});
    // A color keeps three components; the fourth is dropped by the setter and reads as 0.
    EXPECT_EQ(color.AsFloat4(), vec4f(1, 2, 3, 0));

    AParameter wide("wide"_id, EType::LongLong);
    // 2^60 + 1 needs 61 bits, more than a double's 53, so any detour through floating point would
    // lose the final 1.
    wide.AsLongLong((1LL << 60) + 1);
    EXPECT_EQ(wide.AsLongLong(), (1LL << 60) + 1);
    EXPECT_TRUE(wide.AsBool());
}

TEST(Parameter, ArraysArePaddedToTheirSizeAndGrow) {
    AParameter points("points"_id, EType::Float2, 2);
    // The single-value setter fills the first element alone: two of the four numbers fit into a
    // Float2, and the second element stays zero.
    points.AsFloat4({1, 2, 3, 4});
    EXPECT_EQ(std::vector(points.AsFloatArray().begin(), points.AsFloatArray().end()),
              (std::vector<float>{1, 2, 0, 0}));

    // Six floats make three elements of two, so the array grows from 2 to 3. Reading one value
    // afterwards still gives the first element only, padded with zeros.
    points.AsFloatArray(std::vector<float>{1, 2, 3, 4, 5, 6});
    EXPECT_EQ(points.Size(), 3u);
    EXPECT_EQ(points.AsFloat4(), vec4f(1, 2, 0, 0));

    const auto second = Make<Shape>();
    AParameter cameras("cameras"_id, EType::Camera, 2);
    cameras.SetObject(1, second.Get());
    EXPECT_EQ(cameras.AsObject<Shape>(0), nullptr);
    EXPECT_EQ(cameras.Clone()->AsObject<Shape>(1), second.Get());
    // An index past the end reads as null and does not make the array grow.
    EXPECT_EQ(cameras.AsObject<Shape>(2), nullptr);
}

TEST(Parameter, ObjectsComeBackAsAnyOfTheirClassesAndAsNoOther) {
    const auto square = Make<Square>();
    for (const EType type : {EType::Object, EType::Target}) {
        AParameter parameter("p"_id, type);
        parameter.AsObject(square);
        // An Object parameter does not count a reference, so the caller must keep the object
        // alive; a Target parameter does count one, which makes 2 with the test's own.
        EXPECT_EQ(square->RefCount(), type == EType::Object ? 1 : 2);
        EXPECT_EQ(parameter.AsObject<Shape>(), static_cast<Shape*>(square.Get()));
        EXPECT_EQ(parameter.AsObject<Square>(), square.Get());
        EXPECT_EQ(parameter.AsObject<AParameter>(), nullptr);

        parameter.AsObject(nullptr);
        EXPECT_FALSE(parameter.HasValue());
        EXPECT_EQ(square->RefCount(), 1);
    }

    // Reads that alternate between objects given as their own class and as another come back as the first did.
    const auto shape = Make<Shape>();
    AParameter asShape("s"_id, EType::Object);
    AParameter asSquare("q"_id, EType::Object);
    asShape.AsObject(shape);
    asSquare.AsObject(square);
    // Repeating the reads matters: a first answer may be worked out and later ones taken from what
    // was remembered for another object's class.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(asSquare.AsObject<Shape>(), static_cast<Shape*>(square.Get()));
        EXPECT_EQ(asShape.AsObject<Shape>(), shape.Get());
        EXPECT_EQ(asSquare.AsObject<Square>(), square.Get());
        EXPECT_EQ(asShape.AsObject<AParameter>(), nullptr);
    }

    // A plain vector has no reference count and no class identity, so it can be read back only as
    // the type it was given as. It is declared before the parameter and so outlives the pointer
    // kept there.
    std::vector<int> list;
    AParameter borrowed("p"_id, EType::Object);
    borrowed.AsObject(&list);
    EXPECT_EQ(borrowed.AsObject<std::vector<int>>(), &list);
    EXPECT_EQ(borrowed.AsObject<vec3f>(), nullptr);
}

TEST(Parameter, ACopyThatFindsNoMemoryThrowsAndLeavesItsSourceAsItWas) {
    const std::vector<float> floats(64, 0.5f);
    const std::vector<int> ints(64, 7);
    const auto shape = Make<Shape>();
    const std::function<void(ParameterValue&)> kinds[] = {
        [&](ParameterValue& value) { value.AsFloatArray(floats); },
        [&](ParameterValue& value) { value.AsIntArray(ints); },
        [](ParameterValue& value) { value.AsString(L"a string longer than any that is kept in place"); },
        [](ParameterValue& value) { value.AsStringList({"a"_id, "b"_id, "c"_id}); },
        [&](ParameterValue& value) { value.AsObject(shape); },
    };
    const EType types[] = {EType::Float, EType::Int, EType::String, EType::StringArray, EType::Object};
    for (std::size_t kind = 0; kind < std::size(types); ++kind) {
        // The first two kinds need room for their 64 numbers from the start; the other three take
        // their size from the value. Entries of the two tables belong together by index.
        ParameterValue source(types[kind], kind < 2 ? 64 : 0);
        kinds[kind](source);
        bool thrown = false;
        {
            // The shortage lasts only as long as this object, so the block has to close before the
            // expectations, which may allocate themselves.
            const auto out = Testing::MemoryRunsOut::AfterAllocations(0);
            thrown = Testing::HasThrown([&] { const ParameterValue copy(source); });
        }
        EXPECT_TRUE(thrown) << kind;

        // Built afresh by the same function, this shows what the source should still hold after
        // the failed copy.
        ParameterValue expected(types[kind], kind < 2 ? 64 : 0);
        kinds[kind](expected);
        const ParameterValue copy(source);
        EXPECT_EQ(copy.AsFloatArray().size(), expected.AsFloatArray().size()) << kind;
        EXPECT_EQ(copy.AsIntArray().size(), expected.AsIntArray().size()) << kind;
        EXPECT_EQ(copy.AsString(), expected.AsString()) << kind;
        EXPECT_EQ(copy.AsStringList(), expected.AsStringList()) << kind;
        EXPECT_EQ(copy.AsObject<Shape>(), expected.AsObject<Shape>()) << kind;
    }
}

/// An assignment that finds no memory throws and leaves its target as it was, type, size and value, whatever each
/// side held; so does a move, which copies. Either way the target reads as a whole value.
TEST(Parameter, AnAssignmentThatFindsNoMemoryThrowsAndLeavesItsTargetAsItWas) {
    const std::vector<float> floats(64, 0.5f);
    const auto shape = Make<Shape>();
    // Each function returns a new value, so every pairing starts from untouched sides. The number
    // must stay at index 0, because the check on throwing exempts that index as a source.
    const std::function<ParameterValue()> kinds[] = {
        [] { return ParameterValue(EType::Int); },
        [&] {
            ParameterValue value(EType::Float, 64);
            value.AsFloatArray(floats);
            return value;
        },
        [] {
            ParameterValue value(EType::String);
            value.AsString(L"a string longer than any that is kept in place");
            return value;
        },
        [] {
            ParameterValue value(EType::StringArray);
            value.AsStringList({"a"_id, "b"_id});
            return value;
        },
        [&] {
            ParameterValue value(EType::Object);
            value.AsObject(shape);
            return value;
        },
    };
    const auto same = [](const ParameterValue& one, const ParameterValue& other) {
        return one.Type() == other.Type() && one.Size() == other.Size() &&
               std::ranges::equal(one.AsFloatArray(), other.AsFloatArray()) && one.AsString() == other.AsString() &&
               one.AsStringList() == other.AsStringList() && one.AsObject<Shape>() == other.AsObject<Shape>();
    };
    // Five targets, five sources and two ways to assign give 50 runs.
    for (std::size_t to = 0; to < std::size(kinds); ++to) {
        for (std::size_t from = 0; from < std::size(kinds); ++from) {
            for (const bool move : {false, true}) {
                SCOPED_TRACE(testing::Message() << from << " to " << to << (move ? " moved" : ""));
                ParameterValue target = kinds[to]();
                ParameterValue source = kinds[from]();
                bool thrown = false;
                {
                    const auto out = Testing::MemoryRunsOut::AfterAllocations(0);
                    thrown = Testing::HasThrown([&] {
                        if (move)
                            target = std::move(source);
                        else
                            target = source;
                    });
                }
                // Nothing to allocate for a number, nor for a value of the same size as the target's.
                EXPECT_TRUE(thrown || from == 0 || from == to);
                // After a throw the target must equal a fresh value of its own kind. With or
                // without a throw, a copy of it must read the same, which a target left with one
                // side's type and the other's data would not.
                EXPECT_TRUE(!thrown || same(target, kinds[to]()));
                EXPECT_TRUE(same(ParameterValue(target), target));
            }
        }
    }
}

TEST(Parameter, AnAliasReadsAndWritesItsOriginal) {
    const auto input = Make<InParameter>(nullptr, "a"_id, EType::String);
    AliasParameter alias(*input);

    alias.AsString(L"through");
    EXPECT_EQ(input->AsString(), L"through");
    // Both the changed mark and the value belong to the original, so clearing them there shows at
    // once through the alias.
    input->ClearChanged();
    EXPECT_FALSE(alias.IsChanged());
    input->ClearValue();
    EXPECT_FALSE(alias.HasValue());
}

TEST(ParameterSet, KeepsOrderAndDuplicatesAndForgetsRemovedSharedEntries) {
    ASharedParameterSet set;
    AParameter* first = set.Declare("a"_id, 1);
    const auto shared = Make<AParameter>("a"_id, L"text");
    set.AddShared(shared);

    // Two entries are called "a"; a lookup by name gives the earlier one.
    EXPECT_EQ(set["a"_id], first);
    EXPECT_EQ(set["b"_id], nullptr);
    EXPECT_EQ(set[2], nullptr);
    EXPECT_TRUE(set.IsShared(shared.Get()) && !set.IsShared(first));

    // Removal by name takes out only the first match, after which the shared entry of the same
    // name is found.
    set.Remove("a"_id);
    EXPECT_EQ(set["a"_id]->AsString(), L"text");

    set.Clear();
    // The same object returns through the plain call, so a shared mark left over from before the
    // clearing would show here.
    set.Add(shared);
    EXPECT_FALSE(set.IsShared(shared.Get()));
}

TEST(ParameterSet, ARememberedLookupAnswersWhatTheSetWouldAfterEveryChange) {
    AParameterSet set;
    AParameter* first = set.Declare("b"_id, 1);
    set.Declare("a"_id, 2);
    RememberedLookup lookup("a"_id);
    // Each change is followed by two questions: the first may have to search again, the second can
    // be answered from what the first remembered.
    const auto expectFresh = [&](const AParameterSet& asked, const char* change) {
        EXPECT_EQ(lookup.In(asked), asked["a"_id]) << change;
        EXPECT_EQ(lookup.In(asked), asked["a"_id]) << change << ", asked again";
    };

    expectFresh(set, "first look");
    set.Declare("a"_id, 3);
    expectFresh(set, "a later duplicate");
    set.RemoveAt(1);
    expectFresh(set, "the found one removed");
    // This goes through the parameter and calls nothing on the set, yet the answer has to move to
    // an earlier entry.
    first->Name("a"_id);
    expectFresh(set, "an earlier one renamed to it");
    first->Name("c"_id);
    expectFresh(set, "the found one renamed away");
    *first = AParameter("a"_id, 5);
    expectFresh(set, "an earlier one assigned another of that name");

    AParameterSet other;
    other.Declare("a"_id, 4);
    expectFresh(other, "another set");
    AParameterSet copy(set);
    expectFresh(copy, "a copy");
    // The copy loses its first "a" while the set it was made from keeps it, so what was remembered
    // for one must not be given for the other.
    copy.Remove("a"_id);
    expectFresh(copy, "the copy changed");
    copy = other;
    expectFresh(copy, "another set assigned to the copy");
    set.Clear();
    expectFresh(set, "everything gone");
}

TEST(ParameterSet, RememberedReadsStayCurrentOnlyUntilAReadCouldAnswerOtherwise) {
    const auto shape = Make<Shape>();
    struct Change {
        const char* what;
        std::function<void(AParameterSet&, AParameter& read, AParameter& other)> make;
        bool staysCurrent;
    };
    // Writing the same value again counts as a write, since writes are counted and not compared.
    // The copy made in one of the rows shares its parameters with the set, so a write through it
    // makes the set's reads stale as well.
    const Change changes[] = {
        {"nothing", [](AParameterSet&, AParameter&, AParameter&) {}, true},
        {"a setter of another kind, which changes nothing",
         [&](AParameterSet&, AParameter& read, AParameter&) { read.AsObject(shape); }, true},
        {"the same value set again", [](AParameterSet&, AParameter& read, AParameter&) { read.AsInt(1); }, false},
        {"another value", [](AParameterSet&, AParameter& read, AParameter&) { read.AsFloat(2); }, false},
        {"another parameter written", [](AParameterSet&, AParameter&, AParameter& other) { other.AsInt(7); }, false},
        {"written through a copy of the set",
         [](AParameterSet& set, AParameter&, AParameter&) { AParameterSet(set)["a"_id]->AsInt(4); }, false},
        {"cleared", [](AParameterSet&, AParameter& read, AParameter&) { read.ClearValue(); }, false},
        {"assigned", [](AParameterSet&, AParameter& read, AParameter& other) { read = other; }, false},
        {"copied from another", [](AParameterSet&, AParameter& read, AParameter& other) { read.CopyValue(other); },
         false},
        {"renamed", [](AParameterSet&, AParameter& read, AParameter&) { read.Name("c"_id); }, false},
        {"a parameter added", [](AParameterSet& set, AParameter&, AParameter&) { set.Declare("a"_id, 3); }, false},
        {"one removed", [](AParameterSet& set, AParameter&, AParameter&) { set.Remove("b"_id); }, false},
        {"the set assigned", [](AParameterSet& set, AParameter&, AParameter&) { set = AParameterSet(set); }, false},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        AParameterSet set;
        // One parameter is declared before tracking starts and the other after it, so both those
        // already present and those added later must be covered.
        AParameter* read = set.Declare("a"_id, 1);
        set.TrackWrites();
        AParameter* other = set.Declare("b"_id, 2);
        RememberedReads reads;
        EXPECT_FALSE(reads.AreCurrent(set));
        reads.Remember(set);
        EXPECT_TRUE(reads.AreCurrent(set));
        // A copy holds the same parameters but is another set, and reads are remembered for one
        // set only.
        EXPECT_FALSE(reads.AreCurrent(AParameterSet(set)));

        change.make(set, *read, *other);
        EXPECT_EQ(reads.AreCurrent(set), change.staysCurrent);
        reads.Remember(set);
        EXPECT_TRUE(reads.AreCurrent(set));
        reads.Forget();
        EXPECT_FALSE(reads.AreCurrent(set));
    }
}

TEST(ParameterSet, ASetTracksOnlyTheWritesThatItAloneCanSee) {
    // Reads in a set that does not track, or that holds a parameter whose writes it does not see, are never current.
    const auto remembers = [](const AParameterSet& set) {
        RememberedReads reads;
        reads.Remember(set);
        return reads.AreCurrent(set);
    };
    AParameterSet untracked;
    untracked.Declare("a"_id, 1);
    EXPECT_FALSE(remembers(untracked));

    const auto input = Make<InParameter>(nullptr, "a"_id, EType::Object);
    AParameterSet withAlias;
    withAlias.TrackWrites();
    // A write to the original of an alias bypasses the set, so one such entry keeps all reads of
    // the set from being current until it is removed.
    withAlias.Add(Make<AliasParameter>(*input));
    EXPECT_FALSE(remembers(withAlias));
    withAlias.RemoveAt(0);
    EXPECT_TRUE(remembers(withAlias));

    // The first set that tracks a parameter counts its writes; the second does not see them, until the first lets go.
    AutoPtr<AParameter> shared = Make<AParameter>("s"_id, 1);
    auto first = Make<AParameterSet>();
    first->TrackWrites();
    first->Add(shared);
    AParameterSet second;
    second.TrackWrites();
    second.Add(shared);
    EXPECT_TRUE(remembers(*first));
    EXPECT_FALSE(remembers(second));
    const std::uint64_t writes = first->Writes();
    shared->AsInt(2);
    EXPECT_EQ(first->Writes(), writes + 1);
    // This was the only reference to the first set, so it goes here and its hold on the
    // parameter's writes ends. The second set then removes and adds the parameter again, and from
    // there on it counts the writes.
    first.Reset();
    shared->AsInt(3);
    second.RemoveAt(0);
    second.Add(shared);
    EXPECT_TRUE(remembers(second));
    const std::uint64_t before = second.Writes();
    shared->AsInt(4);
    EXPECT_EQ(second.Writes(), before + 1);

    // An object given as its class is read as an interface by asking the object, which is not known in advance.
    Square square;
    AParameter held("o"_id, EType::Object);
    EXPECT_TRUE(held.HoldsObjectAs<Shape>());
    held.AsObject(static_cast<Shape*>(&square));
    EXPECT_TRUE(held.HoldsObjectAs<Shape>());
    // Given as a Square, the object can still be read as a Shape, but only by asking it, so the
    // answer to whether it is held as one is no.
    held.AsObject(&square);
    EXPECT_FALSE(held.HoldsObjectAs<Shape>());
    EXPECT_EQ(held.AsObject<Shape>(), static_cast<Shape*>(&square));
}

TEST(ParameterSet, AParameterWrittenOnAnotherThreadMayOutliveTheSetsThatTrackIt) {
    // The host holds a parameter and writes it on its own thread while sets that track it come and go on another:
    // no write may reach a count that has gone, and the set that holds it last still sees every write.
    const AutoPtr<AParameter> shared = Make<AParameter>("s"_id, 0);
    std::atomic<bool> done = false;
    // Without waiting for this flag, the 2000 rounds could be over before the writer's first
    // write, and nothing would have overlapped.
    std::atomic<bool> writing = false;
    std::thread writer([&] {
        for (int value = 0; !done.load(std::memory_order_relaxed); ++value) {
            shared->AsInt(value);
            writing.store(true, std::memory_order_relaxed);
        }
    });
    while (!writing.load(std::memory_order_relaxed))
        std::this_thread::yield();
    for (int round = 0; round < 2000; ++round) {
        const auto set = Make<AParameterSet>();
        set->TrackWrites();
        set->Add(shared);
    }
    done = true;
    // The join must come before the last set is made: one more write from the other thread would
    // spoil the exact count of two.
    writer.join();

    AParameterSet last;
    last.TrackWrites();
    last.Add(shared);
    const std::uint64_t before = last.Writes();
    shared->AsInt(1);
    shared->AsInt(2);
    EXPECT_EQ(last.Writes(), before + 2);
}

} // namespace
} // namespace QEL::Devices
