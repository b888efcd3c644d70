#include <qel/toolkit/cache/AttributeLODList.h>

#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/objects/math/SharedMatrix.h>

#include <gmock/gmock.h>

#include <map>
#include <random>

namespace QEL::Graphics {
namespace {

using ObjectList = std::vector<ARefCounted*>;

ObjectList ObjectsOf(const CacheContainer& container) {
    ObjectList objects;
    for (int i = 0; i < container.Count(); ++i)
        objects.push_back(container[i]);
    return objects;
}

/// What the cache should hold, in plain maps.
struct Model {
    struct Entry {
        std::map<int, ObjectList> levels;
        bool temporary = false;
    };

    void Clear(const UString* attribute, const UString* key, int lod) {
        for (auto& [ids, entry] : entries) {
            if ((attribute && attribute != ids.first) || (key && key != ids.second)) continue;
            entry.levels.erase(lod);
            if (lod < 0 || entry.levels.empty()) entry = {};
        }
    }

    void ClearTemporary() {
        for (auto& [ids, entry] : entries)
            if (entry.temporary) entry = {};
    }

    int UsesOf(const ARefCounted* object) const {
        int uses = 0;
        for (const auto& [ids, entry] : entries)
            for (const auto& [lod, objects] : entry.levels)
                uses += static_cast<int>(std::ranges::count(objects, object));
        return uses;
    }

    std::map<std::pair<const UString*, const UString*>, Entry> entries;
};

void ExpectSame(AttributeLODList& cache, const Model& model) {
    for (const auto& [ids, entry] : model.entries) {
        ASSERT_EQ(cache.IsValid(ids.first, ids.second, AttributeLODList::kAnyLOD), !entry.levels.empty());

        for (int lod = 0; lod < kLODCount; ++lod) {
            const ObjectList expected = entry.levels.contains(lod) ? entry.levels.at(lod) : ObjectList();
            ASSERT_EQ(cache.IsValid(ids.first, ids.second, lod), !expected.empty());
            ASSERT_EQ(ObjectsOf(cache.GetCacheContainer(ids.first, ids.second, lod)), expected);
        }
    }
}

TEST(AttributeLODList, RandomAddsAndClearsMatchAPlainMap) {
    const UString* attributes[] = {"BaseData"_id, "Edges"_id, nullptr};
    const UString* keys[] = {"Unstylized"_id, "Attached"_id, nullptr};
    const int levels[] = {0, 4, 9, 15, AttributeLODList::kAnyLOD};
    const AutoPtr<ARefCounted> objects[] = {Make<RenderItem>(), Make<RenderItem>(), Make<SharedMatrix>()};

    std::mt19937 random(1);
    AttributeLODList cache;
    Model model;

    for (int step = 0; step < 3000; ++step) {
        if (const unsigned action = random() % 20; action < 12) {
            const std::pair ids{attributes[random() % 2], keys[random() % 2]};
            const int lod = levels[random() % 4];
            ARefCounted* object = objects[random() % 3].Get();

            ASSERT_TRUE(cache.AddCache(ids.first, ids.second, object, lod, action == 0));
            model.entries[ids].levels[lod].push_back(object);
            model.entries[ids].temporary |= action == 0;
        } else if (action < 19) {
            const std::pair ids{attributes[random() % 3], keys[random() % 3]};
            const int lod = levels[random() % 5];

            cache.ClearIDs(ids.first, ids.second, lod);
            model.Clear(ids.first, ids.second, lod);
        } else {
            cache.ClearTemporary();
            model.ClearTemporary();
        }

        ASSERT_NO_FATAL_FAILURE(ExpectSame(cache, model)) << "step " << step;
        for (const auto& object : objects)
            ASSERT_EQ(object->RefCount(), 1 + model.UsesOf(object.Get()));

        int items = 0;
        cache.ForEachRenderItem([&](IRenderItem&) { ++items; });
        ASSERT_EQ(items, model.UsesOf(objects[0].Get()) + model.UsesOf(objects[1].Get()));
    }
}

TEST(AttributeLODList, TheClosestLevelIsTheFinerOfTwoEquallyNear) {
    const struct {
        std::vector<int> present;
        int asked;
        int found;
    } cases[] = {{{5, 9}, 7, 9}, {{6, 9}, 7, 6}, {{5}, 7, 5}, {{15}, 0, 15}, {{0, 3}, 99, 3}, {{2, 8}, -1, 8}};

    for (const auto& [present, asked, found] : cases) {
        AttributeLODList cache;
        for (const int lod : present)
            cache.AddCache("BaseData"_id, nullptr, Make<RenderItem>().Get(), lod);

        const CacheContainer closest = cache.GetClosestCacheContainer("BaseData"_id, "Unstylized"_id, asked);
        EXPECT_EQ(closest.LOD(), found);
        EXPECT_EQ(closest.Count(), 1);
    }
}

TEST(AttributeLODList, ARefusedObjectLeavesNoTrace) {
    AttributeLODList cache;
    const auto item = Make<RenderItem>();
    cache.AddCache("BaseData"_id, nullptr, item.Get(), 3);

    EXPECT_FALSE(cache.AddCache("BaseData"_id, nullptr, item.Get(), 16, true));
    EXPECT_FALSE(cache.AddCache("BaseData"_id, nullptr, item.Get(), -1, true));
    EXPECT_FALSE(cache.AddCache("BaseData"_id, nullptr, nullptr, 3, true));
    cache.ClearTemporary();
    EXPECT_EQ(item->RefCount(), 2);
}

TEST(AttributeLODList, AViewFollowsItsEntryWhileOthersAreMade) {
    AttributeLODList cache;
    const auto first = Make<RenderItem>();
    const auto second = Make<RenderItem>();

    CacheContainer view = cache.AddCacheContainer("BaseData"_id, "Out"_id, 8);
    view.Add(first.Get());
    cache.AddCache("BaseData"_id, "Other"_id, first.Get(), 8);
    cache.AddCache("BaseData"_id, "Out"_id, first.Get(), 2);
    view.Add(second.Get());
    EXPECT_EQ(ObjectsOf(view), (ObjectList{first.Get(), second.Get()}));

    // Without a key, the level no longer matters.
    cache.InvalidateInputData("BaseData"_id, nullptr, 3);
    EXPECT_EQ(first->RefCount(), 1);
}

} // namespace
} // namespace QEL::Graphics
