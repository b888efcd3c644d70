#pragma once

#include <qel/serialization/drivers/DataDriver.h>
#include <support/TemporaryFolder.h>

#include <gtest/gtest.h>

namespace QEL::Testing {

enum class Road { Package, Archive };

void PrintTo(Road road, std::ostream* out);

/// For `INSTANTIATE_TEST_SUITE_P(Roads, Suite, BothRoads(), testing::PrintToStringParamName())`.
inline auto BothRoads() {
    return testing::Values(Road::Package, Road::Archive);
}

/// Saves objects into a real file and loads them from it. A sentinel follows them, so that the test fails when a
/// serializer does not read from an archive exactly what it wrote.
///
///     RoundTrip trip(GetParam(), &Context());
///     const AutoPtr<Billboard> loaded = trip.Of(*billboard);
class RoundTrip {
public:
    using Step = FunctionRef<void(Serialization::Record&)>;

    static constexpr const wchar_t* kScene = L"Scene";

    /// The context names the device for which resources are made.
    explicit RoundTrip(Road road, Devices::ADrawContext* context = nullptr) : mRoad(road), mContext(context) {}

    /// Saves and loads. Null, and a failed test, when either fails.
    template <class T>
    AutoPtr<T> Of(T& object) {
        EXPECT_TRUE(Save(object));
        AutoPtr<T> loaded = Load<T>();
        EXPECT_TRUE(loaded);
        return loaded;
    }

    bool Save(IBaseInterface& object);
    /// Null when the load fails.
    template <class T>
    AutoPtr<T> Load() {
        AutoPtr<T> loaded;
        return Read([&](Serialization::Record& record) { loaded = record.Link<T>("Object", nullptr); }) ? loaded
                                                                                                        : nullptr;
    }

    /// For several objects, or bare values. Neither reports a failure as an error.
    bool Write(Step step);
    bool Read(Step step);
    /// As `Read`, but a failure reaches `Sys::Error` with its reason, as a failed load of a world does.
    bool ReadReporting(Step step);

    /// A resource of the saved scene, such as "world" or "stream_mesh_000"; empty when there is none.
    std::string Stored(std::string_view id) const;
    /// Replaces the first occurrence of a text in such a resource, to forge a damaged or older file.
    void Tamper(std::string_view id, std::string_view from, std::string_view to) const;

    KString Path() const { return mFolder.Path("scene.zip"); }
    /// For a test across processes: keeps the saved file beside `stem`, one for each road, or takes the one kept.
    void Keep(const KString& stem) const;
    void Take(const KString& stem) const;
    Serialization::SerializerTraitCache& Traits() const { return *mTraits; }

private:
    bool Run(Serialization::ESerializerOperation operation, Serialization::DataPackage& package, Step step,
             bool reporting = false);

    Road mRoad;
    Devices::ADrawContext* mContext;
    AutoPtr<Serialization::SerializerTraitCache> mTraits = Make<Serialization::SerializerTraitCache>();
    TemporaryFolder mFolder;
};

} // namespace QEL::Testing
