#include <qel/nodes/billboard/Billboard.h>
#include <qel/nodes/curves/CircleNodes.h>
#include <qel/nodes/curves/CurveNodes.h>
#include <qel/nodes/curves/LinearNodes.h>
#include <qel/nodes/solids/BoxNode.h>
#include <qel/nodes/solids/RoundNodes.h>
#include <qel/nodes/surfaces/PlaneNodes.h>
#include <qel/nodes/surfaces/SurfaceNodes.h>
#include <qel/nodes/surfaces/SurfaceStyle.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/BasicMaterialEffectInstance.h>
#include <qel/platform/devices/effects/stock/StockEffectNames.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/lighting/LightInstance.h>
#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/platform/devices/system/EmbeddedFiles.h>
#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/objects/math/GridLocaleStrategy.h>
#include <qel/platform/objects/math/XPlaneSet.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/serialization/scene/PersistentObjectManager.h>
#include <qel/startup/DefaultStyles.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/stylization/graph/StyleNames.h>
#include <support/EveryPrimitive.h>
#include <support/Geometry.h>
#include <support/Meshes.h>
#include <support/NodeSettings.h>
#include <support/RoundTrip.h>
#include <support/TemporaryFolder.h>
#include <support/ValueText.h>
#include <support/WorldTest.h>

#include <clocale>
#include <functional>
#include <iomanip>
#include <iterator>
#include <map>
#include <sstream>

using namespace QEL;
using namespace QEL::Serialization;
using namespace QEL::Testing;

namespace {

std::string TextOfName(const UString* name) {
    return name ? ToUTF8(name->View()) : "(none)";
}

GeometryNode* AsGeometry(ARenderNode& node) {
    return InterfaceCast<GeometryNode>(&node);
}

/// The scenes that set a row. Each scene compares every row wherever it applies, set or not.
enum class ESetIn {
    /// Today's scene alone: the older form did not store the value.
    Today,
    /// Today's scene and the older form's, which stored the value already.
    Both,
    /// The older form's alone: today's scene sets the same value through another row.
    Older,
    /// Neither: the value follows from other rows.
    Neither,
};

/// The rows that apply to every node on both roads, the style graph being a package's alone: the host's flags, and the
/// priority, the locale, the placement, the clipping planes, the billboard and the lighting.
constexpr std::size_t kRowsOfEveryNode = std::size(kHostFlags) + 6;

/// A setting that a host makes: applied to a new node, where it differs from the node's default, and read back.
struct Setting {
    const char* name;
    std::function<bool(ARenderNode&)> applies;
    /// Null where no scene sets the row.
    std::function<void(ARenderNode&)> set;
    std::function<std::string(ARenderNode&)> read;
    ESetIn setIn = ESetIn::Today;
    /// The nodes on which a set value differs from a new node's; null for all those to which the row applies.
    std::function<bool(ARenderNode&)> differs = nullptr;

    bool IsSetToday() const { return setIn == ESetIn::Today || setIn == ESetIn::Both; }
    bool IsSetInOlder() const { return setIn == ESetIn::Older || setIn == ESetIn::Both; }
    bool Differs(ARenderNode& node) const { return differs ? differs(node) : true; }
};

bool Always(ARenderNode&) {
    return true;
}

bool IsGeometryNode(ARenderNode& node) {
    return AsGeometry(node) != nullptr;
}

bool IsPreciseNode(ARenderNode& node) {
    return dynamic_cast<GeometryNodeDouble*>(&node) != nullptr;
}

APrimitiveNode* AsPrimitive(ARenderNode& node) {
    return InterfaceCast<APrimitiveNode>(&node);
}

template <class Visit>
bool WithSurface(ARenderNode& node, Visit visit) {
    if (auto* surface = dynamic_cast<ASurfaceNode<float>*>(&node)) return visit(*surface), true;
    if (auto* surface = dynamic_cast<ASurfaceNode<double>*>(&node)) return visit(*surface), true;
    return false;
}

std::vector<Setting> EverySetting(GridLocaleStrategy& grid, AVirtualDevice& device, bool isArchive = false) {
    std::vector<Setting> settings;
    // A style graph is a graph of fragments, which only a package holds.
    if (!isArchive)
        settings.push_back({"StyleGraph", Always,
                            [](ARenderNode& node) {
                                DefaultStyles::CreateJitterLineExtGraph();
                                const auto graph =
                                    ObjModel::Factory().Create<StyleGraph>(StyleGraphs::JitterLineExtGraph());
                                for (const AutoPtr<AParameter>& input : graph->Inputs())
                                    if (input->Type() == EParameterType::Float)
                                        input->AsFloat(input->AsFloat() * 2 + 0.5f);
                                node.AttachedStyleGraph(graph.Get());
                            },
                            [](ARenderNode& node) {
                                const StyleGraph* graph = node.AttachedStyleGraph();
                                if (!graph) return std::string("none");
                                StringBuilderA xml;
                                graph->ToXML(xml);
                                ValueText inputs;
                                for (const AutoPtr<AParameter>& input : graph->Inputs())
                                    if (input->Type() == EParameterType::Float)
                                        inputs << ToUTF8(input->Name()->View()) << input->AsFloat();
                                return std::string(inputs) + std::string(xml.data(), xml.size());
                            }});
    for (const NodeFlags flag : kHostFlags)
        settings.push_back(
            {"flag", Always, [flag](ARenderNode& node) { node.SetFlags(flag, !node.HasAny(flag)); },
             [flag](ARenderNode& node) { return ValueText() << ToUnderlying(flag) << node.HasAny(flag); }});

    settings.push_back({"Priority", Always, [](ARenderNode& node) { node.Priority(-7); },
                        [](ARenderNode& node) { return ValueText() << node.Priority(); }});

    // Far out, in a locale; the world matrix is compared in double, as the node places itself.
    settings.push_back({"Locale", Always,
                        [&grid](ARenderNode& node) {
                            node.WorldMatrix(mat4d::Rotation(2, 0.25) * mat4d::Translation({1e7, 2e7, 0}), &grid);
                        },
                        [](ARenderNode& node) {
                            const ALocale* locale = node.Locale();
                            const mat4d world =
                                ALocaleStrategy::WorldMatrix(SharedMatrix::ValuesOf(node.WorldMatrix()), locale);
                            return ValueText() << (locale ? locale->Origin() : vec3d(-1, -1, -1)) << world.Origin()
                                               << mat4f(world).Axis(0);
                        }});

    // The older form has no locales; today's scene places the nodes through the row above.
    settings.push_back({"Placement", Always,
                        [](ARenderNode& node) {
                            node.WorldMatrix(
                                Make<SharedMatrix>(mat4f::Rotation(1, 0.5f) * mat4f::Translation({5, -6, 7})).Get());
                        },
                        [](ARenderNode& node) {
                            return ValueText() << SharedMatrix::ValuesOf(node.WorldMatrix()).Origin()
                                               << SharedMatrix::ValuesOf(node.WorldMatrix()).Axis(0);
                        },
                        ESetIn::Older});

    settings.push_back({"ClippingPlanes", Always,
                        [](ARenderNode& node) { node.ClippingPlanes(TwoPlanes<float>(2, 0).Get()); },
                        [](ARenderNode& node) {
                            const XPlaneSet<float>* planes = node.ClippingPlanes();
                            return planes ? DescribePlanes(*planes) : std::string();
                        },
                        ESetIn::Both});

    settings.push_back(
        {"Billboard", Always, [](ARenderNode& node) { node.AttachedBillboard(BillboardOfEveryValue().Get()); },
         [](ARenderNode& node) {
             const Billboard* billboard = node.AttachedBillboard();
             if (!billboard) return std::string("none");
             return DescribeBillboard(*billboard) + std::string(ValueText() << node.HasAny(NodeFlags::HasBillboard));
         }});

    settings.push_back({"LocalGraphicScheme", Always,
                        [](ARenderNode& node) {
                            const auto light = Make<LightInstance>(ELightType::Spot);
                            light->EditDescription().mPosition.mValue = {1, 2, -7};
                            light->EditDescription().mColor.mValue = {1, 0.5f, 0.25f};
                            const auto scheme = Make<GraphicScheme>();
                            scheme->AddInstance(light.Get());
                            node.LocalGraphicScheme(scheme.Get());
                        },
                        [](ARenderNode& node) {
                            const GraphicScheme* scheme = node.LocalGraphicScheme();
                            if (!scheme) return std::string("none");
                            ValueText text;
                            text << scheme->Instances().size();
                            for (const auto& instance : scheme->Instances())
                                if (const auto* light = InterfaceCast<LightInstance>(instance.Get()))
                                    text << light->Description().mPosition.mValue << light->Description().mColor.mValue;
                            return std::string(text);
                        },
                        ESetIn::Both});

    // The item's values, as a host sets them on a node that draws one item.
    const auto item = [](ARenderNode& node) -> IRenderItem& { return *AsGeometry(node)->RenderItem(); };
    settings.push_back({"ObjectID", IsGeometryNode, [=](ARenderNode& node) { item(node).ObjectID(4711); },
                        [=](ARenderNode& node) { return ValueText() << item(node).ObjectID(); }});
    settings.push_back({"StyleID", IsGeometryNode, [=](ARenderNode& node) { item(node).StyleID(201); },
                        [=](ARenderNode& node) { return ValueText() << int(item(node).StyleID()); }});
    settings.push_back({"SubMaterialID", IsGeometryNode, [=](ARenderNode& node) { item(node).SubMaterialID(60000); },
                        [=](ARenderNode& node) { return ValueText() << item(node).SubMaterialID(); }});
    settings.push_back({"SubRenderIndex", IsGeometryNode, [=](ARenderNode& node) { item(node).SubRenderIndex(-300); },
                        [=](ARenderNode& node) { return ValueText() << item(node).SubRenderIndex(); }});
    settings.push_back({"IgnoreParentTransform", IsGeometryNode,
                        [=](ARenderNode& node) { item(node).IgnoreParentTransform(true); },
                        [=](ARenderNode& node) { return ValueText() << item(node).IgnoreParentTransform(); }});
    // The node's planes, which the item takes.
    settings.push_back({"ItemClippingPlanes", IsGeometryNode, nullptr,
                        [=](ARenderNode& node) {
                            const XPlaneSet<float>* planes = item(node).ClippingPlanes();
                            return ValueText() << (planes ? planes->Count() : 0);
                        },
                        ESetIn::Neither});
    settings.push_back({"MaterialName", IsGeometryNode,
                        [](ARenderNode& node) { AsGeometry(node)->EffectInst()->Name("Brass"_id); },
                        [](ARenderNode& node) { return TextOfName(AsGeometry(node)->EffectInst()->Name()); }});
    settings.push_back({"MaterialValues", IsGeometryNode,
                        [](ARenderNode& node) {
                            auto* material = InterfaceCast<BasicMaterialEffectInstance>(AsGeometry(node)->EffectInst());
                            material->DiffuseColor({0.25f, 0.5f, 0.75f});
                            material->Shininess(17);
                        },
                        [](ARenderNode& node) {
                            auto* material = InterfaceCast<BasicMaterialEffectInstance>(AsGeometry(node)->EffectInst());
                            return ValueText() << material->DiffuseColor() << material->Shininess();
                        },
                        ESetIn::Both});
    // Only a node in double precision has an origin of its own; the others' stays at zero.
    settings.push_back({"GeometryOrigin", IsGeometryNode,
                        [](ARenderNode& node) {
                            if (auto* precise = dynamic_cast<GeometryNodeDouble*>(&node))
                                precise->GeometryOffset({3e6, -4e6, 5});
                        },
                        [](ARenderNode& node) { return ValueText() << node.GeometryOrigin(); }, ESetIn::Today,
                        IsPreciseNode});
    // A curve's or a surface's material, and a surface's style.
    settings.push_back(
        {"PrimitiveMaterial", [](ARenderNode& node) { return AsPrimitive(node) != nullptr; },
         [&device](ARenderNode& node) {
             const auto material =
                 NewEffectInstance<BasicMaterialEffectInstance>(&device, StockEffectNames::BasicMaterial());
             material->Name("Steel"_id);
             material->SpecularColor({0.5f, 0.25f, 0.125f});
             AsPrimitive(node)->EffectInst(material.Get());
         },
         [](ARenderNode& node) {
             auto* material = InterfaceCast<BasicMaterialEffectInstance>(AsPrimitive(node)->EffectInst());
             if (!material) return std::string("none");
             return std::string(ValueText() << TextOfName(material->Name()) << material->SpecularColor());
         }});
    settings.push_back(
        {"SurfaceStyle", [](ARenderNode& node) { return WithSurface(node, [](auto&) {}); },
         [&device](ARenderNode& node) {
             const auto style = Make<SurfaceStyle>(ESurfaceView::Wire | ESurfaceView::ShadedWithNormals,
                                                   NewEffectInstance(&device, StockEffectNames::Solid()).Get());
             WithSurface(node, [&](auto& surface) { surface.SurfaceStyles(style.Get()); });
         },
         [](ARenderNode& node) {
             std::string text = "none";
             WithSurface(node, [&](auto& surface) {
                 if (const SurfaceStyle* style = surface.SurfaceStyles())
                     text =
                         ValueText() << ToUnderlying(style->mViewType)
                                     << TextOfName(style->mEffectInstance ? style->mEffectInstance->Name() : nullptr);
             });
             return text;
         },
         ESetIn::Both});
    // The mesh's box, placed by the rows above.
    settings.push_back({"WorldBox", IsGeometryNode, nullptr,
                        [](ARenderNode& node) {
                            const SBox3 box = node.WorldBox();
                            return ValueText() << vec3f(box.mMin) << vec3f(box.mMax);
                        },
                        ESetIn::Neither});
    return settings;
}

class HostSettings : public WorldTest, public testing::WithParamInterface<Road> {
protected:
    bool IsArchive() const { return GetParam() == Road::Archive; }

    AutoPtr<GeometryNode> MeshNode(AutoPtr<GeometryNode> node) {
        node->RenderGeometry(BoxMesh({0, 0, 0}, {2, 3, 4}).Get());
        node->EffectInst(NewEffectInstance(&Device(), StockEffectNames::BasicMaterial()).Get());
        return node;
    }

    /// A fresh node of every kind, in the same order at each call, so that a node has its default twin at its index.
    std::vector<AutoPtr<ARenderNode>> NewNodes() {
        std::vector<AutoPtr<ARenderNode>> nodes{MeshNode(Make<GeometryNode>()), MeshNode(Make<GeometryNodeDouble>()),
                                                GroupOf(ListWorldOf(), {MeshNode(Make<GeometryNode>())})};
        std::ranges::copy(EveryPrimitiveNode<float>(), std::back_inserter(nodes));
        std::ranges::copy(EveryPrimitiveNode<double>(), std::back_inserter(nodes));
        return nodes;
    }

    static std::string KindOf(ARenderNode& node) {
        return ToUTF8(node.ClassName()) + (node.GeometryOrigin() != vec3d() ? " (double)" : "");
    }

    /// Each node carries an entity that tells which it is.
    static AutoPtr<AParameterSet> Tag(int index) {
        const auto tag = Make<AParameterSet>();
        tag->Declare("Tag"_id, index);
        return tag;
    }

    static int TagOf(ARenderNode& node) {
        const auto* tag = dynamic_cast<AParameterSet*>(node.Entity());
        const AParameter* parameter = tag ? (*tag)["Tag"_id] : nullptr;
        return parameter ? parameter->AsInt() : -1;
    }

    static void Gather(const IteratorPtr& iterator, std::map<int, ARenderNode*>& nodes) {
        if (!iterator) return;
        iterator->MoveFirst({});
        while (ISpatialNode* node = iterator->MoveNext()) {
            if (node->IsCell())
                Gather(node->GetIterator(), nodes);
            else if (const int tag = TagOf(*node->RenderNode()); tag >= 0)
                nodes[tag] = node->RenderNode();
        }
    }

    /// Sets every setting on a node of every kind, saves, loads, and compares setting by setting.
    void ExpectEverySettingComesBack() {
        const std::vector<Setting> settings = EverySetting(mGrid, Device(), IsArchive());
        const auto originals = NewNodes();
        const auto defaults = NewNodes();

        PersistentObjectManager saver(&Device());
        for (std::size_t n = 0; n < originals.size(); ++n) {
            ARenderNode& node = *originals[n];
            for (const Setting& setting : settings) {
                if (!setting.applies(node) || !setting.IsSetToday()) continue;
                setting.set(node);
                if (setting.Differs(node)) {
                    EXPECT_NE(setting.read(node), setting.read(*defaults[n])) << KindOf(node) << ' ' << setting.name;
                }
            }
            // The item takes the node's planes when it is drawn; a loaded item has them at once.
            if (auto* geometry = AsGeometry(node)) geometry->RenderItem()->ClippingPlanes(node.ClippingPlanes());
            node.Entity(mTags.emplace_back(Tag(int(n))).Get());
            saver.World()->Add(&node);
        }
        const KString path = mFolder.Path("settings.zip");
        ASSERT_TRUE(saver.SaveWorld(path.c_str(), IsArchive(), L"Scene"));
        ExpectLoadedAs(path, settings, originals);
    }

    /// What the older form stores: the placement, planes, attachments and the material's values.
    std::vector<AutoPtr<ARenderNode>> OlderScene(const std::vector<Setting>& settings) {
        auto nodes = NewNodes();
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            for (const Setting& setting : settings)
                if (setting.IsSetInOlder() && setting.applies(*nodes[n])) setting.set(*nodes[n]);
            // The material of curves and surfaces, without a name of its own, which the older form lacks.
            const bool isBox = dynamic_cast<Graphics::BoxNode<float>*>(nodes[n].Get()) ||
                               dynamic_cast<Graphics::BoxNode<double>*>(nodes[n].Get());
            if (APrimitiveNode* primitive = AsPrimitive(*nodes[n]); primitive && !isBox) {
                const auto material =
                    NewEffectInstance<BasicMaterialEffectInstance>(&Device(), StockEffectNames::BasicMaterial());
                material->SpecularColor({0.5f, 0.25f, 0.125f});
                primitive->EffectInst(material.Get());
            }
            const auto billboard = Make<Billboard>();
            billboard->AnchorPosition = {1, 2, 3};
            nodes[n]->AttachedBillboard(billboard.Get());
            if (auto* geometry = AsGeometry(*nodes[n]))
                geometry->RenderItem()->ClippingPlanes(nodes[n]->ClippingPlanes());
            nodes[n]->Entity(mTags.emplace_back(Tag(int(n))).Get());
        }
        return nodes;
    }

    /// Loads the file and compares every node with its original, setting by setting.
    void ExpectLoadedAs(const KString& path, const std::vector<Setting>& settings,
                        const std::vector<AutoPtr<ARenderNode>>& originals) {
        PersistentObjectManager loader(&Device());
        loader.LocaleStrategy(&mGrid);
        ASSERT_TRUE(loader.LoadWorld(path.c_str(), IsArchive(), L"Scene"));
        std::map<int, ARenderNode*> loaded;
        Gather(loader.World()->GetIterator(ESceneFilter::Raw), loaded);
        ASSERT_EQ(loaded.size(), originals.size());

        std::size_t compared = 0;
        for (const auto& [n, node] : loaded) {
            ARenderNode& original = *originals[n];
            EXPECT_EQ(KindOf(*node), KindOf(original));
            for (const Setting& setting : settings) {
                if (!setting.applies(original)) continue;
                EXPECT_EQ(setting.read(*node), setting.read(original)) << KindOf(original) << ' ' << setting.name;
                ++compared;
            }
        }
        // Each node compares at least the rows of every node, and a geometry node more.
        EXPECT_GT(compared, originals.size() * kRowsOfEveryNode);
    }

    GridLocaleStrategy mGrid;
    std::vector<AutoPtr<AParameterSet>> mTags;
    TemporaryFolder mFolder;
};

TEST_P(HostSettings, EveryNodeKeepsAllThatTheHostSet) {
    ExpectEverySettingComesBack();
}

// Saved by the form before host settings were kept; those load as defaults. A change to the names or the order of the
// fields that this form stores breaks these; the stored forms of today's fields are pinned beside the table of every
// kind.
TEST_P(HostSettings, AWorldOfTheOlderFormLoadsAsItWasMade) {
    const std::vector<Setting> settings = EverySetting(mGrid, Device(), IsArchive());
    const auto originals = OlderScene(settings);
    const auto bytes =
        FindEmbeddedFile(IsArchive() ? "serialization/older-archive.zip" : "serialization/older-package.zip");
    ASSERT_TRUE(bytes);
    const KString path = mFolder.Path("older.zip");
    ASSERT_TRUE(Devices::FileHandler::Write(path, std::string(*bytes)));
    ExpectLoadedAs(path, settings, originals);
}

TEST_P(HostSettings, AHostWithADecimalCommaSavesAndLoadsTheSame) {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // The project's scripts generate the locale where it is missing.
    ASSERT_TRUE(std::setlocale(LC_ALL, "de_DE.UTF-8")) << "the locale de_DE.UTF-8 is not installed";
    const ScopeGuard restore([&] { std::setlocale(LC_ALL, before.c_str()); });
    ASSERT_EQ(*std::localeconv()->decimal_point, ',');
    ExpectEverySettingComesBack();
}

TEST_P(HostSettings, ANodeFarOutLoadsInPlaceWithoutALocaleStrategy) {
    const auto node = MeshNode(Make<GeometryNode>());
    node->WorldMatrix(mat4d::Translation({1e7, 2e7, 0}), &mGrid);
    node->Entity(mTags.emplace_back(Tag(0)).Get());
    PersistentObjectManager saver(&Device());
    saver.World()->Add(node.Get());
    const KString path = mFolder.Path("far.zip");
    ASSERT_TRUE(saver.SaveWorld(path.c_str(), IsArchive(), L"Scene"));

    PersistentObjectManager loader(&Device());
    ASSERT_TRUE(loader.LoadWorld(path.c_str(), IsArchive(), L"Scene"));
    std::map<int, ARenderNode*> loaded;
    Gather(loader.World()->GetIterator(ESceneFilter::Raw), loaded);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]->Locale(), nullptr);
    EXPECT_TRUE(Near(vec3d(SharedMatrix::ValuesOf(loaded[0]->WorldMatrix()).Origin()), {1e7, 2e7, 0}, 2));
}

INSTANTIATE_TEST_SUITE_P(Roads, HostSettings, BothRoads(), testing::PrintToStringParamName());

} // namespace
