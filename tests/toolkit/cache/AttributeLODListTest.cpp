/*
 * Checks AttributeLODList and the CacheEntry lists it holds: what is stored per attribute, key and
 * level, how lookups choose a level, and which storage form results. A random test applies the
 * same steps to the cache and to Model, a plain-map description of the expected contents, and has
 * ExpectSame compare them after each step. The other tests use fixed cases with worked results.
 * Reference counts serve throughout as evidence that the cache took or released an object.
 */
#include <qel/toolkit/cache/AttributeLODList.h>

#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/objects/math/SharedMatrix.h>

#include <gmock/gmock.h>

#include <map>
#include <random>

namespace QEL::Graphics {
namespace {

using ObjectList = std::vector<ARefCounted*>;

// Returns borrowed pointers that add no references, so the reference counts checked by the tests
// are not disturbed.
ObjectList ObjectsOf(const CacheContainer& container) {
    ObjectList objects;
    for (int i = 0; i < container.Count(); ++i)
        objects.push_back(container[i]);
    return objects;
}

/// What the cache should hold, in plain maps.
struct Model {
    using IDs = std::pair<const UString*, const UString*>;

    // One list, found by its attribute and key. An entry with empty levels is not the same as a
    // missing one: it still stands for a list that a closest lookup can find.
    struct Entry {
        std::map<int, ObjectList> levels;
        bool temporary = false;
        /// Once a list has held two levels it keeps them apart, and stays when clearing empties it, until it is
        /// dropped.
        bool perLevel = false;
    };

    // This one pair can live in the compact form; adding under any other pair turns the cache
    // keyed.
    static bool IsBase(const IDs& ids) { return ids == IDs("BaseData"_id, "Unstylized"_id); }

    void Add(const IDs& ids, int lod, ARefCounted* object, bool temporary) {
        if (!keyed && !IsBase(ids)) {
            // The compact list moves into the keyed form only if it holds something.
            if (const auto base = entries.find({"BaseData"_id, "Unstylized"_id});
                base != entries.end() && base->second.levels.empty())
                entries.erase(base);
            keyed = true;
        }

        Entry& entry = entries[ids];
        // Has to run before the level is inserted below, or contains would always be true. Adding
        // at 5 and then 5 leaves the mark off; adding at 5 and then 9 sets it.
        if (!entry.levels.empty() && !entry.levels.contains(lod)) entry.perLevel = true;
        entry.levels[lod].push_back(object);
        // One temporary object marks the whole list, and later permanent objects do not take the
        // mark away.
        entry.temporary |= temporary;
    }

    // A null attribute or key matches everything, and a negative lod means all levels. A list of
    // one level goes entirely when that level is cleared: {5} cleared at 5 disappears. A per-level
    // list loses just the level: {5, 9} cleared at 5 and then at 9 remains as an entry with no
    // levels.
    void Clear(const UString* attribute, const UString* key, int lod) {
        for (auto pair = entries.begin(); pair != entries.end();) {
            auto& [ids, entry] = *pair;
            const bool matches = (!attribute || attribute == ids.first) && (!key || key == ids.second);
            bool drop = false;
            if (matches && lod < 0)
                drop = true;
            else if (matches && !entry.perLevel)
                drop = entry.levels.contains(lod);
            else if (matches)
                entry.levels.erase(lod);
            // Erasing invalidates the iterator, so the loop goes on from the one that erase
            // returns.
            pair = drop ? entries.erase(pair) : std::next(pair);
        }
        if (entries.empty()) keyed = false;
    }

    // Drops marked lists whole, including their permanent objects. Unlike Clear, it leaves keyed
    // alone even if no entry remains, and ExpectSame holds the cache to that difference.
    void ClearTemporary() {
        std::erase_if(entries, [](const auto& pair) { return pair.second.temporary; });
    }

    // An object added twice to the same level counts twice, because the cache is expected to hold
    // one reference for each add.
    int UsesOf(const ARefCounted* object) const {
        int uses = 0;
        for (const auto& [ids, entry] : entries)
            for (const auto& [lod, objects] : entry.levels)
                uses += static_cast<int>(std::ranges::count(objects, object));
        return uses;
    }

    // May lack the base pair while the cache is compact, although the cache then still has its
    // empty compact list.
    std::map<IDs, Entry> entries;
    bool keyed = false;
};

// Uses fatal assertions, which leave just this function. A caller has to wrap it in
// ASSERT_NO_FATAL_FAILURE to stop as well.
void ExpectSame(AttributeLODList& cache, const Model& model) {
    for (const auto& [ids, entry] : model.entries) {
        // Asked for any level, a list is valid if at least one level holds objects; an emptied
        // per-level list exists but is not valid.
        ASSERT_EQ(cache.IsValid(ids.first, ids.second, AttributeLODList::kAnyLOD), !entry.levels.empty());

        for (int lod = 0; lod < kLODCount; ++lod) {
            const ObjectList expected = entry.levels.contains(lod) ? entry.levels.at(lod) : ObjectList();
            ASSERT_EQ(cache.IsValid(ids.first, ids.second, lod), !expected.empty());
            ASSERT_EQ(ObjectsOf(cache.GetCacheContainer(ids.first, ids.second, lod)), expected);
        }
    }

    // Lists that clearing has emptied are still there; the compact list always is.
    ASSERT_EQ(cache.FormFlags() == CacheEntry::kKeyed, model.keyed);
    for (const UString* attribute : {"BaseData"_id, "Edges"_id}) {
        for (const UString* key : {"Unstylized"_id, "Attached"_id}) {
            const auto entry = model.entries.find({attribute, key});
            // With the cache compact, the base pair is found even when the model has no entry for
            // it.
            const bool exists = entry != model.entries.end() || (!model.keyed && Model::IsBase({attribute, key}));
            ASSERT_EQ(static_cast<bool>(cache.GetClosestCacheContainer(attribute, key, 7)), exists);
            // The walk's shortcut answers what the view holds, at every level asked and for either name of the key.
            for (const int lod : {-1, 0, 7, kFinestLOD}) {
                // In a lookup a null key means "Unstylized", whereas in ClearIDs it matches every
                // key.
                for (const UString* asked : {key, key == "Unstylized"_id ? nullptr : key}) {
                    const auto slots = cache.GetClosestCacheContainer(attribute, asked, lod).Slots();
                    const auto shortcut = cache.ClosestSlots(attribute, asked, lod);
                    // Compares addresses, not contents: the shortcut must point into the very
                    // storage that the view shows.
                    ASSERT_EQ(shortcut.data(), slots.data());
                    ASSERT_EQ(shortcut.size(), slots.size());
                }
            }
            if (entry != model.entries.end()) {
                // The lookup passes false so that it creates nothing. The entry is known to exist
                // here, so the position can be used without a check.
                ASSERT_EQ(cache.ListAt(cache.FindIndex(attribute, key, false))->IsPerLevel(), entry->second.perLevel);
            }
        }
    }
}

TEST(AttributeLODList, RandomAddsAndClearsMatchAPlainMap) {
    // The null at the end is a wildcard for clearing. Adds draw from the first two values alone,
    // by taking the random number modulo 2.
    const UString* attributes[] = {"BaseData"_id, "Edges"_id, nullptr};
    const UString* keys[] = {"Unstylized"_id, "Attached"_id, nullptr};
    // The last value is likewise for clears: adds take modulo 4, clears modulo 5.
    const int levels[] = {0, 4, 9, 15, AttributeLODList::kAnyLOD};
    // Two render items and one object of another type, so that the walk over render items has
    // something to skip.
    const AutoPtr<ARefCounted> objects[] = {Make<RenderItem>(), Make<RenderItem>(), Make<SharedMatrix>()};

    // The fixed seed makes every run take the same steps, so a reported step number can be
    // reproduced.
    std::mt19937 random(1);
    AttributeLODList cache;
    Model model;

    for (int step = 0; step < 3000; ++step) {
        // Of 20 outcomes, 12 add, 7 clear by name and level, and 1 clears the temporary lists.
        // Action 0 is the one add that is marked temporary.
        if (const unsigned action = random() % 20; action < 12) {
            const std::pair ids{attributes[random() % 2], keys[random() % 2]};
            const int lod = levels[random() % 4];
            ARefCounted* object = objects[random() % 3].Get();

            ASSERT_TRUE(cache.AddCache(ids.first, ids.second, object, lod, action == 0));
            model.Add(ids, lod, object, action == 0);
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
        // One reference belongs to the array above, and the rest must match the uses in the model.
        // A leak or an early release shows at the step that caused it.
        for (const auto& object : objects)
            ASSERT_EQ(object->RefCount(), 1 + model.UsesOf(object.Get()));

        int items = 0;
        cache.ForEachRenderItem([&](IRenderItem&) { ++items; });
        // The matrix at index 2 is left out, and an item stored several times is visited as often.
        ASSERT_EQ(items, model.UsesOf(objects[0].Get()) + model.UsesOf(objects[1].Get()));
    }
}

TEST(CacheEntry, TheFormGrowsWithTheDataAndLosesNothing) {
    constexpr std::uint16_t kOne = CacheEntry::kOneObject;
    constexpr std::uint16_t kSeveral = CacheEntry::kSeveral;
    constexpr std::uint16_t kPerLevel = CacheEntry::kPerLevel;
    constexpr std::uint16_t kLists = CacheEntry::kListsPerLevel;
    // The form depends on the number of levels and on whether a level holds more than one object.
    // The count changes its meaning with it: {5, 5, 5} counts 3 objects, while {9, 5, 12, 12}
    // counts 3 levels although it holds 4 objects.
    const struct {
        std::vector<int> levels; // of the objects, in the order added
        std::uint16_t form;
        int count;
    } cases[] = {
        {{}, kOne, 0},
        {{5}, kOne, 1},
        {{5, 5}, kSeveral, 2},
        {{5, 5, 5}, kSeveral, 3},
        {{9, 5}, kPerLevel, 2},
        {{9, 5, 12}, kPerLevel, 3},
        {{5, 9, 5}, kLists, 2},
        {{5, 5, 9}, kLists, 2},
        {{9, 5, 12, 12}, kLists, 3},
    };
    for (const auto& [levels, form, count] : cases) {
        CacheEntry entry;
        std::map<int, ObjectList> expected;
        std::vector<AutoPtr<RenderItem>> items;
        for (const int lod : levels) {
            // The items stay referenced here, so the count of 2 checked at the end is this
            // reference plus the entry's.
            items.push_back(Make<RenderItem>());
            ASSERT_TRUE(entry.Add(items.back().Get(), lod));
            expected[lod].push_back(items.back().Get());
        }
        SCOPED_TRACE(testing::PrintToString(levels));
        EXPECT_EQ(entry.FormFlags(), form);
        EXPECT_EQ(entry.Count(), count);

        // Level slots in ascending order, each holding its objects in the order added.
        ObjectList stored;
        for (int slot = 0; slot < entry.SlotCount(); ++slot)
            for (const CacheEntry::Slot& object : entry.SlotAt(slot))
                stored.push_back(object.object.Get());
        ObjectList byLevel;
        // Goes through all levels, not just those filled, so that a level without objects is also
        // shown to give nothing.
        for (int lod = 0; lod < kLODCount; ++lod) {
            const ObjectList at = expected.contains(lod) ? expected[lod] : ObjectList();
            ObjectList found;
            for (const CacheEntry::Slot& object : entry.Slots(lod))
                found.push_back(object.object.Get());
            EXPECT_EQ(found, at) << lod;
            if (entry.Has(lod) && entry.IsPerLevel()) {
                // The position is the rank among the levels present: for {9, 5, 12}, level 5 is at
                // 0, level 9 at 1 and level 12 at 2.
                EXPECT_EQ(entry.FindIndex(lod), std::distance(expected.begin(), expected.find(lod))) << lod;
            }
            byLevel.insert(byLevel.end(), at.begin(), at.end());
        }
        EXPECT_EQ(stored, byLevel);
        for (const auto& item : items)
            EXPECT_EQ(item->RefCount(), 2);
    }
}

TEST(CacheEntry, ClearingALevelAnswersWhetherTheListStillCountsAsHoldingData) {
    // Clearing single levels does not take a per-level list back to a simpler form: {5, 9, 9}
    // cleared at 9 has one object left and is still kListsPerLevel. Clearing with kAnyLOD does
    // return it to kOneObject.
    const struct {
        std::vector<int> levels;
        int cleared;
        bool holdsData;
        std::uint16_t form; // afterwards
        int count;
    } cases[] = {
        {{5}, 5, false, CacheEntry::kOneObject, 0},
        {{5}, 7, true, CacheEntry::kOneObject, 1},
        {{5, 5}, 5, false, CacheEntry::kOneObject, 0},
        {{5, 9}, 5, true, CacheEntry::kPerLevel, 1},
        {{5, 9}, 7, true, CacheEntry::kPerLevel, 2},
        {{5}, CacheEntry::kAnyLOD, false, CacheEntry::kOneObject, 0},
        {{5, 9}, CacheEntry::kAnyLOD, false, CacheEntry::kOneObject, 0},
        {{5, 9, 9}, 9, true, CacheEntry::kListsPerLevel, 1},
    };
    for (const auto& [levels, cleared, holdsData, form, count] : cases) {
        CacheEntry entry;
        // The AutoPtr made here dies with the statement, so the entry's own reference is what
        // keeps the object alive.
        for (const int lod : levels)
            entry.Add(Make<RenderItem>().Get(), lod);
        SCOPED_TRACE(testing::PrintToString(levels) + " " + std::to_string(cleared));
        EXPECT_EQ(entry.ClearLODs(cleared), holdsData);
        EXPECT_EQ(entry.FormFlags(), form);
        EXPECT_EQ(entry.Count(), count);
    }

    // The last level of a per-level list goes, and the list stays, empty and still per level.
    CacheEntry entry;
    entry.Add(Make<RenderItem>().Get(), 5);
    entry.Add(Make<RenderItem>().Get(), 9);
    EXPECT_TRUE(entry.ClearLODs(5));
    // Answers true although nothing is left, since the list itself is to be kept. A list of one
    // level answers false in the same situation.
    EXPECT_TRUE(entry.ClearLODs(9));
    EXPECT_EQ(entry.FormFlags(), CacheEntry::kPerLevel);
    EXPECT_TRUE(entry.IsEmpty());
    // With no level to choose from, the level asked for comes back, and a negative one becomes the
    // finest.
    EXPECT_EQ(entry.FindClosestLOD(7), 7);
    EXPECT_EQ(entry.FindClosestLOD(-1), kFinestLOD);
}

TEST(AttributeLODList, AListThatClearingEmptiesStaysAndIsFoundAsTheClosest) {
    AttributeLODList cache;
    for (const int lod : {5, 9})
        cache.AddCache("Edges"_id, "Out"_id, Make<RenderItem>().Get(), lod);
    // This list has a single level, in contrast to "Out" with its two, and so meets a different
    // end in the clearing below.
    cache.AddCache("Edges"_id, "Single"_id, Make<RenderItem>().Get(), 5);

    for (const int lod : {5, 9})
        cache.ClearIDs("Edges"_id, nullptr, lod);

    for (int lod = 0; lod < kLODCount; ++lod)
        EXPECT_FALSE(cache.IsValid("Edges"_id, "Out"_id, lod));
    EXPECT_FALSE(cache.IsValid("Edges"_id, "Out"_id, AttributeLODList::kAnyLOD));
    EXPECT_FALSE(cache.GetCacheContainer("Edges"_id, "Out"_id, 7));

    // The view is valid but empty, and takes the level asked for as its own. The exact lookup at
    // the same level, just above, finds nothing.
    const CacheContainer closest = cache.GetClosestCacheContainer("Edges"_id, "Out"_id, 7);
    ASSERT_TRUE(closest);
    EXPECT_EQ(closest.LOD(), 7);
    EXPECT_EQ(closest.Count(), 0);
    // Asking for any level still finds the emptied list, although IsValid with the same arguments
    // is false: one asks for the list, the other for objects.
    const CacheContainer finest = cache.GetCacheContainer("Edges"_id, "Out"_id, AttributeLODList::kAnyLOD);
    ASSERT_TRUE(finest);
    EXPECT_EQ(finest.LOD(), kFinestLOD);

    // A list of one level is dropped with it.
    EXPECT_FALSE(cache.GetClosestCacheContainer("Edges"_id, "Single"_id, 7));

    // Refilled, the empty list keeps its levels apart.
    cache.AddCache("Edges"_id, "Out"_id, Make<RenderItem>().Get(), 3);
    // One object in a new list would give kOneObject; the form here shows that the emptied list
    // was used again.
    EXPECT_EQ(cache.ListAt(cache.FindIndex("Edges"_id, "Out"_id, false))->FormFlags(), CacheEntry::kPerLevel);
    EXPECT_TRUE(cache.IsValid("Edges"_id, "Out"_id, 3));
}

TEST(AttributeLODList, LookupsGoByTheLevelFieldAndAListOfOneLevelCountsForEveryView) {
    constexpr int kAny = AttributeLODList::kAnyLOD;
    // kExact goes through GetCacheContainer, which may find nothing; kAdd goes through
    // AddCacheContainer, which gives a view in each case listed.
    enum ELookup { kExact, kAdd };
    // The last two numbers differ where a list of one level is viewed from another. With {5}
    // viewed at 3, Count gives 1 because the list serves every level, while Slots is empty because
    // nothing lies at level 3 itself. With {5, 9} viewed at 3, both are 0.
    const struct {
        std::vector<int> levels;  // of the objects added, in order; {} leaves the compact list empty
        std::vector<int> cleared; // levels cleared afterwards
        ELookup lookup;
        int lod;
        bool found;
        int viewLOD;
        int count;
        int atLevel; // objects at exactly the view's level
    } cases[] = {
        // An empty list of one object is at level 0.
        {{}, {}, kExact, 0, true, 0, 0, 0},
        {{}, {}, kExact, kAny, true, 0, 0, 0},
        {{}, {}, kExact, 5, false, 0, 0, 0},
        {{}, {}, kAdd, kAny, true, kFinestLOD, 0, 0},
        {{5}, {}, kExact, 5, true, 5, 1, 1},
        {{5}, {}, kExact, 0, false, 0, 0, 0},
        {{5}, {}, kExact, kAny, true, 5, 1, 1},
        // A list that is not per level holds its objects for a view at any level.
        {{5}, {}, kAdd, 3, true, 3, 1, 0},
        {{5, 5}, {}, kAdd, 3, true, 3, 2, 0},
        {{5, 5}, {}, kAdd, kAny, true, 5, 2, 2},
        // A per-level list counts the view's level only.
        {{5, 9}, {}, kAdd, 3, true, 3, 0, 0},
        {{5, 9, 9}, {}, kExact, 9, true, 9, 2, 2},
        {{5, 9}, {}, kExact, kAny, true, 9, 1, 1},
        {{5, 9}, {5, 9}, kExact, kAny, true, kFinestLOD, 0, 0},
        {{5, 9}, {5, 9}, kExact, 0, false, 0, 0, 0},
    };
    for (const auto& [levels, cleared, lookup, lod, found, viewLOD, count, atLevel] : cases) {
        AttributeLODList cache;
        std::vector<AutoPtr<RenderItem>> items;
        for (const int level : levels) {
            items.push_back(Make<RenderItem>());
            cache.AddCache("BaseData"_id, nullptr, items.back().Get(), level);
        }
        for (const int level : cleared)
            cache.ClearIDs(nullptr, nullptr, level);

        SCOPED_TRACE(testing::PrintToString(levels) + " cleared " + testing::PrintToString(cleared) + " at " +
                     std::to_string(lod) + (lookup == kAdd ? " to add" : ""));
        const CacheContainer view = lookup == kExact ? cache.GetCacheContainer("BaseData"_id, nullptr, lod)
                                                     : cache.AddCacheContainer("BaseData"_id, nullptr, lod);
        ASSERT_EQ(static_cast<bool>(view), found);
        // There is no view to ask further, so the remaining numbers in such a row go unused.
        if (!found) continue;
        EXPECT_EQ(view.LOD(), viewLOD);
        EXPECT_EQ(view.Count(), count);
        EXPECT_EQ(std::ssize(view.Slots()), atLevel);
        EXPECT_EQ(view.HoldsObjects(), atLevel > 0);
        for (int i = 0; i < count; ++i)
            EXPECT_NE(view[i], nullptr) << i;
        // An index just past the end gives null instead of failing.
        EXPECT_EQ(view[count], nullptr);
    }

    // A keyed list made to add through, and left empty, is at level 0 whatever level it was made for.
    AttributeLODList cache;
    // The level passed belongs to the view, not to the list: with no object stored, the list is
    // found at 0 and not at 7.
    cache.AddCacheContainer("Edges"_id, "Out"_id, 7);
    EXPECT_TRUE(cache.GetCacheContainer("Edges"_id, "Out"_id, 0));
    EXPECT_FALSE(cache.GetCacheContainer("Edges"_id, "Out"_id, 7));
    EXPECT_FALSE(cache.IsValid("Edges"_id, "Out"_id, 0));
}

// A compact cache has its single list at position 0, and keyed lists are numbered from 1. Passing
// true to FindIndex creates a missing list and may thereby turn the cache keyed.
TEST(AttributeLODList, PositionsFollowTheCompactAndTheKeyedForm) {
    AttributeLODList cache;
    // The null key stands for "Unstylized", and the compact list is found without anything having
    // been added.
    EXPECT_EQ(cache.FindIndex("BaseData"_id, nullptr, false), 0);
    EXPECT_EQ(cache.FindIndex("Edges"_id, nullptr, false), AttributeLODList::kNotFound);
    EXPECT_EQ(cache.FormFlags(), CacheEntry::kOneObject);

    // Empty, the compact list is not carried into the keyed form.
    EXPECT_EQ(cache.FindIndex("Edges"_id, nullptr, true), 1);
    EXPECT_EQ(cache.FormFlags(), CacheEntry::kKeyed);
    EXPECT_EQ(cache.FindIndex("BaseData"_id, "Unstylized"_id, false), AttributeLODList::kNotFound);
    cache.ClearAll();

    const auto base = Make<RenderItem>();
    cache.AddCache("BaseData"_id, nullptr, base.Get(), 15, true);
    EXPECT_EQ(cache.FormFlags(), CacheEntry::kTemporary);
    // The base list now holds an object, so it moves to position 1 and the new list gets 2. Above,
    // where it was empty, the new list got 1.
    EXPECT_EQ(cache.FindIndex("Edges"_id, "Out"_id, true), 2);
    EXPECT_EQ(cache.FindIndex("BaseData"_id, "Unstylized"_id, false), 1);
    // Asking again with true finds the existing list rather than making a second one.
    EXPECT_EQ(cache.FindIndex("Edges"_id, "Out"_id, true), 2);
    EXPECT_EQ(cache.FindIndex("Edges"_id, "Unstylized"_id, true), 3);
    EXPECT_EQ(cache.ListAt(1)->FormFlags(), CacheEntry::kTemporary) << "the mark moves with the data";
    EXPECT_EQ(cache.GetCacheContainer("BaseData"_id, nullptr, 15)[0], base.Get());

    // When no list is left, the cache is compact again.
    cache.ClearIDs(nullptr, nullptr, AttributeLODList::kAnyLOD);
    EXPECT_EQ(cache.FormFlags(), CacheEntry::kOneObject);
    EXPECT_EQ(cache.FindIndex("BaseData"_id, nullptr, false), 0);
    // What remains is the test's own reference; neither the move to the keyed form nor the
    // clearing left one behind.
    EXPECT_EQ(base->RefCount(), 1);
}

TEST(AttributeLODList, TheItemIteratorWalksEveryListLevelAndObjectInStorageOrder) {
    const auto a = Make<RenderItem>();
    const auto b = Make<RenderItem>();
    const auto c = Make<RenderItem>();
    const auto d = Make<RenderItem>();
    const auto notAnItem = Make<SharedMatrix>();

    AttributeLODList cache;
    EXPECT_EQ(CachedItemIterator(cache).MoveNext(), nullptr);
    // Level 9 is filled before level 4 on purpose: the walk must follow the levels upwards, not
    // the order of adding.
    cache.AddCache("BaseData"_id, nullptr, b.Get(), 9);
    cache.AddCache("BaseData"_id, nullptr, a.Get(), 4);
    cache.AddCache("BaseData"_id, nullptr, notAnItem.Get(), 4);
    cache.AddCache("BaseData"_id, nullptr, c.Get(), 4);
    cache.AddCache("Edges"_id, "Out"_id, notAnItem.Get(), 2);
    cache.AddCache("Edges"_id, "Out"_id, d.Get(), 2);
    // A last list with no render item in it: the walk has to pass through it and end, not return
    // the matrix.
    cache.AddCache("Edges"_id, "Other"_id, notAnItem.Get(), 2);

    std::vector<IRenderItem*> walked;
    CachedItemIterator items(cache);
    while (IRenderItem* item = items.MoveNext())
        walked.push_back(item);
    // Within level 4 the order of adding holds, so a comes before c with the matrix between them
    // skipped. Then follow b at level 9 and d from the second list.
    EXPECT_EQ(walked, (std::vector<IRenderItem*>{a.Get(), c.Get(), b.Get(), d.Get()}));
    // Asking again after the end gives null again.
    EXPECT_EQ(items.MoveNext(), nullptr);
}

TEST(AttributeLODList, SwapExchangesTheWholeContents) {
    const auto item = Make<RenderItem>();
    AttributeLODList keyed;
    keyed.AddCache("BaseData"_id, nullptr, item.Get(), 9);
    keyed.AddCache("Edges"_id, "Out"_id, item.Get(), 3);
    AttributeLODList compact;
    compact.AddCache("BaseData"_id, nullptr, item.Get(), 15);

    keyed.Swap(compact);
    EXPECT_EQ(keyed.FormFlags(), CacheEntry::kOneObject);
    EXPECT_TRUE(keyed.IsValid("BaseData"_id, nullptr, 15));
    EXPECT_FALSE(keyed.IsValid("BaseData"_id, nullptr, 9));
    EXPECT_EQ(compact.FormFlags(), CacheEntry::kKeyed);
    EXPECT_TRUE(compact.IsValid("Edges"_id, "Out"_id, 3));
    EXPECT_TRUE(compact.IsValid("BaseData"_id, nullptr, 9));
    EXPECT_FALSE(compact.IsValid("BaseData"_id, nullptr, 15));
    // One reference is the test's and three come from the adds. Swapping exchanges contents
    // without taking or releasing any.
    EXPECT_EQ(item->RefCount(), 4);

    // After the swap the two base entries lie in opposite caches. Removing both takes the count
    // from 4 to 2, which leaves the test's reference and the one under "Edges".
    compact.ClearIDs("BaseData"_id, nullptr, AttributeLODList::kAnyLOD);
    keyed.ClearAll();
    EXPECT_EQ(item->RefCount(), 2);
}

TEST(AttributeLODList, TheClosestLevelIsTheFinerOfTwoEquallyNear) {
    // Levels 5 and 9 are both two away from 7, and the higher, finer one wins; from {6, 9} the
    // nearer 6 is taken. A level beyond the range, such as 99, gets the nearest one present, and
    // -1 asks for the finest present, here 8.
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
        EXPECT_EQ(cache.ClosestSlots("BaseData"_id, nullptr, asked).size(), 1);
    }
}

TEST(AttributeLODList, ARefusedObjectLeavesNoTrace) {
    AttributeLODList cache;
    const auto item = Make<RenderItem>();
    cache.AddCache("BaseData"_id, nullptr, item.Get(), 3);

    // The three refused adds ask for the temporary mark on a list that already holds a permanent
    // object. Had one of them set the mark before failing, ClearTemporary would drop the list and
    // the count would fall to 1.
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

    // The compact list's data stays where its views find it when the cache turns keyed.
    CacheContainer base = cache.AddCacheContainer("BaseData"_id, nullptr, 15);
    base.Add(first.Get());
    cache.AddCache("Edges"_id, nullptr, first.Get(), 15);
    // Uses the view taken before the cache turned keyed. The object must arrive in the list as the
    // keyed form now finds it.
    base.Add(second.Get());
    EXPECT_EQ(ObjectsOf(cache.GetCacheContainer("BaseData"_id, nullptr, 15)), (ObjectList{first.Get(), second.Get()}));
    cache.ClearAll();
    EXPECT_EQ(first->RefCount(), 1);

    CacheContainer view = cache.AddCacheContainer("BaseData"_id, "Out"_id, 8);
    view.Add(first.Get());
    cache.AddCache("BaseData"_id, "Other"_id, first.Get(), 8);
    // Adds a second level to the list that the view shows, which changes its form. The view has to
    // stay on level 8, so the object at level 2 does not appear in it.
    cache.AddCache("BaseData"_id, "Out"_id, first.Get(), 2);
    view.Add(second.Get());
    EXPECT_EQ(ObjectsOf(view), (ObjectList{first.Get(), second.Get()}));

    // Without a key, the level no longer matters.
    cache.InvalidateInputData("BaseData"_id, nullptr, 3);
    EXPECT_EQ(first->RefCount(), 1);
}

} // namespace
} // namespace QEL::Graphics
