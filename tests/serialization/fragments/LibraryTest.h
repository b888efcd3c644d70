#pragma once

#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/scripting/lua/LuaFragment.h>
#include <qel/serialization/fragments/FragmentManager.h>
#include <support/RoundTrip.h>
#include <support/ScriptTest.h>

#include <filesystem>

namespace QEL::Testing {

using namespace Graphics;
using namespace Serialization;
using namespace testing;

/// Saves a library from the files in `Files()`, and unpacks it into "library/" of a folder of its own.
class LibraryTest : public ScriptTest {
public:
    LibraryTest() { Sys::FileHandler().LibraryFolder(mHome.Path("library")); }

    /// Needs the effect and the image of those names.
    static AutoPtr<LuaFragment> Using(const char* effect, const char* image = nullptr) {
        const auto fragment = Make<LuaFragment>();
        fragment->Name("user"_id);
        fragment->AddStaticResource(ResourceType::Effect, InternA(effect));
        if (image) fragment->AddStaticResource(ResourceType::Image, InternA(image));
        return fragment;
    }

    static AutoPtr<ScriptFragment> Step(const char* name) {
        const auto step = ScriptOf({});
        step->InternalName(InternA(name));
        step->Name(InternA(name));
        return step;
    }

    /// Each step draws into the output of the one before.
    static AutoPtr<FragmentGraph> Chain(const char* name, const ListOfFragments& steps) {
        for (std::size_t i = 1; i < steps.size(); ++i)
            FragmentGraph::Connect(steps[i - 1]->Output(0), steps[i]->Input("final"_id));

        const auto graph = Make<FragmentGraph>();
        graph->Name(InternA(name));
        graph->AddGraph(steps.back()->Output(0));
        return graph;
    }

    bool Save(const AutoPtr<AFragment>& fragment) { return mManager.SaveFragments(ListOfFragments{fragment}); }

    /// Sorted, and relative to the folder around the library folder.
    std::vector<std::string> Unpacked() const {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(mHome.PathA()))
            if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(mHome.PathA()));
        std::ranges::sort(files);
        return files;
    }

    TemporaryFolder mHome;
    TemporaryFolder mShelf;
    const KString mPath = mShelf.Path("fragments.zip");
    FragmentManager mManager{EOperation::Read, mPath.c_str()};
};

} // namespace QEL::Testing
