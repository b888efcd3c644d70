// A fragment library with one entry replaced: a store, a fragment's XML, an effect file or an image.
#include "../FuzzSupport.h"
#include "../Samples.h"

#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/system/ClassFactory.h>
#include <qel/serialization/fragments/FragmentManager.h>

#include <filesystem>

using namespace QEL;
using namespace QEL::Fuzzing;
using namespace QEL::Graphics;

namespace {

/// Unregisters what a load made prototypes of, so that the next input is read as the first was.
void ForgetLoaded(const ListOfFragmentInfo& infos, const std::vector<bool>& known) {
    for (std::size_t i = 0; i < infos.size(); ++i)
        if (!known[i] && infos[i].mName) ObjModel::Factory().RemoveObject(infos[i].mName);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    StartLibrary();
    static const std::wstring sample = [] {
        Devices::Sys::FileHandler().LibraryFolder(ScratchPath("library/"));
        return SamplePath(kSampleLibrary);
    }();

    ResourceEdit edit;
    const std::wstring edited = ScratchPath("edited-library.zip");
    if (!ResourceEdit::Split(BytesOf(data, size), edit) || !RewriteEntry(sample, edit, edited)) return 0;

    ListOfFragmentInfo infos;
    std::vector<bool> known;
    {
        FragmentManager reader(EOperation::Read, edited.c_str());
        reader.LoadSecondaryTable(infos);
        for (const FragmentInfo& info : infos)
            known.push_back(info.mName && ObjModel::Factory().Contains(info.mName));

        ListOfFragments fragments;
        reader.LoadAllFragments(fragments);
        ListOfPUStrings names;
        reader.LoadMainTable(names);
    }
    ForgetLoaded(infos, known);
    std::filesystem::remove_all(ScratchFolder() + "library");
    return 0;
}
