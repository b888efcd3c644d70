#pragma once

#include <qel/selection/GFXIntersections.h>
#include <qel/selection/SelectionParameters.h>
#include <qel/stages/APipelineStage.h>

namespace QEL::Devices {
class ISelectionRegion;
}

namespace QEL::Graphics {

class PickBuffer;

/// Answers a pick: each run adds what the region holds to the host's list, and calls the host's callbacks.
///
/// Arguments:
/// - "World", "Camera";
/// - "Selection Region", "Selection Context" and "Intersection List", all borrowed;
/// - "List of Agent Strings", "StateList": as for a `BaseStage`;
/// - "Selection Callbacks": for the host; the stage does not read it.
///
/// Property: "List of Agents".
///
/// A software pick walks the world, on several threads if the stage may use them. A hardware pick reads one pixel of a
/// picture of item colours, which is drawn again only when the context asks for that or the region's target size has
/// changed. It needs a point region, the flag `NearestOnly` and the type `Item`; otherwise the pick is a software one.
///
/// A point region's pick, by either road, passes over the triangles that the device's states cull where they are drawn
/// (a single-sided quad seen from behind), as the device holds them outside the frame: a stage that draws with its own
/// (a transparent stage that draws back faces first) shows faces that neither pick finds. Edge and vertex picks meet a
/// culled face's edges and corners. Both roads see through an image's texels of no alpha where its effect draws them as
/// nothing: the software pick samples the image's texture in main memory at the hit, at its first level, so that a
/// picture shown at less than a texel to the pixel may differ there from the pick buffer, which draws it as the draw
/// does. A volume holds what lies in it whichever way it faces, and takes an image whole.
///
/// Neither pick takes the strategy of levels of detail that a drawing stage was given: the software pick tests each
/// node with levels of its own (by its flag, or a geometry node drawing a `LODMesh`) at the level that the strategy of
/// its own `SelectionLODAgent` gives it, and the pick buffer is drawn by a pixel-based strategy of its own that leaves
/// nothing out as too small or as an imposter. A host whose drawing stage has another strategy gives the same one to
/// the `SelectionLODAgent`, so that the software pick tests the levels that it sees.
class SelectionStage : public CountedStage<SelectionStage, APipelineStage> {
public:
    static const GFXIntersectionCreator mDefaultCreator;

    explicit SelectionStage(AVirtualDevice* device);
    ~SelectionStage() override;

    /// Reads none of its three arguments. False, with nothing picked, when one of the first five arguments above is
    /// missing, the region does not suit the context's flags, "StateList" names an unknown state, or an agent lacks
    /// a parameter that the request goes into (which is reported as an error).
    /// Afterwards the list has the device library's own creator, whichever it had before.
    bool RunInternal(double time = 0.0, void* data = nullptr, bool draw = true) override;

    // The two steps of a hardware pick, for hosts that drive them: the pick buffer exists after the first run that
    // picks by hardware.

    /// Draws the pick buffer anew from "World" and "Camera". False while there is no buffer, world or camera.
    bool RenderPickBuffer();
    /// The index of the item that the buffer shows under the point of "Selection Region"; none for the background,
    /// outside the buffer, and while there is no buffer or no point region.
    std::optional<int> Lookup() const;

protected:
    void InitializeParameterSets() override;
    void InitializePipeline() override;
    /// Makes the agents anew while the agent list is marked as changed. Always true.
    bool UpdatePipeline() override;

private:
    struct Request;
    /// A parameter of an agent that each run sets.
    struct Setting {
        enum class EInput { ComputeMissingChannels, Selection, Hits };

        /// Null, after an error report, when the agent lacks it.
        AParameter* Find() { return SettingParameter(*agent, lookup); }

        const AAgent* agent;
        EInput input;
        RememberedLookup lookup;
    };
    /// The arguments that each run reads.
    struct ArgumentLookups {
        RememberedLookup world{StandardNames::World()};
        RememberedLookup camera{StandardNames::Camera()};
        RememberedLookup region{SelectionNames::SelectionRegion()};
        RememberedLookup selection{SelectionNames::SelectionContext()};
        RememberedLookup hits{SelectionNames::IntersectionList()};
        RememberedLookup stateList{StandardNames::StateList()};
    };
    /// The arguments as the last run found them, kept while nothing has written the stage's arguments: the objects as
    /// held, each read as its interface at every run, since an object given as its class answers for itself.
    struct ReadArguments {
        RememberedReads reads;
        AnyPointer world;
        AnyPointer camera;
        AnyPointer region;
        AnyPointer selection;
        AnyPointer hits;
        const std::vector<const UString*>* stateList = nullptr;
        /// The camera and the region as their interfaces, where each is of a class of the library's own that answers
        /// by its class alone; null otherwise.
        IRenderCamera* ownCamera = nullptr;
        ISelectionRegion* ownRegion = nullptr;
        /// Whether the list of agents was marked as changed; only a write marks it.
        bool agentsMarked = true;
    };
    /// The agents that a software pick sets up, found again only when the list of agents is no longer the same.
    struct SetAgents {
        /// Held, so that no new agent can take the place of one of them in memory.
        std::vector<AutoPtr<AAgent>> all;
        /// "EnableComputeMissingChannel" of the swap agent, then "Selection Context" of the culling agent, then
        /// "Selection Context" and "Intersection List" of the entity agent and of the pick agent; only of those found.
        std::vector<Setting> settings;
        /// Each agent that has settings, with its set as the last run left it: all settings found and holding the
        /// inputs below, each read without asking the object held. Forgotten where that was not so.
        std::vector<std::pair<const AAgent*, RememberedReads>> setAgents;
        const SelectionContext* selection = nullptr;
        const IIntersectionList* hits = nullptr;
    };

    std::optional<Request> InterpretParameters();
    /// `mRead`, read anew where the arguments may have been written since.
    const ReadArguments& ReadArgumentsIfWritten();
    /// Whether the pick buffer can answer; if so, it now has the region's size.
    bool CheckHWPickStates(const Request& request);
    void PickInBuffer(const Request& request);
    /// False, after an error report, when an agent lacks a parameter that the request goes into.
    bool ConfigureAgents(const Request& request);
    SetAgents& FindSetAgents();
    [[gnu::noinline]] SetAgents& FindSetAgentsAgain(const ListOfAgents* agents);
    bool PickInWorld(const Request& request);

    /// Null until the first hardware pick.
    std::unique_ptr<PickBuffer> mPickBuffer;
    SetAgents mSetAgents;
    ArgumentLookups mArguments;
    ReadArguments mRead;
    /// That of the `SelectionState`, which each software pick attaches to its first state.
    RememberedPrototype mSelectionState;
};

} // namespace QEL::Graphics
