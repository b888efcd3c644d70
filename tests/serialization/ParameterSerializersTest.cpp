/*
 * Saves parameters, sets of parameters and the values of an effect, loads them again and compares
 * the two. The parameterized tests do so on two roads: a package, whose parts are checked as
 * tagged text, and an archive, checked as raw bytes. A helper makes numeric samples, and each of
 * the two fixtures holds a round trip for its road and a way to send one value through it; the
 * second fixture adds a graphics context for textures, cameras, effects and the like. Some tests
 * inspect or alter what was stored, which has to happen after the save and before the load.
 */
#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/ParameterValues.h>
#include <qel/platform/devices/effects/stock/StockEffectNames.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/lighting/LightInstance.h>
#include <qel/platform/devices/parameters/AParameterSet.h>
#include <qel/platform/devices/textures/TextureCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/serialization/parameters/ParameterValuesSerializer.h>

#include <support/RoundTrip.h>
#include <support/WorldTest.h>

#include <chrono>
#include <numeric>
#include <sys/resource.h>

using namespace QEL;
using namespace QEL::Serialization;
using namespace QEL::Testing;
using testing::ElementsAreArray;
using testing::HasSubstr;
using EType = EParameterType;

namespace {

/// Every component differs from its neighbours.
AutoPtr<AParameter> Numbers(EType type, unsigned size = 0, const UString* name = "P"_id) {
    const auto parameter = Make<AParameter>(name, type, size);
    // Size 0 means a single value, which still has its components, so it counts as one here: a
    // Float4 gets 4 floats for size 0 or 1, and 12 for size 3.
    std::vector<float> components(AParameter::ComponentCount(type) * std::max(size, 1u));
    // Counts 1.25, 2.25, 3.25 and so on. The quarter is exact in a float even past a million, so
    // comparisons can be for equality, and a value cut to an integer would show.
    std::iota(components.begin(), components.end(), 1.25f);
    // Puts a zero among the values of a real array, in place of 2.25. An array of two or more has
    // at least two components, so the index is valid.
    if (size > 1) components[1] = 0;
    parameter->AsFloatArray(components);
    return parameter;
}

// Fixture for parameters that need no graphics device. The toolkit is declared first, so it starts
// before the reports and the round trip and outlives both.
class Parameters : public testing::TestWithParam<Road> {
protected:
    // Lets `set` fill a new parameter, sends it over the road and returns the one that was loaded.
    // A `set` that does nothing tests how an unset parameter travels.
    template <class Set>
    AutoPtr<AParameter> Through(EType type, const Set& set) {
        const auto parameter = Make<AParameter>("P"_id, type);
        set(*parameter);
        return mTrip.Of(*parameter);
    }

    bool IsPackage() const { return GetParam() == Road::Package; }

    const StartedToolkit mToolkit;
    CapturedReports mReports;
    RoundTrip mTrip{GetParam()};
};

} // namespace

TEST_P(Parameters, NumbersOfEveryTypeComeBackSingleAndAsArrays) {
    for (const int code : {2, 22, 3, 21, 5, 6, 7, 11, 8, 12, 9, 10, 41, 42, 43}) {
        // Sizes 0 and 1 hold equally many components, yet the size itself is compared below, so a
        // single value and an array of one must stay distinct.
        for (const unsigned size : {0, 1, 3}) {
            SCOPED_TRACE(testing::Message() << "type " << code << ", size " << size);
            const auto saved = Numbers(EType(code), size);
            saved->IsUnique(true);

            const auto loaded = mTrip.Of(*saved);
            ASSERT_TRUE(loaded && loaded->HasValue());
            EXPECT_EQ(std::tuple(loaded->Name(), loaded->Type(), loaded->Size(), loaded->IsUnique()),
                      std::tuple("P"_id, EType(code), size, true));
            // The expected values are read back from the saved parameter rather than from the
            // floats put in, so the check holds whatever a type makes of those floats when they
            // are set.
            EXPECT_TRUE(std::ranges::equal(loaded->AsFloatArray(), saved->AsFloatArray()));
            EXPECT_TRUE(std::ranges::equal(loaded->AsIntArray(), saved->AsIntArray()));
        }
    }
}

TEST_P(Parameters, AnArrayIsStoredWithItsTypeSizeAndEveryComponent) {
    ASSERT_TRUE(mTrip.Save(*Numbers(EType::Float4, 3)));
    if (IsPackage()) {
        const std::string stored = mTrip.Stored("parameter");
        EXPECT_THAT(stored, HasSubstr("<Int32 name=\"Type\">8<"));
        EXPECT_THAT(stored, HasSubstr("<Uint32 name=\"Size\">3<"));
        // Three Float4 make twelve values in one run, 1.25 to 12.25, with the zero from `Numbers`
        // standing where 2.25 would be.
        EXPECT_THAT(stored, HasSubstr("name=\"Value\">1.25 0 3.25 4.25 5.25 6.25 7.25 8.25 9.25 10.25 11.25 12.25<"));
    } else {
        // Name, type 8, size 3, flags, then the twelve floats and the sentinel.
        const std::string stored = mTrip.Stored("world");
        // The length is given because the bytes contain zeros; without it the string would end
        // after the first byte.
        const std::string head = std::string("\x08\0\0\0\x03\0\0\0", 8);
        // Has to stop the test: with `npos`, the sum below would wrap around to 11 and the checks
        // would read unrelated bytes.
        ASSERT_NE(stored.find(head), std::string::npos);
        const float first = 1.25f, last = 12.25f;
        // The added 4 skips the flags that lie between the size and the first float.
        const std::size_t values = stored.find(head) + head.size() + 4;
        EXPECT_EQ(stored.substr(values, 4), std::string(reinterpret_cast<const char*>(&first), 4));
        // The twelfth float starts 11 * 4 = 44 bytes after the first and holds 1.25 + 11 = 12.25.
        EXPECT_EQ(stored.substr(values + 11 * 4, 4), std::string(reinterpret_cast<const char*>(&last), 4));
    }
}

TEST_P(Parameters, OtherValuesComeBack) {
    const _Box2 box2(1, 2, 3, 4);
    // 0.1 has no exact binary form, so it comes back equal only if a road that writes text keeps
    // enough digits.
    const SBox3 box3({0.1, 2, 3}, {4, 5, 6});
    const std::vector names{"a"_id, ""_id, "b"_id};
    const auto inner = Make<AParameter>("Inner"_id, 7);

    // The shift binds before the or, giving -2^60 + 1. It needs the high and the low bits alike: a
    // detour through a double would lose the 1, and one through 32 bits the rest.
    EXPECT_EQ(Through(EType::LongLong, [](auto& p) { p.AsLongLong(-1LL << 60 | 1); })->AsLongLong(), -1LL << 60 | 1);
    EXPECT_EQ(Through(EType::Label, [](auto& p) { p.AsString(L"<\u00e9>"); })->AsString(), L"<\u00e9>");
    EXPECT_EQ(Through(EType::Box2, [&](auto& p) { p.AsBox2(box2); })->AsBox2(), box2);
    EXPECT_EQ(Through(EType::Box3, [&](auto& p) { p.AsBox3(box3); })->AsBox3(), box3);
    EXPECT_EQ(Through(EType::StringArray, [&](auto& p) { p.AsStringList(names); })->AsStringList(), names);
    EXPECT_EQ(Through(EType::CountedObject, [&](auto& p) { p.AsObject(inner); })->AsObject<AParameter>()->AsInt(), 7);

    // These are sent without a value and must come back without one.
    for (const int code : {1, 18, 13, 14, 15, 16, 17, 25, 26, 30, 31, 32, 28})
        EXPECT_FALSE(Through(EType(code), [](auto&) {})->HasValue()) << code;
    // The reports are not cleared in this test, so this covers every trip above: type 28 alone may
    // warn, and just once.
    EXPECT_THAT(mReports.Warnings(), ElementsAreArray({"Attempting to publish an unsupported parameter type. 28"}));
}

TEST_P(Parameters, AWorldIsStoredOnlyWhenTheTraitAsks) {
    const auto holdWorld = [](AParameter& p) { p.AsObject(ListWorldOf({Make<GroupNode>()})); };
    // Has to run before the flags are set, since the traits belong to `mTrip` and keep them for
    // later trips.
    EXPECT_FALSE(Through(EType::World, holdWorld)->HasValue());

    mTrip.Traits().Acquire<ParameterTrait>()->SetFlags(ParameterTrait::kWriteWorlds | ParameterTrait::kReadWorlds,
                                                       true);
    EXPECT_EQ(Through(EType::World, holdWorld)->AsObject<IWorld>()->Count(), 1);
}

TEST_P(Parameters, SetsKeepThoseWithValuesAndShareThem) {
    const auto first = Make<AParameterSet>();
    const auto second = Make<AParameterSet>();
    first->Declare("A"_id, 1);
    first->Declare("Unset"_id, EType::Float);
    // Both sets hold the very same parameter "B", which the last check relies on.
    second->Add(first->Declare("B"_id, 2));

    AutoPtr<AParameterSet> sets[2];
    // One function serves both directions; the read replaces whatever the write left in `sets`.
    const auto both = [&](Record& record) {
        sets[0] = record.Link("First", first.Get());
        sets[1] = record.Link("Second", second.Get());
    };
    ASSERT_TRUE(mTrip.Write(both) && mTrip.Read(both));
    // Three were declared, but "Unset" has no value and is dropped, which moves "B" from index 2
    // to 1.
    ASSERT_EQ(sets[0]->Count(), 2);
    EXPECT_EQ((*sets[0])[1]->AsInt(), 2);
    // Compares identity, not value: "B" must be loaded once and shared, not copied into each set.
    EXPECT_EQ((*sets[0])[1], (*sets[1])[0]);
}

TEST_P(Parameters, TheValuesOfAnEffectComeBackAndUnsetOnesStayUnset) {
    AParameterSet declared;
    std::vector<AutoPtr<AParameter>> sources;
    for (const int code : {8, 5, 2, 3, 6, 7, 9}) {
        for (const unsigned size : {0, 3}) {
            // The name comes from the count before the push, "0p" to "13p", so names are unique
            // and a parameter has the same index in `sources` and `declared`.
            sources.push_back(Numbers(EType(code), size, Intern(std::to_wstring(sources.size()) + L"p")));
            declared.Declare(sources.back()->Name(), EType(code), size);
        }
    }
    ParameterValues saved(declared);
    // Copied before any value is set, so `loaded` starts with the same layout and no values.
    ParameterValues loaded = saved;
    // Leaves out index 1, the Float4 array of 3, so that an unset value lies between set ones.
    for (int i = 0; i < declared.Count(); ++i)
        if (i != 1) saved.CopyValue(i, *sources[i]);
    ASSERT_TRUE(mTrip.Write([&](Record& record) { ParameterValuesSerializer::Transfer(saved, declared, record); }));

    if (IsPackage()) {
        EXPECT_THAT(mTrip.Stored("MISC"), HasSubstr("\"ParamIndex\">0<"));
        EXPECT_THAT(mTrip.Stored("MISC"), HasSubstr("\"ParamIndex\">-1<"));
        EXPECT_THAT(mTrip.Stored("MISC"), HasSubstr("<Int32 name=\"Count\">0<"));
        // Index 2 is the parameter named "2p"; as names are unique, only that one can match.
        mTrip.Tamper("MISC", "<Int32 name=\"ParamIndex\">2</Int32>", ""); // It is then found by its name.
    }
    ASSERT_TRUE(mTrip.Read([&](Record& record) { ParameterValuesSerializer::Transfer(loaded, declared, record); }));
    EXPECT_TRUE(loaded.ValueEquals(saved));
    for (int i = 0; i < declared.Count(); ++i)
        EXPECT_EQ(loaded.HasValue(i), i != 1) << i;
}

TEST_P(Parameters, ArraysLargerThanAMillionComeBack) {
    // 2^20 + 1 is 1,048,577 floats.
    const auto floats = Numbers(EType::Float, (1u << 20) + 1);
    const auto loaded = mTrip.Of(*floats);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(std::ranges::equal(loaded->AsFloatArray(), floats->AsFloatArray()));
}

namespace {

// The peak is a high-water mark of the whole process and does not fall when memory is freed, so
// the difference of two calls shows only growth beyond the earlier peak.
long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

TEST_P(Parameters, AForgedSizeFailsAtOnceWithOneErrorAndLittleMemory) {
    for (const EType type : {EType::Float4, EType::Matrix}) {
        // The last asks for 2^31 components, which are refused at once, before room is made for them. The first is
        // within the limit of what an array may hold, and fails for lack of its values.
        for (const std::uint32_t size : {100000u, 0xffffffffu, 1u << 29}) {
            SCOPED_TRACE(testing::Message() << "type " << ToUnderlying(type) << ", size " << size);
            // Saved afresh in each round, because the tampering below looks for the stored size 3,
            // which the round before has overwritten.
            ASSERT_TRUE(mTrip.Save(*Numbers(type, 3)));
            if (IsPackage())
                mTrip.Tamper("parameter", "\"Size\">3<", "\"Size\">" + std::to_string(size) + "<");
            else
                mTrip.Tamper("world", {"\3\0\0\0", 4}, {reinterpret_cast<const char*>(&size), sizeof size});
            // Leaves only the errors of the coming read. The peak and the clock are also taken
            // after the save, so its cost is not counted.
            mReports.Clear();
            const long before = PeakKilobytes();
            const auto start = std::chrono::steady_clock::now();
            EXPECT_FALSE(mTrip.ReadReporting([](Record& record) { record.Link<AParameter>("Object", nullptr); }));
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
            // The sanitizers shadow what is reserved, so the bound is loose.
            EXPECT_LT(PeakKilobytes() - before, 64 * 1024);

            // Widened before multiplying: 4 * 0xffffffff is 17,179,869,180, which 32 bits cannot
            // hold.
            const std::size_t components = AParameter::ComponentCount(type) * std::size_t(size);
            const std::string refused = "\"Size\" in \"" + std::string(IsPackage() ? "parameter" : "world") + "\" is " +
                                        std::to_string(size) + ", for more values than are stored";
            // An archive runs out of values where a package finds too few.
            const std::string lacking =
                IsPackage() ? "a parameter has fewer values than its size says" : "the value \"Value\" is damaged";
            // Exactly one error is expected. For Float4, size 100000 asks for 400,000 values and
            // fails as lacking, while 2^29 asks for 2^31 and is refused by its size.
            EXPECT_THAT(mReports.Errors(), testing::ElementsAre(HasSubstr(
                                               components > std::size_t(Record::kMaxCount) ? refused : lacking)));
        }
    }
}

// Runs each test of the fixture once per road, with the road in the test's name.
INSTANTIATE_TEST_SUITE_P(Roads, Parameters, BothRoads(), testing::PrintToStringParamName());

TEST(StoredParameterKinds, ADistributionParameterThatAnotherWriterStoredComesBackWithItsValue) {
    const StartedToolkit toolkit;
    RoundTrip trip{Road::Package};
    ASSERT_TRUE(trip.Save(*Numbers(EType::Float4)));
    // The class name is replaced in both stores, and the check that follows makes sure that the
    // replacement took place.
    for (const char* store : {"parameter", "MISC"})
        trip.Tamper(store, ">QEL.Devices.AParameter<", ">QEL.Devices.DistributionParameter<");
    ASSERT_THAT(trip.Stored("parameter"), HasSubstr("DistributionParameter"));

    const auto loaded = trip.Load<AParameter>();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Type(), EType::Float4);
    // A single value gets no zero from `Numbers`, so the second component is 2.25 here.
    EXPECT_EQ(loaded->AsFloat4(), vec4f(1.25f, 2.25f, 3.25f, 4.25f));
}

namespace {

// Fixture for parameters that hold objects, whose device and context come from `WorldTest`. That
// base is already a test, so the road is added through the parameter interface alone.
class LinkedParameters : public WorldTest, public testing::WithParamInterface<Road> {
protected:
    /// Saved with the object and loaded again: the object that the loaded parameter holds at `index`.
    template <class T>
    T* Through(EType type, unsigned size, const std::vector<AnyPointer>& objects, unsigned index = 0) {
        const auto parameter = Make<AParameter>("P"_id, type, size);
        for (unsigned i = 0; i < objects.size(); ++i)
            parameter->SetObject(i, objects[i]);
        // `Through` returns a plain pointer to an object that the loaded parameter holds, so the
        // parameter is kept here until the test ends. Callers also look at `mLoaded.back()` to
        // examine the parameter they just loaded.
        mLoaded.push_back(mTrip.Of(*parameter));
        EXPECT_TRUE(mLoaded.back() && mLoaded.back()->Type() == type) << ToUnderlying(type);
        return mLoaded.back() ? mLoaded.back()->AsObject<T>(index) : nullptr;
    }

    RoundTrip mTrip{GetParam(), &Context()};
    std::vector<AutoPtr<AParameter>> mLoaded;
};

} // namespace

TEST_P(LinkedParameters, LinksComeBackAsTheirObjects) {
    AutoPtr<ASimpleTexture> texture;
    // One pixel for each of the 8 * 4 in the texture.
    const std::vector<std::uint32_t> green(32, 0xff00ff00);
    Device().Textures().Acquire({.width = 8, .height = 4}, green.data(), EResizeMethod::None, texture);
    ASSERT_TRUE(texture);
    const auto sampler = Make<ASamplerState>(ETextureFilter::Point, ETextureAddress::Mirror);
    const auto textured = Make<TextureInstance>(texture, sampler);
    for (const EType type : {EType::Texture1, EType::Texture2, EType::Texture3, EType::TextureCube}) {
        const auto* loaded = Through<TextureInstance>(type, 0, {textured.Get()});
        ASSERT_TRUE(loaded && loaded->TheTexture()) << ToUnderlying(type);
        EXPECT_EQ(loaded->TheTexture()->Width(), 8);
    }
    const auto* loadedSampler = Through<ASamplerState>(EType::Sampler, 0, {sampler.Get()});
    ASSERT_TRUE(loadedSampler);
    // The loaded sampler is an object of its own, so its state is compared rather than its
    // address.
    EXPECT_TRUE(loadedSampler->ValueEquals(*sampler));

    // The two cameras differ in projection, so swapped array elements would be noticed.
    const auto wide = PerspectiveCamera(2), narrow = PerspectiveCamera(0.5f);
    const auto* single = Through<IRenderCamera>(EType::Camera, 0, {wide.Get()});
    ASSERT_TRUE(single);
    EXPECT_EQ(single->ProjectionMatrix()->Values(), wide->ProjectionMatrix()->Values());
    for (const unsigned index : {0u, 1u}) {
        const auto* loaded = Through<IRenderCamera>(EType::Camera, 2, {wide.Get(), narrow.Get()}, index);
        ASSERT_TRUE(loaded) << index;
        EXPECT_EQ(loaded->ProjectionMatrix()->Values(), (index ? narrow : wide)->ProjectionMatrix()->Values());
    }

    // More cameras than a limit once allowed, most of them null.
    const auto* last = Through<IRenderCamera>(EType::Camera, 4097, {wide.Get(), nullptr, narrow.Get()}, 2);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->ProjectionMatrix()->Values(), narrow->ProjectionMatrix()->Values());
    EXPECT_EQ(mLoaded.back()->Size(), 4097u);
    // The last slot was never set; it must come back as null and still count towards the size.
    EXPECT_EQ(mLoaded.back()->AsObject<IRenderCamera>(4096), nullptr);

    const auto scheme = Make<GraphicScheme>();
    scheme->AddInstance(Make<LightInstance>(ELightType::Spot).Get());
    const auto* loadedScheme = Through<GraphicScheme>(EType::Lighting, 0, {scheme.Get()});
    ASSERT_TRUE(loadedScheme);
    EXPECT_EQ(loadedScheme->Instances().size(), 1u);

    const auto solid = NewEffectInstance(&Device(), StockEffectNames::Solid());
    const auto material = NewEffectInstance(&Device(), StockEffectNames::BasicMaterial());
    const auto* effect = Through<EffectInstance>(EType::EffectInstance, 0, {solid.Get()});
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->Name(), StockEffectNames::Solid());
    for (const unsigned index : {0u, 1u}) {
        const auto* loaded =
            Through<EffectInstance>(EType::EffectInstanceArray, 0, {solid.Get(), material.Get()}, index);
        ASSERT_TRUE(loaded) << index;
        EXPECT_EQ(loaded->Name(), (index ? StockEffectNames::BasicMaterial() : StockEffectNames::Solid()));
        // The parameter was declared with size 0, so the count of 2 comes from the objects set in
        // it.
        EXPECT_EQ(mLoaded.back()->ObjectCount(), 2u);
    }

    const auto* target =
        Through<ATarget>(EType::Target, 0, {Device().Targets().AcquireTarget(16, 8, EFormat::B8G8R8A8).Get()});
    ASSERT_TRUE(target);
    EXPECT_EQ(target->Width(), 16);

    const auto text = Make<AParameter>("P"_id, EType::String);
    text->AsString(L"<\u00e9>");
    // `Through` hands back a held object, so a text is sent over the road directly.
    EXPECT_EQ(mTrip.Of(*text)->AsString(), L"<\u00e9>");
}

TEST_P(LinkedParameters, TheLinkedValuesOfAnEffectComeBack) {
    AParameterSet declared;
    declared.Declare("sampler"_id, EType::Sampler);
    declared.Declare("effects"_id, EType::EffectInstanceArray);
    const auto sampler = Make<ASamplerState>(ETextureFilter::Point, ETextureAddress::Mirror);
    const auto solid = NewEffectInstance(&Device(), StockEffectNames::Solid());
    const auto material = NewEffectInstance(&Device(), StockEffectNames::BasicMaterial());
    ParameterValues saved(declared);
    saved.AsSampler(0, sampler.Get());
    // Instances are appended at index 1, "effects", and the checks below expect them in this
    // order: solid first, then material.
    saved.AddEffectInstance(1, solid.Get());
    saved.AddEffectInstance(1, material.Get());

    // Built from the same declarations as `saved`, so index 0 is the sampler and index 1 the
    // effects in both.
    ParameterValues loaded(declared);
    ASSERT_TRUE(mTrip.Write([&](Record& record) { ParameterValuesSerializer::Transfer(saved, declared, record); }));
    ASSERT_TRUE(mTrip.Read([&](Record& record) { ParameterValuesSerializer::Transfer(loaded, declared, record); }));

    ASSERT_TRUE(loaded.AsSampler(0));
    EXPECT_TRUE(loaded.AsSampler(0)->ValueEquals(*sampler));
    ASSERT_EQ(loaded.EffectInstanceCount(1), 2);
    EXPECT_EQ(loaded.AsEffectInstance(1, 0)->Name(), StockEffectNames::Solid());
    EXPECT_EQ(loaded.AsEffectInstance(1, 1)->Name(), StockEffectNames::BasicMaterial());
}

INSTANTIATE_TEST_SUITE_P(Roads, LinkedParameters, BothRoads(), testing::PrintToStringParamName());
