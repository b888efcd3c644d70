// A frame drawn by a Lua fragment: the scene shaded, and in a band across it as wireframe on paper.

#include "Gallery.h"
#include "Host.h"

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/scripting/lua/LuaFragment.h>
#include <qel/scripting/lua/LuaInterpreter.h>
#include <qel/toolkit/worlds/BSPWorld.h>

namespace Gallery {
namespace {

// Initialize creates the named parameters that Run looks up again, so the names must agree. Run
// draws the world twice into the same target: shaded over the whole of it, then as wireframe in a
// band that is cleared in colour and depth first, or the shaded surfaces would hide lines. The
// scissor takes a width and the cleared region a right edge, so 0.45 + 0.3 has to equal 0.75; in
// 1280 pixels the band runs from 576 to 960. Restore ends the wireframe state for whatever is
// drawn next.
constexpr const char* kScript = R"lua(
Cutaway = {}

local function acquire(name, type, ...)
    local parameter = Fragment.CreateParameter(name, type)
    Fragment.AcquireObject(parameter, ...)
    return parameter
end

function Cutaway.Initialize()
    local renderer = acquire("renderer", Fragment.RENDERERPARAM, "ScriptPipeRenderer")
    renderer:AsRenderer():Configuration(Fragment.FindGlobal("StdDrawAgents"))
    acquire("wireframe", Fragment.EXTENDEDSTATESETTERPARAM)
end

function Cutaway.Run()
    local world = Fragment.EffectiveInput("world")
    Fragment.SetTarget(0, Fragment.EffectiveInput("final"))
    Fragment.SetCamera(Fragment.EffectiveInput("camera"))
    Fragment.SetRenderer(Fragment.FindParameter("renderer"))
    Fragment.Clear({0.11, 0.13, 0.17, 1}, 1)
    Fragment.Render(world)

    local wireframe = Fragment.FindParameter("wireframe"):AsExtendedStateSetter()
    if not wireframe:Valid() then
        wireframe:FillMode(FILLMODE.FILLWIREFRAME)
        wireframe:ScissorEnable(true)
        wireframe:Commit()
    end
    Fragment.SetScissorRect({0.45, 0, 0.3, 1})
    Fragment.ClearRegion({0.45, 0, 0.75, 1}, {0.96, 0.95, 0.91, 1}, 1)
    Fragment.Render(world)
    wireframe:Restore()
end
)lua";

bool Draw(const std::string& stem) {
    const Host host;
    if (!host) return false;

    const auto world = Make<BSPWorld>();
    // The tube reaches 2.2 + 0.8 = 3 from the centre, and the spheres begin at 4.6 - 1.3 = 3.3, so
    // the three don't touch.
    world->Add(host.Shape(Ring(2.2f, 0.8f), mat4f::Rotation(0, -0.5f), {0.15f, 0.45f, 0.85f, 1}, 0.6f).Get());
    world->Add(host.Shape(Ring(0, 1.3f), mat4f::Translation({-4.6f, 0, 0}), {0.85f, 0.2f, 0.15f, 1}, 0.6f).Get());
    world->Add(host.Shape(Ring(0, 1.3f), mat4f::Translation({4.6f, 0, 0}), {0.25f, 0.65f, 0.3f, 1}, 0.6f).Get());

    const auto fragment = Make<LuaFragment>();
    fragment->Name("Cutaway"_id);
    fragment->Script(kScript);
    // Both calls come before the inputs are set below. Those inputs carry the names that the
    // script asks for: "final", "camera" and "world".
    fragment->AddStdTargetParameters();
    fragment->AddStdPipelineParameters();
    fragment->Input("final"_id)->AsObject(host.Target());
    const auto camera = host.Camera({0, 4, -13}, {0, 0, 0});
    if (!camera) return false;
    fragment->Input("camera"_id)->AsObject(camera);
    fragment->Input("world"_id)->AsObject(world);

    const auto context = Make<ADrawContext>(&host.Device());
    // No stage is involved here that could take a "Lighting" argument, so the light goes straight
    // to the context.
    context->GlobalGraphicScheme(Daylight({0.5f, -0.8f, 0.6f}).Get());
    LuaInterpreter interpreter;
    interpreter.DrawContext(context.Get());
    // The script draws into the host's own target through its "final" input, which is why Save
    // finds the picture there without a call to Render of the host.
    return interpreter.Render(fragment.Get()) && host.Save(stem);
}

const Scene kScene("lua-cutaway", Draw);

} // namespace
} // namespace Gallery
