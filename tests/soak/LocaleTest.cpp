#include <qel/nodes/solids/RoundNodes.h>
#include <qel/scripting/lua/LuaFragment.h>
#include <qel/scripting/lua/LuaInterpreter.h>
#include <qel/serialization/scene/PersistentObjectManager.h>
#include <support/Meshes.h>
#include <support/RoundTrip.h>
#include <support/Scenes.h>
#include <support/ScriptTest.h>
#include <support/Shell.h>

#include <clocale>
#include <cstdlib>
#include <locale>
#include <regex>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

using namespace QEL;
using namespace QEL::Graphics;
using namespace QEL::Testing;

namespace {

/// The C library keeps, and never frees, a copy of LOCPATH for each locale that it loads from there.
void SetLocale(const char* name) {
#ifdef __SANITIZE_ADDRESS__
    const __lsan::ScopedDisabler notALeakOfOurs;
#endif
    EXPECT_TRUE(std::setlocale(LC_ALL, name)) << name;
    std::locale::global(std::string_view(name) == "C" ? std::locale::classic() : std::locale(name));
}

/// Makes German the language of the process, in C and in C++, while it lives. The locale is built into a folder of its
/// own, so that the system needs none installed.
class DecimalComma {
public:
    DecimalComma() {
        const std::string built =
            "localedef -i de_DE -f UTF-8 " + ShellQuoted(mFolder.PathA("de_DE.UTF-8")) + " 2>/dev/null";
        EXPECT_EQ(std::system(built.c_str()), 0) << "the package locales is missing";
        setenv("LOCPATH", mFolder.PathA().c_str(), 1);
        SetLocale("de_DE.UTF-8");
        EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    }
    DecimalComma(const DecimalComma&) = delete;
    DecimalComma& operator=(const DecimalComma&) = delete;

    ~DecimalComma() {
        SetLocale("C");
        unsetenv("LOCPATH");
    }

private:
    TemporaryFolder mFolder;
};

class Locales : public ScriptTest {
protected:
    /// Every store that a save of the scene writes, by name, with the addresses that name objects left out.
    std::map<std::string, std::string> Stores(const RoundTrip& trip) const {
        static const std::regex kAddresses("0x[0-9a-f]+|0\\x00x\\x00([0-9a-f]\\x00)+");
        std::map<std::string, std::string> stores;
        for (const char* id : {"world", "rendergeom", "parameter", "SceneRoot", "stream_mesh_000"})
            stores[id] = std::regex_replace(trip.Stored(id), kAddresses, "@");
        return stores;
    }

    bool Save(const RoundTrip& trip, bool archive) {
        return mScene.SaveWorld(trip.Path().c_str(), archive, RoundTrip::kScene);
    }

    /// Loads the scene and saves what was loaded in its place.
    bool LoadAndSave(const RoundTrip& trip, bool archive) {
        PersistentObjectManager manager(&Device());
        return manager.LoadWorld(trip.Path().c_str(), archive, RoundTrip::kScene) &&
               manager.SaveWorld(trip.Path().c_str(), archive, RoundTrip::kScene);
    }

    /// Whether the script ran and what it drew.
    std::pair<bool, vec4f> RunScripts() {
        const auto script = ScriptOf({"SetTarget|0|@final", "Clear|0.25,0.5,0.75,1", "SetViewport|0.5,0.5,0.5,0.5",
                                      "Clear|0.125,1e-1,1.5E-1,0.5"});
        const bool ran = Run(script);
        const vec4f color = Pixel(48, 48);

        const auto lua = Make<LuaFragment>();
        lua->Name("Numbers"_id);
        lua->Script(R"(Numbers = {Run = function()
            assert(tostring(0.5) == "0.5" and tonumber("0.25") == 0.25 and 2.5 * 2 == 5 and 1e-1 + 0 == 0.1)
            assert(string.format("%.2f", 1.5) == "1.50" and ("x" .. 0.75) == "x0.75" and "1.5" + 1 == 2.5)
        end})");
        LuaInterpreter interpreter;
        interpreter.DrawContext(&Context());
        return {ran && interpreter.Render(lua.Get()), color};
    }

    /// A render list, as a load makes, of a mesh and a ball at places of many digits.
    PersistentObjectManager mScene{&Device()};

    StringBuilderA XMLOf(const ScriptFragment& script) const {
        StringBuilderA xml;
        script.ToXML(xml);
        return xml;
    }
};

} // namespace

TEST_F(Locales, FilesAreWrittenAndReadAsUnderC) {
    mScene.World()->Add(NodeOf(SphereMesh({0.1f, -1e-7f, 3.25f}, 0.3f), Solid({0.2f, 0.4f, 0.6f, 1}),
                               mat4f::Translation({123456.789f, 0.5f, -2.75f}))
                            .Get());
    mScene.World()->Add(Make<SphereNode<float>>(Make<Sphere<float>>(vec3f(-2.5f, 1.125f, 0), 1.5f)).Get());
    for (const bool archive : {false, true}) {
        const RoundTrip trip(archive ? Road::Archive : Road::Package);
        ASSERT_TRUE(Save(trip, archive));
        const auto underC = Stores(trip);
        ASSERT_FALSE(underC.at("world").empty());

        const DecimalComma german;
        ASSERT_TRUE(Save(trip, archive));
        EXPECT_EQ(Stores(trip), underC) << archive;
        ASSERT_TRUE(LoadAndSave(trip, archive));
        EXPECT_EQ(Stores(trip), underC) << archive;
    }
}

TEST_F(Locales, ScriptsReadAndWriteNumbersAsUnderC) {
    const auto underC = RunScripts();
    ASSERT_TRUE(underC.first) << ErrorMessage();
    const auto script = ScriptOf({"Clear|0.25,0.5,0.75,1", "SetViewport|0.5,0.5,0.5,0.5"});
    const StringBuilderA xml = XMLOf(*script);

    const DecimalComma german;
    const auto underComma = RunScripts();
    EXPECT_TRUE(underComma.first) << ErrorMessage();
    EXPECT_THAT(underComma.second, IsColor(underC.second));
    EXPECT_EQ(XMLOf(*script), xml);
    const auto read = Make<ScriptFragment>();
    ASSERT_TRUE(read->FromXML(xml));
    EXPECT_EQ(XMLOf(*read), xml);
}
