/*
 * Interrupts or obstructs the saving of a fragment library and checks that the file then holds
 * either the old library or the whole new one. The fixture keeps two libraries with different
 * names and sizes, so the name list that Stored reads back tells which of them is on disk. One
 * test kills the saving process at random moments, the other limits the file size or locks the
 * folder.
 */
#include "LibraryTest.h"

#include <support/FileFaults.h>
#include <support/SecondProcess.h>

namespace QEL::Testing {
namespace {

/// Scripts of many commands, so that saving takes a while.
ListOfFragments Scripts(char prefix, int count) {
    ListOfFragments scripts;
    for (int i = 0; i < count; ++i) {
        // With prefix 'a' the names run from "a0" to "a59" for a count of 60.
        const auto script = LibraryTest::Step((prefix + std::to_string(i)).c_str());
        for (int command = 0; command < 40; ++command)
            script->AddCommand(L"SetTarget", L"0", L"@final", std::to_wstring(command).c_str());
        scripts.push_back(script);
    }
    return scripts;
}

ListOfPUStrings NamesOf(const ListOfFragments& fragments) {
    ListOfPUStrings names;
    for (const auto& fragment : fragments)
        names.push_back(fragment->Name());
    return names;
}

class FragmentSavingFaults : public LibraryTest {
protected:
    /// Both tables of the library, which must agree; empty when it cannot be read.
    ListOfPUStrings Stored(const KString& path) {
        // A new manager for every look, so the answer comes from the file and not from what the
        // saving manager remembers.
        FragmentManager reader(EOperation::Read, path.c_str());
        ListOfPUStrings main;
        ListOfPUStrings secondary;
        // An unreadable library and two tables that differ both give an empty list, which can
        // equal neither the 60 old names nor the 70 new ones.
        if (!reader.LoadMainTable(main) || !reader.LoadSecondaryTable(secondary) || main != secondary) return {};
        return main;
    }

    const ListOfFragments mOld = Scripts('a', 60);
    const ListOfFragments mNew = Scripts('b', 70);
};

} // namespace

TEST_F(FragmentSavingFaults, AProcessKilledWhileSavingLeavesTheOldLibraryOrTheWholeNewOne) {
    const auto path = [](const std::string& folder) { return FromUTF8(folder + "fragments.zip"); };
    // Alternates the libraries: the first save writes mOld, the second mNew, so successive saves
    // replace one with the other.
    int saves = 0;
    KilledAtRandomMoments(
        16, 13,
        [&](const std::string& folder) {
            EXPECT_TRUE(
                FragmentManager(EOperation::Write, path(folder).c_str()).SaveFragments(saves++ % 2 ? mNew : mOld));
        },
        [&](const std::string& folder, int kill) {
            EXPECT_THAT(Stored(path(folder)), AnyOf(Eq(NamesOf(mOld)), Eq(NamesOf(mNew)))) << "kill " << kill;
        });
    EXPECT_THAT(TakeErrors(), IsEmpty());
}

TEST_F(FragmentSavingFaults, AFullDiskOrAnUnwritableFolderFailsTheSaveAndLeavesTheOldLibrary) {
    ASSERT_TRUE(mManager.SaveFragments(mOld));
    const std::string before = mShelf.Read("fragments.zip");
    for (const bool isFull : {true, false}) {
        // Starts as true, so that the check below passes only when a save has really reported
        // failure.
        bool saved = true;
        if (isFull) {
            // The new library has ten scripts more than the old, so 1000 spare bytes do not hold
            // it. The limit ends with this block, before the file is read back.
            const FileSizeLimit limit(before.size() + 1000);
            saved = mManager.SaveFragments(mNew);
        } else {
            const UnwritableFolder unwritable(mShelf.PathA());
            saved = mManager.SaveFragments(mNew);
        }
        EXPECT_FALSE(saved) << isFull;
        EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("fragments.zip"))) << isFull;
        EXPECT_TRUE(mShelf.Read("fragments.zip") == before) << isFull;
        // One entry means that the failed save left no partial or temporary file beside the
        // library.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mShelf.PathA()), {}), 1) << isFull;
        EXPECT_EQ(Stored(mPath), NamesOf(mOld)) << isFull;
    }
    // The same manager has to work again once the obstacle is gone.
    ASSERT_TRUE(mManager.SaveFragments(mNew));
    EXPECT_EQ(Stored(mPath), NamesOf(mNew));
}

} // namespace QEL::Testing
