/*
 * Saves engine objects to a package or an archive, loads them back and checks that what a host can
 * set on them has come through. A table of kinds pairs a maker, which builds an object with
 * telling values, with a reader that turns an object into text; a scene makes the objects, links
 * them to a record by name, and compares the two texts of each pair. Further tests load stored
 * files kept with the sources and compare today's output with them, entry by entry, after
 * replacing addresses and temporary paths, which change from run to run. The order of the table,
 * the link names and the values given are all part of those stored files, so a change to one of
 * them calls for writing the files anew. The last tests treat whole worlds, published render items
 * and a fragment library in the same way.
 */
#include <qel/consolidation/lod/LODConsolidatedWorld.h>
#include <qel/nodes/billboard/Billboard.h>
#include <qel/nodes/surfaces/SurfaceStyle.h>
#include <qel/platform/devices/buffers/BufferCache.h>
#include <qel/platform/devices/buffers/VertexBufferSet.h>
#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/BasicMaterialEffectInstance.h>
#include <qel/platform/devices/effects/stock/LayeredEffectInstance.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/effects/stock/StockEffectNames.h>
#include <qel/platform/devices/fragments/AFragment.h>
#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/devices/fragments/shading/AFragmentEffect.h>
#include <qel/platform/devices/fragments/shading/ShadeFragment.h>
#include <qel/platform/devices/images/ImageHandler.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/lighting/LightInstance.h>
#include <qel/platform/devices/lighting/ShadowMapShadower.h>
#include <qel/platform/devices/meshes/ASymbolSet.h>
#include <qel/platform/devices/meshes/LODMesh.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/devices/system/EmbeddedFiles.h>
#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/textures/AAtlas.h>
#include <qel/platform/devices/textures/LODTexture.h>
#include <qel/platform/devices/textures/TextureCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/platform/objects/math/GridLocaleStrategy.h>
#include <qel/platform/objects/math/XPlaneSet.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/scripting/lua/LuaFragment.h>
#include <qel/serialization/fragments/FragmentManager.h>
#include <qel/serialization/scene/PersistentObjectManager.h>
#include <qel/serialization/scene/ViewManager.h>
#include <qel/startup/DefaultStyles.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/stylization/graph/StyleNames.h>
#include <qel/stylization/styles/LineStroke.h>
#include <qel/stylization/styles/LineStyle.h>
#include <qel/stylization/styles/LineStyleCache.h>
#include <qel/toolkit/worlds/BSPWorld.h>
#include <qel/toolkit/worlds/SingleNodeWorld.h>
#include <support/CapturedReports.h>
#include <support/DeviceTest.h>
#include <support/EveryPrimitive.h>
#include <support/Lights.h>
#include <support/Meshes.h>
#include <support/NodeSettings.h>
#include <support/Pictures.h>
#include <support/RoundTrip.h>
#include <support/Scenes.h>
#include <support/ScriptTest.h>
#include <support/Shell.h>
#include <support/TemporaryFolder.h>
#include <support/ValueText.h>
#include <support/WorldTest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <map>
#include <regex>
#include <span>
#include <sstream>

using namespace QEL;
using namespace QEL::Graphics;
using namespace QEL::Serialization;
using namespace QEL::Testing;

namespace {

/// A short digest of bytes.
std::size_t BytesOf(std::span<const std::byte> bytes) {
    // The standard promises equal hashes for equal input only within one run of a program. That is
    // enough here, where the made and the loaded object are described in the same process, but a
    // digest must not go into a stored file.
    return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

/// A short digest of an image's texels.
std::string TexelsOf(const ASimpleTexture& texture) {
    const auto image = texture.Read();
    // A texture that cannot be read yields a fixed text, so a loaded texture without texels
    // differs from a made one that has them.
    if (!image) return "no texels";
    const std::string_view bytes(reinterpret_cast<const char*>(image->bytes.data()), image->bytes.size());
    // The width and height stand beside the hash because the bytes alone do not tell the shape: 2
    // by 8 texels and 4 by 4 may hold the same sequence.
    return ValueText() << image->width << image->height << std::hash<std::string_view>()(bytes);
}

std::string DescribeTexture(const IBaseInterface* object);

// The base raster is reported as present or not, and is not described itself. In the SymbolSet
// kind the atlas is made from the catalog texture and then set on that same texture, so following
// the raster from here could lead back to DescribeTexture without end.
std::string DescribeAtlas(const AAtlas* atlas) {
    if (!atlas) return "no atlas";
    ValueText text;
    text << atlas->ClassName() << atlas->Size() << atlas->GuardBand() << atlas->ClearColor()
         << (atlas->BaseRaster() != nullptr) << atlas->Charts().size();
    // Charts are written in their own order, so two that changed places make the text differ even
    // though the count is the same.
    for (const Chart& chart : atlas->Charts())
        text << chart.name << chart.origin << chart.size << chart.userId;
    return text;
}

// A texture of several levels is taken first and described through its levels by recursion. Any
// other texture writes the properties it shares with all render textures, and a simple one adds
// its slices, mip levels and texels. An object that is no render texture gives a fixed text
// instead of failing.
std::string DescribeTexture(const IBaseInterface* object) {
    if (const auto* levels = InterfaceCast<LODTexture>(object)) {
        ValueText text;
        // The count goes before the levels, so a lost level shows by itself and not just through
        // the text that is absent after it.
        text << "levels" << levels->LevelCount();
        for (int i = 0; i < levels->LevelCount(); ++i)
            text << DescribeTexture(levels->SubTexture(i));
        return text;
    }
    const auto* texture = InterfaceCast<ARenderTexture>(object);
    if (!texture) return "no texture";
    ValueText text;
    // An unnamed texture comes back with an empty name, which the caches take for none.
    text << texture->ClassName() << ToUTF8(TextOf(texture->Name())) << texture->ResizeMethod()
         << texture->PhysicalScale() << texture->HasAlpha() << texture->HasZeroAlpha() << texture->HasTransparentAlpha()
         << texture->IsCompressible() << texture->LODValue() << texture->TextureType() << texture->OriginalSize()
         << DescribeAtlas(texture->Atlas());
    if (const auto* simple = InterfaceCast<ASimpleTexture>(object))
        text << simple->ArraySlices() << simple->MipLevels() << simple->EnvMapType() << simple->MaxAvailableLevel()
             << simple->Priority() << TexelsOf(*simple);
    return text;
}

std::string DescribeSampler(const ASamplerState* sampler) {
    if (!sampler) return "no sampler";
    // Every field of the description is written, one after the other, so a field added to the
    // sampler has to be added here too before a loss of it can show.
    const SamplerDesc& desc = sampler->Desc();
    return ValueText() << sampler->Name() << sampler->TextureCoordCount() << desc.filter << desc.addressU
                       << desc.addressV << desc.addressW << desc.borderColor << desc.lodBias << desc.minLod
                       << desc.maxLod << desc.maxAnisotropy << sampler->GammaCorrect() << sampler->ElementIndex();
}

// Covers the instance and what hangs from it: the texture and the sampler are described in full,
// so a kind that holds a texture instance, such as Material, checks the whole chain through this
// one call.
std::string DescribeTextureInstance(const TextureInstance* instance) {
    if (!instance) return "no instance";
    return ValueText() << instance->ArrayIndex() << instance->ShaderType() << instance->EffectiveTransform()
                       << DescribeTexture(instance->TheTexture()) << DescribeSampler(instance->SamplerState());
}

std::string DescribeRaster(const IBaseRaster* raster) {
    if (!raster) return "no raster";
    using enum ERasterFlags;
    // Of the flags, the two bits that the makers in this file switch on are compared. Other bits
    // may differ between the made and the loaded raster without a failure.
    return ValueText() << raster->Dimension() << raster->Format() << raster->MultiSampleType()
                       << raster->MultiSampleQuality() << HasAny(raster->Flags(), Dynamic)
                       << HasAny(raster->Flags(), NoMipMaps);
}

// Describes a mesh of levels by recursion, since a level may be a mesh of levels itself. For the
// LODMesh kind the text runs: levels 2, value 3, then the inner mesh with levels 2 and its values
// 1 and 4, then value 9 and the last quad.
std::string DescribeGeometry(const IRenderGeom* geometry) {
    if (const auto* levels = InterfaceCast<LODMesh>(geometry)) {
        ValueText text;
        text << "levels" << levels->Levels().size();
        for (const auto& level : levels->Levels())
            text << level.value << DescribeGeometry(level.mesh.Get());
        return text;
    }
    const auto* mesh = InterfaceCast<SimpleMesh>(geometry);
    if (!mesh) return "no mesh";
    const SBox3 box = mesh->ModelBox();
    // A mesh without an index buffer writes -1, which no count of indices can be, so it stays
    // distinct from a mesh whose index buffer is empty.
    return ValueText() << mesh->PrimitiveType() << mesh->VertexCount()
                       << (mesh->IndexBuffer() ? mesh->IndexBuffer()->IndexCount() : -1) << vec3f(box.mMin)
                       << vec3f(box.mMax);
}

std::string DescribeScheme(const GraphicScheme* scheme) {
    if (!scheme) return "no lighting";
    ValueText text;
    // Each instance writes its class name, and then what its class adds. The order of the
    // instances counts, since the texts are simply joined.
    for (const auto& instance : scheme->Instances()) {
        text << instance->ClassName();
        if (const auto* environment = InterfaceCast<EnvironmentInstance>(instance.Get()))
            text << environment->LightEnabled() << environment->IsPhysicalLight() << environment->LightWorldTransform();
        const auto* light = InterfaceCast<LightInstance>(instance.Get());
        // An instance that is not a light has nothing more to tell, so the loop goes on; the
        // environment has been written by then.
        if (!light) continue;
        const LightDescription& values = light->Description();
        text << values.mType << values.mColor.mValue << values.mAmbientColor << values.mSpecularColor.mValue
             << values.mPosition.mValue << values.mDirection.mValue << values.mSpotlightCosCone.mValue
             << values.mAttenuation.mValue << values.mRange.mValue;
        // A light with another shadower, or with none, adds nothing here. A shadower without a map
        // still writes its transform, followed by the fixed text for no raster.
        if (const auto* shadower = InterfaceCast<ShadowMapShadower>(light->Shadower()))
            text << shadower->ShadowMapTransform()
                 << DescribeRaster(shadower->ShadowMap() ? shadower->ShadowMap()->TheTexture() : nullptr);
    }
    return text;
}

/// Where a camera's eye has its locale; the loads are given it too.
GridLocaleStrategy& Locales() {
    // Made on the first call and kept to the end of the program, so the reference stays valid for
    // cameras and drivers alike. Both the maker of the camera and Scene::Read use this one
    // strategy, which lets a loaded eye and a made one be compared by the origin of their locales.
    static GridLocaleStrategy locales;
    return locales;
}

std::string DescribeCamera(const ARenderCamera* camera) {
    if (!camera) return "no camera";
    ValueText text;
    text << SharedMatrix::ValuesOf(camera->ViewMatrix()) << SharedMatrix::ValuesOf(camera->ProjectionMatrix())
         << camera->TargetDistance();
    // In full, as a double view is kept for its last digits.
    std::ostringstream exact;
    // Seventeen significant digits tell any two doubles apart. With the usual six, an eye at
    // 10000000.375 would be written as 1e+07, and the loss of its fraction in a load would not
    // show.
    exact << std::setprecision(17);
    // A camera without an exact view writes nothing here, so one that lost its double view in a
    // load differs from one that kept it.
    if (const mat4d* view = camera->ExactViewMatrix())
        for (const double value : std::span(view->Data(), 16))
            exact << value << ' ';
    const ALocale* locale = camera->ViewLocale();
    return text << exact.str() << (locale ? locale->Origin() : vec3d(-1, -1, -1));
}

// Writes name, type, size, flags and value of each input in the order of the set. That order is
// therefore compared too.
std::string DescribeInputs(const AParameterSet& inputs) {
    ValueText text;
    for (const AutoPtr<AParameter>& input : inputs) {
        text << input->Name() << input->Type() << input->Size() << input->Flags();
        // A string has no float components to list, so it is written as UTF-8; the other types are
        // compared through their float values.
        if (input->Type() == EParameterType::String)
            text << ToUTF8(input->AsString());
        else
            for (const float component : input->AsFloatArray())
                text << component;
    }
    return text;
}

std::string DescribeFragment(const AFragment* fragment) {
    // On the archive road the view is made without a fragment. Both sides then give this text and
    // agree, while a fragment lost on the package road would not.
    if (!fragment) return "no fragment";
    return ValueText() << fragment->ClassName() << DescribeInputs(fragment->Inputs());
}

/// What a fragment's definition says.
std::string DescribeDefinition(const AFragment* fragment) {
    if (!fragment) return "no fragment";
    // The definition is compared as the XML that the fragment writes of itself. The string is
    // built from data and size, and so does not depend on a closing zero.
    StringBuilderA xml;
    fragment->ToXML(xml);
    return ValueText() << fragment->ClassName() << fragment->Name() << fragment->FeatureLevel()
                       << fragment->FragmentType() << std::string(xml.data(), xml.size());
}

/// A node's place, flags and what its item carries.
std::string DescribeNode(ARenderNode& node) {
    // Goes down the tree: a geometry node adds its item and mesh, a group adds its world and then
    // each child by a call to this same function. The text of a top node therefore covers
    // everything below it, in the order in which the worlds hand out their children.
    ValueText text;
    // The mask limits the comparison to the bits in kHostFlagMask; a difference in other flag bits
    // is no failure.
    text << node.ClassName() << ToUnderlying(node.Flags() & kHostFlagMask) << node.Priority()
         << SharedMatrix::ValuesOf(node.WorldMatrix()) << node.GeometryOrigin();
    // The unary plus below promotes the style id to int, so that an id as narrow as a byte is
    // written as a number and not as a character.
    if (auto* geometry = InterfaceCast<GeometryNode>(&node))
        if (IRenderItem* item = geometry->RenderItem())
            text << item->ObjectID() << +item->StyleID() << item->SubMaterialID() << item->SubRenderIndex()
                 << DescribeGeometry(item->RenderGeometry());
    if (auto* group = InterfaceCast<GroupNode>(&node)) {
        IWorld* world = group->World();
        // The world's class name shows whether a group came back with the same sort of world
        // around its nodes. A group without a world writes a null name and -1, which no count can
        // be.
        text << (world ? world->ClassName() : nullptr) << (world ? world->Count() : -1);
        if (world) {
            const IteratorPtr children = world->GetIterator(ESceneFilter::Raw);
            children->MoveFirst({});
            // A child without a render node is passed over, though it is part of the count written
            // above, so its loss would still show there.
            while (ISpatialNode* child = children->MoveNext())
                if (child->RenderNode()) text << DescribeNode(*child->RenderNode());
        }
    }
    return text;
}

/// One kind of stored object: made with a value other than a new one's for each property that a host can set, and
/// read back property by property.
struct Kind {
    // The object is linked under this name and found by it again on loading, so it must be unique
    // in the table. The world tests also pick their rows by name. Changing a name breaks the match
    // with the stored files.
    std::string name;
    /// An archive holds no fragment, and so nothing that keeps one.
    bool inArchive;
    // Called once for each scene, with the test for its device, the road, and a folder for files
    // that the object needs. Most rows build a new object at each call; the rows that AddModels
    // appends return the model that they captured.
    std::function<AutoPtr<ARefCounted>(WorldTest&, Road, const TemporaryFolder&)> make;
    // Runs on the made and on the loaded object, and their texts must be equal. It has to avoid
    // anything that differs between two equal objects, such as addresses or the loader's own
    // paths.
    std::function<std::string(IBaseInterface&)> read;
};

// Gives a square texture of the given side with the texels of a test pattern. The image is a
// temporary that lives until the end of the Acquire call, which is as long as its bytes are
// needed.
AutoPtr<ASimpleTexture> Pattern(AVirtualDevice& device, int side) {
    AutoPtr<ASimpleTexture> texture;
    device.Textures().Acquire({.width = side, .height = side}, PatternImage(side, side).bytes.data(),
                              EResizeMethod::None, texture);
    return texture;
}

// The three address modes differ from each other, and so do the level bounds, the bias and the
// anisotropy. Two fields that changed places in the stored form would therefore show, as would one
// that was dropped.
AutoPtr<ASamplerState> Sampler(Road road) {
    // Named after the road, so that neither load finds the other's in the device's cache.
    const auto sampler = Make<ASamplerState>(SamplerDesc{ETextureFilter::Anisotropic,
                                                         ETextureAddress::Mirror,
                                                         ETextureAddress::Border,
                                                         ETextureAddress::MirrorOnce,
                                                         0.25f,
                                                         1.5f,
                                                         7.0f,
                                                         8,
                                                         {0.1f, 0.2f, 0.3f, 0.4f}},
                                             road == Road::Package ? "Etched.package"_id : "Etched.archive"_id);
    sampler->GammaCorrect(true);
    sampler->ElementIndex(3);
    sampler->TextureCoordCount(2);
    return sampler;
}

// Each property gets a value of its own: array index 5, the geometry stage, and a transform that
// both scales and moves. The scaling by 2 and 3 is uneven, so an exchange of the two axes shows in
// the matrix.
AutoPtr<TextureInstance> Textured(AVirtualDevice& device, Road road) {
    const auto instance = Make<TextureInstance>(Pattern(device, 4), Sampler(road));
    instance->ArrayIndex(5);
    instance->ShaderType(EShaderType::Geometry);
    instance->Transform(mat4f::Translation({0.5f, 0.25f, 0}) * mat4f::Scaling({2, 3, 1}));
    instance->TransformFlag(true);
    return instance;
}

// Builds a scheme of two instances: an environment, and a spot light that carries a shadower with
// a shadow map. DescribeScheme walks the same path on the way back.
AutoPtr<GraphicScheme> Lights(WorldTest& test) {
    const auto environment = Make<EnvironmentInstance>();
    environment->LightEnabled(false);
    environment->IsPhysicalLight(true);
    environment->LightWorldTransform(mat4f::Translation({1, 2, 3}));

    const auto light = SpotOfEveryValue();
    // The target is 16 by 8, not square, so that exchanged dimensions would be noticed.
    const auto map = test.Device().Targets().AcquireTarget(16, 8, EFormat::B8G8R8A8);
    // The two flags are added to those that the target already has; setting them alone would clear
    // what the cache gave it.
    map->Flags(map->Flags() | ERasterFlags::NoMipMaps | ERasterFlags::Dynamic);
    const auto shadower = Make<ShadowMapShadower>();
    shadower->ShadowMap(Make<TextureInstance>(map).Get());
    shadower->ShadowMapTransform(mat4f::Scaling(0.5f));
    light->Shadower(shadower.Get());

    const auto scheme = Make<GraphicScheme>();
    scheme->AddInstance(environment.Get());
    scheme->AddInstance(light.Get());
    return scheme;
}

// Sets the host's values on a node and its item, varied by the id so that nodes in different
// worlds can be told apart: id 4 gives priority -7 and object id 4715. The node must already have
// a render item, since it is used unchecked.
AutoPtr<GeometryNode> Settled(AutoPtr<GeometryNode> node, int id) {
    node->SetFlags(NodeFlags::Hidden | NodeFlags::CastsNoShadow, true);
    node->Priority(-3 - id);
    IRenderItem& item = *node->RenderItem();
    item.ObjectID(4711 + id);
    // The ids test the width and sign of the stored fields: 201 is beyond a signed byte, 60000 is
    // beyond a signed 16-bit number, and -300 needs a sign and more than a byte.
    item.StyleID(201);
    item.SubMaterialID(60000);
    item.SubRenderIndex(-300);
    return node;
}

/// A group of a world of that class, around a node placed in it.
AutoPtr<ARefCounted> GroupIn(const AutoPtr<IWorld>& world, int id) {
    // The id also enters the placing. With id 2 the node stands at (2, 2, 3) and its group is
    // moved by (0, -2, 0), so the node's matrix and the group's are both checked, and neither can
    // pass for the other.
    const auto node = Settled(NodeOf(BoxMesh({0, 0, 0}, {2, 3, 4})), id);
    node->WorldMatrix(MovedBy({float(id), 2, 3}).Get());
    return GroupOf(world, {node}, mat4f::Translation({0, float(-id), 0}));
}

// Serves as the reader for the rows that store a group: DescribeNode goes from the group through
// its world to the nodes inside.
std::string ReadGroup(IBaseInterface& object) {
    auto* node = InterfaceCast<ARenderNode>(&object);
    return node ? DescribeNode(*node) : "no node";
}

// The line pattern that the LineStyle kind writes to a file before it acquires a style from that
// file.
constexpr std::string_view kDash = R"(
    <SymbolDefinition name="Dash">
      <AlongLine repeat="4"><Polyline points="0,0 2,0"/></AlongLine>
    </SymbolDefinition>)";

/// What a curve or a surface has beside its shape, which a host sets: sampling counts, interval ends and an arc's
/// type; a box its counts.
std::vector<double> SamplingOf(const APrimitive& model) {
    // Generic over the precision: T is the type of the interval's ends, so a float curve is tried
    // against the float arcs and a double curve against the double ones. A curve that is no arc
    // gives three values, an arc gives a fourth.
    const auto curve = [](const auto& c) {
        std::vector<double> values{double(c.SamplingCount()), double(c.Interval().start), double(c.Interval().end)};
        using T = std::remove_cvref_t<decltype(c.Interval().start)>;
        if (const auto* arc = InterfaceCast<CircleArc<T>>(&c)) values.push_back(double(arc->ArcType()));
        if (const auto* arc = InterfaceCast<EllipseArc<T>>(&c)) values.push_back(double(arc->Geometry().arcType));
        return values;
    };
    // Counts along U and V come first, then the ends of both intervals, which makes six values. U
    // and V are kept apart so that an exchange shows.
    const auto surface = [](const auto& s) {
        return std::vector<double>{double(s.SamplingCountU()), double(s.SamplingCountV()),  double(s.IntervalU().start),
                                   double(s.IntervalU().end),  double(s.IntervalV().start), double(s.IntervalV().end)};
    };
    const auto box = [](const auto& b) {
        const vec3i counts = b.SamplingCounts();
        return std::vector<double>{double(counts.x), double(counts.y), double(counts.z)};
    };
    // The first cast that succeeds decides. A model that is neither curve, surface nor box gives
    // no sampling values and is compared by its box, offset and matrix alone.
    if (const auto* c = InterfaceCast<Curve<float>>(&model)) return curve(*c);
    if (const auto* c = InterfaceCast<Curve<double>>(&model)) return curve(*c);
    if (const auto* s = InterfaceCast<Surface<float>>(&model)) return surface(*s);
    if (const auto* s = InterfaceCast<Surface<double>>(&model)) return surface(*s);
    if (const auto* b = InterfaceCast<Box<float>>(&model)) return box(*b);
    if (const auto* b = InterfaceCast<Box<double>>(&model)) return box(*b);
    return {};
}

/// A model's sampling, box, offset and the matrix of its unit form, which follow from its shape, to six digits: a load
/// makes directions unit and forms arcs anew, which moves the last bits.
std::string DescribeModel(IBaseInterface& object) {
    // Gathers the numbers as doubles whatever the model's precision, then writes them behind the
    // class name, which tells a float model from a double one when their numbers agree.
    const auto* model = InterfaceCast<APrimitive>(&object);
    if (!model) return "no model";
    std::vector<double> values = SamplingOf(*model);
    const SBox3 box = model->BoundingBox();
    for (const vec3d& point : {vec3d(box.mMin), vec3d(box.mMax), model->GeometryOffset()})
        values.insert(values.end(), {point.x, point.y, point.z});
    const mat4d matrix = model->ModelMatrix();
    // The 16 elements of the matrix follow the nine coordinates of the box's corners and the
    // offset.
    values.insert(values.end(), matrix.Data(), matrix.Data() + 16);

    std::ostringstream text;
    // Six significant digits absorb the last bits that a load may move: 1.0000001 and 1 are both
    // written as 1. A change in the sixth digit still counts as a difference.
    text << std::setprecision(6) << ToUTF8(model->ClassName()->View());
    for (const double value : values)
        text << ' ' << value;
    return text.str();
}

template <class T>
Kind OutlineKind(const char* name, T far) {
    // The distance is captured by value, because the maker runs long after this function has
    // returned. The template gives the same row for both precisions, with a distance chosen by the
    // caller to suit each: 1e7 for double and 1e3 for float.
    return {name, true,
            [far](WorldTest&, Road, const TemporaryFolder&) -> AutoPtr<ARefCounted> {
                // A closed triangle with one far corner. Bound, inversion and sampling count are
                // set afterwards, and the reader below takes each of them up again.
                const auto outline = Make<ClipPolyline<T>>(ListOfPoints3D<T>{{0, 0, 0}, {1, 0, 0}, {1, far, 0}}, true);
                outline->Bound({{1, 2, 3}, {4, 5, 6}});
                outline->Invert(true);
                outline->SamplingCount(9);
                return outline;
            },
            [](IBaseInterface& object) -> std::string {
                const auto& outline = *InterfaceCast<ClipPolyline<T>>(&object);
                ValueText text;
                for (const vec3<T>& point : outline.Points())
                    text << point;
                return text << outline.IsClosed() << outline.Bound().mMin << outline.Bound().mMax << outline.Invert()
                            << outline.SamplingCount();
            }};
}

/// A row for the model of each class of node, stored in a container of its own, as a list of curves holds its members.
template <class T>
void AddModels(std::vector<Kind>& kinds) {
    // Runs over the primitive nodes of one precision and keeps just their models; the nodes
    // themselves end with the loop.
    for (const auto& node : EveryPrimitiveNode<T>()) {
        // Holds its own reference to the model, which the maker below captures, so the model
        // outlives the node it came from.
        const AutoPtr<APrimitive> model(node->Model());
        SampleOtherwise<T>(*model);
        // Named without the brackets of its class id, which a link's name does not take.
        std::string name = "Model " + ToUTF8(model->ClassName()->View());
        // A class id of the form Box<float> becomes Box.float. in this way. The type stays in the
        // name, which keeps the float row and the double row of one class apart.
        std::ranges::replace_if(name, [](char c) { return c == '<' || c == '>' || c == ' '; }, '.');
        kinds.push_back({name, true,
                         [model](WorldTest&, Road, const TemporaryFolder&) -> AutoPtr<ARefCounted> { return model; },
                         DescribeModel});
    }
}

// Building the table makes the models of the primitives at once, while the other objects wait
// until their makers are called. The order of the rows is the order in which Scene links the
// objects, and so part of the stored form; a row that is added, moved or renamed changes the
// stored files.
std::vector<Kind> AllKinds() {
    std::vector<Kind> kinds = {
        {"LODMesh", true,
         [](WorldTest&, Road, const TemporaryFolder&) -> AutoPtr<ARefCounted> {
             // The inner mesh becomes a level of the outer one, so the stored form has to hold a
             // mesh of levels within another. The level values 1, 4, 3 and 9 are all different.
             const auto inner = Make<LODMesh>(), outer = Make<LODMesh>();
             inner->AddMesh(1, QuadMesh());
             inner->AddMesh(4, BoxMesh({1, 1, 1}, {2, 3, 4}));
             outer->AddMesh(3, inner);
             outer->AddMesh(9, QuadMesh({-2, -3}, {4, 5}, 6));
             return outer;
         },
         [](IBaseInterface& object) { return DescribeGeometry(InterfaceCast<IRenderGeom>(&object)); }},

        {"StreamsOfAMesh", true,
         [](WorldTest&, Road, const TemporaryFolder&) -> AutoPtr<ARefCounted> {
             const auto set = Make<VertexBufferSet>();
             // The count is read before the stream is added, so the three streams are filled with
             // the bytes 1, 2 and 3. Streams that changed places therefore have different digests.
             for (const auto channel : {EVertexFormat::Position, EVertexFormat::Normal, EVertexFormat::TexCoord0})
                 set->AddStream(
                     *BufferCache::Acquire(VertexFormat(channel), std::vector(48, std::byte(set->StreamCount() + 1))));
             // One stream of three is dynamic, which shows that the flag is kept for each stream
             // and not for the set as a whole.
             set->Stream(1)->IsDynamic(true);
             // The values would fit in 16 bits but are stored in 32, so a load that chose the
             // width by the values would be noticed through Is16Bit. The order 0, 3, 1, 2 is not
             // sorted, so the sequence counts too.
             const std::uint32_t indices[] = {0, 3, 1, 2};
             // The vector copies the bytes of the array: sizeof gives 16 for four indices, and the
             // pointers are cast first so that the sum counts bytes and not indices.
             const auto wide = BufferCache::Acquire(
                 EIndexWidth::Bits32, std::vector(reinterpret_cast<const std::byte*>(indices),
                                                  reinterpret_cast<const std::byte*>(indices) + sizeof indices));
             return Make<SimpleMesh>(EPrimitiveType::LineStrip, set, wide);
         },
         [](IBaseInterface& object) -> std::string {
             const auto& mesh = *InterfaceCast<SimpleMesh>(&object);
             ValueText text;
             text << DescribeGeometry(&mesh) << mesh.IndexBuffer()->Is16Bit()
                  << BytesOf(mesh.IndexBuffer()->Snapshot()->Bytes());
             const auto* set = InterfaceCast<VertexBufferSet>(mesh.VertexBuffer());
             // A mesh that came back with some other vertex buffer than a set gives this text,
             // which the made mesh never does.
             if (!set) return text << "no set";
             for (int i = 0; i < set->StreamCount(); ++i)
                 text << set->Stream(i)->IsDynamic() << BytesOf(set->Stream(i)->Snapshot()->Bytes());
             return text;
         }},

        {"SymbolSet", true,
         [](WorldTest& test, Road, const TemporaryFolder&) -> AutoPtr<ARefCounted> {
             // The atlas is made from the catalog and then set on it, so the two refer to each
             // other and the stored form has to cope with that circle.
             const auto catalog = Pattern(test.Device(), 16);
             const auto atlas = Make<UniformAtlas>(catalog.Get(), vec2i(5, 5), 1);
             atlas->ClearColor({0.5f, 0.25f, 0, 1});
             catalog->Atlas(atlas);
             // The type of the list is spelled out because a braced list of name pointers and a
             // plain nullptr has no common type to deduce. The nullptr stands for a chart without
             // a name between two that have one.
             for (const UString* name : std::initializer_list<const UString*>{"a"_id, nullptr, "c"_id})
                 atlas->AddChart(name, {}, 42);
             const auto set = Make<ASymbolSet>();
             set->AddSymbol({2, {1, 2, 3}, {0.5f, 0.5f, 0.5f, 1}});
             // A negative id, a position with a negative part and an alpha of one half test the
             // sign and the fourth colour component, which the first symbol leaves at plain
             // values.
             set->AddSymbol({-7, {-1, 0, 8}, {0, 1, 0, 0.5f}});
             set->Catalog(catalog.Get());
             return set;
         },
         [](IBaseInterface& object) -> std::string {
             const auto& set = *InterfaceCast<ASymbolSet>(&object);
             ValueText text;
             for (const ASymbol& symbol : set.Symbols())
                 text << symbol.mID << symbol.mPosition << symbol.mColor;
             return text << DescribeTexture(set.Catalog());
         }},

        // A level of detail is left as it is: a stored one reduces the image that is loaded, as it does any file.
        {"SimpleTexture", true,
         [](WorldTest& test, Road, const TemporaryFolder&) -> AutoPtr<ARefCounted> {
             const auto texture = Pattern(test.Device(), 8);
             texture->PhysicalScale(2.5f);
             texture->HasAlpha(true);
             texture->HasZeroAlpha(true);
             texture->HasTransparentAlpha(true);
             // Turned round rather than set to a fixed value, so it differs from what a new
             // texture has, whichever that is.
             texture->IsCompressible(!texture->IsCompressible());
             texture->TextureType(3);
             // Unlike the 8 by 8 texels that the texture holds, so a load that took this size from
             // the image would be noticed.
             texture->OriginalSize({5, 7});
             texture->Priority(4);
             texture->MaxAvailableLevel(1);
             texture->ResizeMethod(EResizeMethod::Scale);
             texture->Name("every.pattern"_id);
             return texture;
         },
         [](IBaseInterface& object) { return DescribeTexture(&object); }},

        {"LODTexture", true,
         [](WorldTest& test, Road, const TemporaryFolder&) -> AutoPtr<ARefCounted> {
             // The two levels have sides of 2 and 8, so levels stored in the wrong order would
             // show in the size of their texels.
             const auto levels = Make<LODTexture>(&test.Device());
             levels->SubTexture(0, Pattern(test.Device(), 2));
             levels->SubTexture(1, Pattern(test.Device(), 8));
             return levels;
         },
         [](IBaseInterface& object) { return DescribeTexture(&object); }},

        {"SamplerState", true,
         [](WorldTest&, Road road, const TemporaryFolder&) -> AutoPtr<ARefCounted> { return Sampler(road); },
         [](IBaseInterface& object) { return DescribeSampler(InterfaceCast<ASamplerState>(&object)); }},

        {"Target", true,
         [](WorldTest& test, Road, const TemporaryFolder&) -> AutoPtr<ARefCounted> {
             // Width and height differ, and the format is not the one that the shadow map in
             // Lights uses.
             const auto target = test.Device().Targets().AcquireTarget(32, 16, EFormat::R32Float);
             target->Flags(target->Flags() | ERasterFlags::NoMipMaps | ERasterFlags::Dynamic);
             return target;
         },
         [](IBaseInterface& object) { return DescribeRaster(InterfaceCast<IBaseRaster>(&object)); }},

        {"TextureInstance", true,
         [](WorldTest& test, Road road, const TemporaryFolder&) -> AutoPtr<ARefCounted> {
             return Textured(test.Device(), road);
         },
         [](IBaseInterface& object) { return DescribeTextureInstance(InterfaceCast<TextureInstance>(&object)); }},

        {"Material", true,
         [](WorldTest& test, Road road, const TemporaryFolder&) -> AutoPtr<ARefCounted> {
             const auto material =
                 NewEffectInstance<BasicMaterialEffectInstance>(&test.Device(), StockEffectNames::BasicMaterial());
             material->Name("Brass"_id);
             material->DiffuseColor({0.25f, 0.5f, 0.75f});
             material->SpecularColor({0.5f, 0.25f, 0.125f});
             material->Shininess(17);
             // The texture instance brings its own texture, sampler and transform, so the material
             // tests references that lead on to further objects.
             material->Texture(Textured(test.Device(), road).Get());
             return material;
         },
         [](IBaseInterface& object) -> std::string {
             auto& material = *InterfaceCast<BasicMaterialEffectInstance>(&object);
             return ValueText() << material.Name() << material.DiffuseColor() << material.SpecularColor()
                                << material.Shininess() << DescribeTextureInstance(material.Texture());
         }},

        {"Layers", true,
         [](WorldTest& test, Road, const TemporaryFolder&) -> AutoPtr<ARefCounted> {
             const auto layered = NewEffectInstance<LayeredEffectInstance>(&test.Device(), StockEffectNames::Layered());
             // Two layers of different colour and opacity: their order decides what is seen, and
             // the reader writes them in that order.
             layered->AddLayer(test.Solid({1, 0, 0, 1}).Get());
             layered->AddLayer(test.Solid({0, 0, 1, 0.5f}).Get());
             return layered;
         },
         [](IBaseInterface& object) -> std::string {
             const auto& layered = *InterfaceCast<LayeredEffectInstance>(&object);
             ValueText text;
             // A layer that is not a solid one adds no text, but the count written at the end
             // still includes it, so a layer of the wrong class shows as absent values.
             for (int i = 0; i < layered.LayerCount(); ++i)
                 if (const auto* solid = InterfaceCast<SolidEffectInstance>(layered.Layer(i)))
                     text << solid->Color() << solid->Opacity();
             return text << layered.LayerCount();
         }},

        {"LineStroke", true,
         [](WorldTest&, Road, const TemporaryFolder&) -> AutoPtr<ARefCounted> {
             const auto stroke = Make<LineStroke>();
             // The high byte of the colour is 0x80, neither empty nor full, so the loss or a
             // default of that byte would be noticed. The two caps below differ from each other
             // for the same reason.
             stroke->LineColor(0x80ff0000);
             stroke->LineWeight(0.7);
             stroke->LineStartCap(Symbols::SE_LineCap::Square);
             stroke->LineEndCap(Symbols::SE_LineCap::Triangle);
             stroke->LineJoin(Symbols::SE_LineJoin::Bevel);
             stroke->MiterLimit(3.5);
             return stroke;
         },
         [](IBaseInterface& object) -> std::string {
             const auto& stroke = *InterfaceCast<LineStroke>(&object);
             return ValueText() << stroke.LineColor() << stroke.LineWeight() << stroke.IsLineWeightInDeviceUnits()
                                << stroke.LineStartCap() << stroke.LineEndCap() << stroke.LineJoin()
                                << stroke.MiterLimit();
         }},

        {"LineStyle", true,
         [](WorldTest&, Road, const TemporaryFolder& folder) -> AutoPtr<ARefCounted> {
             // The pattern has to be on disk before the cache is asked for it by path. The folder
             // belongs to the test and stays as long as the objects do.
             const KString path = folder.Write("dash.lin", kDash);
             return LineStyleCache::Current()->Acquire(path.c_str(), 2, 3, ESymbolWrapMode::Fit, false, true);
         },
         [](IBaseInterface& object) -> std::string {
             auto& style = *InterfaceCast<LineStyle>(&object);
             // The key holds the pattern's path, which is the loader's own, and then the other values.
             const std::wstring_view key = TextOf(style.Name());
             // The key is cut at the last occurrence of the word ScaleX, so a path that happens to
             // hold the same word does no harm. A key without the word would make substr throw, as
             // the position found is then npos.
             return ValueText() << style.ScaleX() << style.ScaleY() << style.IsScreenSpace()
                                << ToUTF8(key.substr(key.rfind(L"ScaleX"))) << (style.SymbolRes() != nullptr);
         }},

        // Far out, with its view in double and the locale of its eye.
        {"Camera", true,
         [](WorldTest&, Road, const TemporaryFolder&) -> AutoPtr<ARefCounted> {
             const auto camera = Make<ARenderCamera>(mat4f(), mat4f::Scaling({0.5f, 0.25f, 0.125f}));
             // Near 1e7 neighbouring floats are 1 apart and near 2e7 they are 2 apart, so the
             // fractions 0.375 and 0.125 are lost in single precision. A double holds both
             // exactly, which makes them a test of the exact view.
             const vec3d eye(1e7 + 0.375, 2e7 - 0.125, 9);
             // The locale comes from the shared strategy, which Scene::Read also hands to the
             // loader, so that the origins of both can agree.
             camera->ViewMatrix(mat4d::Translation(-eye) * mat4d::Rotation(1, 0.5), Locales().GetLocale(eye));
             camera->TargetDistance(12);
             return camera;
         },
         [](IBaseInterface& object) { return DescribeCamera(InterfaceCast<ARenderCamera>(&object)); }},

        {"Lighting", true,
         [](WorldTest& test, Road, const TemporaryFolder&) -> AutoPtr<ARefCounted> { return Lights(test); },
         [](IBaseInterface& object) { return DescribeScheme(InterfaceCast<GraphicScheme>(&object)); }},

        {"View", true,
         [](WorldTest& test, Road road, const TemporaryFolder&) -> AutoPtr<ARefCounted> {
             const auto view = Make<ViewManager>(&test.Device());
             view->Camera(Make<ARenderCamera>(mat4f::Translation({0, 0, -5}), mat4f::Scaling(0.5f)).Get());
             view->Lighting(Lights(test).Get());
             // An archive takes no fragment, so on that road the view is complete here. The
             // package road goes on to add one.
             if (road == Road::Archive) return view;
             view->Fragment(ObjModel::Factory().Create<AFragment>("shadowerOmni"_id).Get());
             // Set through the view's own fragment after it was assigned, because the value of
             // this input is what the view has to store beside the definition.
             view->Fragment()->Inputs()["lightPosition"_id]->AsFloat3({4, 5, 6});
             return view;
         },
         [](IBaseInterface& object) -> std::string {
             const auto& view = *InterfaceCast<ViewManager>(&object);
             return ValueText() << DescribeCamera(view.Camera()) << DescribeScheme(view.Lighting())
                                << DescribeFragment(view.Fragment());
         }},

        // A fragment is stored as its definition; the values of its inputs are an instance's, which the view keeps.
        {"Fragment", false,
         [](WorldTest&, Road, const TemporaryFolder&) -> AutoPtr<ARefCounted> {
             return ObjModel::Factory().Create<AFragment>("shadowerOmni"_id);
         },
         [](IBaseInterface& object) { return DescribeDefinition(InterfaceCast<AFragment>(&object)); }},

        {"ShadeFragment", false,
         [](WorldTest&, Road, const TemporaryFolder&) -> AutoPtr<ARefCounted> {
             const auto fragment = Make<ShadeFragment>();
             fragment->Name("every.shade"_id);
             fragment->AddInput("depthBias"_id, EParameterType::Float)->AsFloat(0.25f);
             fragment->AddOutput("depth"_id, EParameterType::Float);
             // The source uses the input and writes the output declared above. The reader compares
             // it separately, after the XML of the definition.
             fragment->Source("depth = gl_FragCoord.z + depthBias;");
             return fragment;
         },
         [](IBaseInterface& object) {
             const auto* fragment = InterfaceCast<ShadeFragment>(&object);
             return fragment ? DescribeDefinition(fragment) + fragment->Source() : "no fragment";
         }},

        {"LuaFragment", false,
         [](WorldTest&, Road, const TemporaryFolder&) -> AutoPtr<ARefCounted> {
             const auto fragment = Make<LuaFragment>();
             fragment->Name("every.lua"_id);
             // A script that defines a Run function with an empty body: it is stored and compared
             // as text.
             fragment->Script("painter = {Run = function() end}");
             return fragment;
         },
         [](IBaseInterface& object) { return DescribeDefinition(InterfaceCast<AFragment>(&object)); }},

        {"ScriptFragment", false,
         [](WorldTest&, Road, const TemporaryFolder&) -> AutoPtr<ARefCounted> {
             const auto fragment = ScriptOf({});
             fragment->InternalName("every.script"_id);
             fragment->Name("every.script"_id);
             return fragment;
         },
         [](IBaseInterface& object) { return DescribeDefinition(InterfaceCast<AFragment>(&object)); }},

        // Linked by itself, a graph is its definition; a node keeps the values of its inputs beside it.
        {"StyleGraph", false,
         [](WorldTest&, Road, const TemporaryFolder&) -> AutoPtr<ARefCounted> {
             // The graph must have been created before the factory can be asked for it by name in
             // the next statement.
             DefaultStyles::CreateJitterLineExtGraph();
             return ObjModel::Factory().Create<StyleGraph>(StyleGraphs::JitterLineExtGraph());
         },
         [](IBaseInterface& object) { return DescribeDefinition(InterfaceCast<AFragment>(&object)); }},

        {"FragmentEffect", true,
         [](WorldTest& test, Road, const TemporaryFolder&) -> AutoPtr<ARefCounted> {
             const auto effect = Make<AFragmentEffect>(test.Device());
             effect->Name("every.grey"_id);
             // An EXPECT and not an ASSERT, because an ASSERT leaves the function without a value
             // and this lambda has to return one. The effect is initialized before an instance is
             // taken from it.
             EXPECT_TRUE(effect->Initialize(nullptr));
             return effect->NewInstance();
         },
         [](IBaseInterface& object) -> std::string {
             const auto* instance = InterfaceCast<EffectInstance>(&object);
             return ValueText() << (instance && instance->Effect() ? instance->Effect()->Name() : nullptr)
                                << (instance ? instance->ClassName() : nullptr);
         }},

        {"SurfaceStyle", true,
         [](WorldTest& test, Road, const TemporaryFolder&) -> AutoPtr<ARefCounted> {
             // Two view bits are combined, so a stored form that kept just one of them would be
             // noticed.
             return Make<SurfaceStyle>(ESurfaceView::Wire | ESurfaceView::ShadedWithNormals,
                                       test.Solid({0.25f, 0.5f, 0.75f, 1}).Get());
         },
         [](IBaseInterface& object) -> std::string {
             const auto& style = *InterfaceCast<SurfaceStyle>(&object);
             // A style whose effect is not a solid one gives a colour of -1 in each component,
             // which the made style does not have.
             const auto* solid = InterfaceCast<SolidEffectInstance>(style.mEffectInstance.Get());
             return ValueText() << style.mViewType << (solid ? solid->Color() : vec3f(-1, -1, -1));
         }},

        {"RenderItem", true,
         [](WorldTest& test, Road, const TemporaryFolder&) -> AutoPtr<ARefCounted> {
             const auto item =
                 Make<RenderItem>(QuadMesh().Get(), test.Solid({1, 0, 0, 1}).Get(), MovedBy({1, 2, 3}).Get());
             // The sub-material id is above 255 and the sub-render index is negative, which tests
             // width and sign as the values in Settled do, here for an item without a node.
             item->ObjectID(4711);
             item->StyleID(7);
             item->SubMaterialID(300);
             item->SubRenderIndex(-2);
             item->IgnoreParentTransform(true);
             return item;
         },
         [](IBaseInterface& object) -> std::string {
             const auto& item = *InterfaceCast<IRenderItem>(&object);
             return ValueText() << SharedMatrix::ValuesOf(item.WorldMatrix()) << item.ObjectID() << +item.StyleID()
                                << item.SubMaterialID() << item.SubRenderIndex() << item.IgnoreParentTransform()
                                << DescribeGeometry(item.RenderGeometry())
                                << (item.EffectInst() ? item.EffectInst()->ClassName() : nullptr);
         }},

        {"Billboard", true,
         [](WorldTest&, Road, const TemporaryFolder&) -> AutoPtr<ARefCounted> { return BillboardOfEveryValue(); },
         [](IBaseInterface& object) { return DescribeBillboard(*InterfaceCast<Billboard>(&object)); }},

        {"FloatPlanes", true,
         [](WorldTest&, Road, const TemporaryFolder&) -> AutoPtr<ARefCounted> { return TwoPlanes<float>(2, 1); },
         [](IBaseInterface& object) { return DescribePlanes(*InterfaceCast<XPlaneSet<float>>(&object)); }},

        {"ParameterSet", true,
         [](WorldTest&, Road, const TemporaryFolder&) -> AutoPtr<ARefCounted> {
             // One parameter for each of several types, with a flag set on one of them. The order
             // of the declarations is the order in which DescribeInputs reads them back.
             const auto set = Make<AParameterSet>();
             set->Declare("Count"_id, 7);
             set->Declare("Weight"_id, 0.25f)->IsUnique(true);
             set->Declare("Place"_id, EParameterType::Matrix)->AsMatrix(mat4f::Translation({1, 2, 3}));
             set->Declare("Tint"_id, EParameterType::Float4)->AsFloat4({0.5f, 0.25f, 1, 0.75f});
             // The text holds markup and a character beyond ASCII, so both ways of spelling
             // strings are tried. Spelled gives %3C%C3%A9%3E for it in an XML part; in an archive
             // each of the three characters takes two bytes.
             set->Declare("Label"_id, EParameterType::String)->AsString(L"<\u00e9>");
             return set;
         },
         [](IBaseInterface& object) { return DescribeInputs(*InterfaceCast<AParameterSet>(&object)); }},

        {"DoublePlanes", true,
         [](WorldTest&, Road, const TemporaryFolder&) -> AutoPtr<ARefCounted> { return TwoPlanes<double>(2e7, 0); },
         [](IBaseInterface& object) { return DescribePlanes(*InterfaceCast<XPlaneSet<double>>(&object)); }},

        OutlineKind<double>("Outline", 1e7),
        OutlineKind<float>("FloatOutline", 1e3),

        {"SingleNodeWorld", true,
         [](WorldTest&, Road, const TemporaryFolder&) { return GroupIn(Make<SingleNodeWorld>(), 1); }, ReadGroup},
        {"LODConsolidatedWorld", true,
         [](WorldTest&, Road, const TemporaryFolder&) { return GroupIn(Make<LODConsolidatedWorld>(), 2); }, ReadGroup},
        {"BSPWorld", true, [](WorldTest&, Road, const TemporaryFolder&) { return GroupIn(BSPWorldOf(), 3); },
         ReadGroup},

        {"Nodes", true,
         [](WorldTest& test, Road, const TemporaryFolder&) -> AutoPtr<ARefCounted> {
             ListOfNodes nodes{Settled(NodeOf(BoxMesh({0, 0, 0}, {2, 3, 4}),
                                              NewEffectInstance(&test.Device(), StockEffectNames::BasicMaterial())),
                                       4)};
             // A node of double precision with an offset in the millions, beside the node of
             // single precision before it.
             const auto precise = Make<GeometryNodeDouble>();
             precise->RenderGeometry(QuadMesh().Get());
             precise->GeometryOffset({3e6, -4e6, 5});
             nodes.push_back(Settled(precise, 5));
             for (const auto& precision : {EveryPrimitiveNode<float>(), EveryPrimitiveNode<double>()})
                 for (const auto& node : precision) {
                     // The size of the list gives each primitive a priority of its own: two nodes
                     // are in it already, so the first primitive gets 2, the next 3, and so on.
                     // Primitives that changed places are thereby noticed.
                     node->Priority(int(nodes.size()));
                     node->SetFlags(NodeFlags::NotSelectable, true);
                     nodes.push_back(node);
                 }
             // The nodes stand together in one group, so this row also tests a world with many
             // nodes of different classes. The group itself keeps the default transform.
             return GroupOf(ListWorldOf(nodes), {});
         },
         ReadGroup},
    };
    // The models follow the fixed rows, first in float and then in double. This order too is part
    // of the stored form.
    AddModels<float>(kinds);
    AddModels<double>(kinds);
    return kinds;
}

/// The objects of every kind that the road can hold, made anew.
struct Scene {
    Scene(WorldTest& test, Road road, const TemporaryFolder& folder) : kinds(AllKinds()) {
        // Rows that an archive cannot hold are taken out before anything is made. From then on
        // kinds[i] belongs to objects[i], and the other methods rely on that.
        std::erase_if(kinds, [&](const Kind& kind) { return road == Road::Archive && !kind.inArchive; });
        for (const Kind& kind : kinds)
            objects.push_back(kind.make(test, road, folder));
    }

    // Links the objects in the order of the table. Read asks for them by the same names in the
    // same order.
    void Write(Record& record) const {
        for (std::size_t i = 0; i < kinds.size(); ++i)
            record.LinkObject(kinds[i].name, objects[i].Get());
    }

    std::vector<AutoPtr<ARefCounted>> Read(Record& record) const {
        // Set before the first link is read, since the camera needs the strategy to find the
        // locale of its eye.
        record.Driver().LocaleStrategy(&Locales());
        std::vector<AutoPtr<ARefCounted>> loaded;
        // With a null object the link is a request to load. An object that is not found or not
        // counted becomes a null entry, which keeps the positions aligned and lets ExpectSameAs
        // name the kind that failed.
        for (const Kind& kind : kinds)
            loaded.push_back(AutoPtr<ARefCounted>(dynamic_cast<ARefCounted*>(record.LinkObject(kind.name, nullptr))));
        return loaded;
    }

    /// Compares each loaded object with the one made, property by property.
    void ExpectSameAs(const std::vector<AutoPtr<ARefCounted>>& loaded) const {
        // An ASSERT leaves just this method, not the test that called it. It keeps the loop below
        // from reading past the end of the shorter list.
        ASSERT_EQ(loaded.size(), objects.size());
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            // Checked before the readers run, as they dereference what they are given.
            ASSERT_TRUE(loaded[i]) << kinds[i].name;
            // The loaded object must be another one than the made. If a load handed back the same
            // object, the comparison in the next line would hold whatever the file contained.
            EXPECT_NE(loaded[i], objects[i]) << kinds[i].name;
            EXPECT_EQ(kinds[i].read(*loaded[i]), kinds[i].read(*objects[i])) << kinds[i].name;
        }
    }

    // Both lists have the same length and order. The constructor fills them, and nothing in the
    // scene changes them afterwards.
    std::vector<Kind> kinds;
    std::vector<AutoPtr<ARefCounted>> objects;
};

// The fixture runs on one road, which is the test's parameter. The framework builds a new fixture
// for each test, so each has its own folder and its own round trip.
class EveryKind : public WorldTest, public testing::WithParamInterface<Road> {
protected:
    TemporaryFolder mFolder;
    RoundTrip mTrip{GetParam(), &Context()};
};

TEST_P(EveryKind, KeepsAllThatTheHostSet) {
    // The scene stays alive through the save and the load, because the loaded objects are compared
    // with the made ones themselves and not with a record of them.
    const Scene scene(*this, GetParam(), mFolder);
    ASSERT_TRUE(mTrip.Write([&](Record& record) { scene.Write(record); }));
    std::vector<AutoPtr<ARefCounted>> loaded;
    ASSERT_TRUE(mTrip.Read([&](Record& record) { loaded = scene.Read(record); }));
    scene.ExpectSameAs(loaded);
}

/// What a command prints. One that fails fails the test: two listings that are both empty would agree.
std::string Output(const std::string& command) {
    std::string output;
    // The command goes through the shell, so callers have to quote names that they put into it.
    FILE* const pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "could not run " << command;
        return output;
    }
    char buffer[4096];
    // Reads up to 4096 bytes at a time until nothing more comes. The length is passed to append,
    // so zero bytes, which archives are full of, do not end the text.
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, read);
    // Closing the pipe waits for the command and gives its exit status. It comes after all the
    // output has been read, since a command that still had to write could not end properly.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return output;
}

/// Where a stored text lies, which decides how its bytes spell it: in a zip file's list of entries as they are, in an
/// XML part with all but printable ASCII and markup as %XX, in an archive's strings as UTF-16 units after their length.
enum class EStoredIn { EntryList, XMLPart, ArchivePart };

/// The same pattern in an archive's strings, whose characters are 16 bits wide: each one is followed by the zero byte
/// that widens it.
std::string Wide(std::string_view pattern) {
    // Copies the operators of the pattern as they are and wraps each thing that matches one
    // character in a group with a zero byte. [0-9]+ becomes a group of [0-9] and the zero byte,
    // followed by +, so the plus repeats the pair and not just the zero byte.
    std::string wide;
    for (std::size_t i = 0; i < pattern.size();) {
        // Tested first, because its bracket would otherwise be taken for a character to match and
        // its question mark for an operator.
        if (pattern.substr(i, 3) == "(?:") {
            wide += "(?:";
            i += 3;
        } else if (std::string_view(")*+?|").find(pattern[i]) != std::string_view::npos) {
            wide += pattern[i++];
        } else if (pattern[i] == '{') {
            // A repeat count such as {6} is copied whole; its digits are not characters to be
            // matched.
            const std::size_t close = pattern.find('}', i) + 1;
            wide += pattern.substr(i, close - i);
            i = close;
        } else {
            // One character, a class or an escape, followed by the zero byte that widens it.
            std::size_t end = i + 1;
            // A class reaches to the first closing bracket after its start, so the patterns given
            // here must not have a closing bracket inside a class. An escape takes exactly two
            // characters.
            if (pattern[i] == '[') end = pattern.find(']', i) + 1;
            if (pattern[i] == '\\') end = i + 2;
            // The zero byte is added with an explicit length, because a plain literal would end
            // before it and add nothing.
            wide += "(?:" + std::string(pattern.substr(i, end - i)) + std::string("\0", 1) + ")";
            i = end;
        }
    }
    return wide;
}

/// A pattern that matches these bytes and no others.
std::string Literally(std::string_view bytes) {
    // Letters and digits stand for themselves, and most other bytes go into a class of their own,
    // where they lose their meaning as operators: a.b becomes a[.]b. The four that mean something
    // inside a class, too, get a backslash instead.
    std::string pattern;
    for (const char c : bytes)
        if (std::isalnum(static_cast<unsigned char>(c)))
            pattern += c;
        else if (std::string_view("\\[]^").find(c) != std::string_view::npos)
            pattern += {'\\', c};
        else
            pattern += {'[', c, ']'};
    return pattern;
}

/// UTF-8 text as the place holds it.
std::string Spelled(std::string_view text, EStoredIn where) {
    std::string spelled;
    if (where == EStoredIn::XMLPart) {
        constexpr std::string_view kDigits = "0123456789ABCDEF";
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            // The percent sign is itself among the escaped characters, so that an escape in the
            // result is never mistaken for text. A byte beyond ASCII gives one escape for each
            // byte, as with %C3%A9 for an e with an acute accent.
            if (byte >= ' ' && byte <= '~' && std::string_view("%<>&\"").find(c) == std::string_view::npos)
                spelled += c;
            else
                spelled += {'%', kDigits[byte >> 4], kDigits[byte & 0xF]};
        }
    } else if (where == EStoredIn::ArchivePart) {
        // Writes the low byte first: the letter A, 0x41, becomes the bytes 41 00. This agrees with
        // Wide, which puts the zero byte after the character.
        const auto unit = [&](char32_t value) { spelled += {char(value & 0xFF), char(value >> 8)}; };
        for (const char32_t character : FromUTF8(text))
            if (character < 0x10000) {
                unit(character);
            } else {
                // A character beyond 16 bits is split into two units. For U+1F600 the rest after
                // subtracting 0x10000 is 0xF600; its upper bits give 0xD83D and its lower ten bits
                // 0xDE00.
                unit(0xD800 + ((character - 0x10000) >> 10));
                unit(0xDC00 + ((character - 0x10000) & 0x3FF));
            }
    } else {
        spelled = text;
    }
    return spelled;
}

/// A path as the serializers flatten it into the id of a resource: separators and the like become '_'.
std::string AsId(std::string path) {
    // Each character is replaced by one underscore, so the length is kept: /tmp/ becomes _tmp_. A
    // hyphen stays as it is.
    std::ranges::replace_if(
        path, [](char c) { return std::string_view("./\\:?&[]").find(c) != std::string_view::npos; }, '_');
    return path;
}

/// An id as the package makes the name of a zip file's entry of it: each byte that is not printable ASCII, or that a
/// program which unpacks the file could take for part of a path, becomes '_'.
std::string AsEntry(std::string id) {
    // A byte of a UTF-8 sequence is caught whether char is signed or not: it is negative and so
    // below the space, or else above the tilde. A character of two bytes therefore becomes two
    // underscores.
    std::ranges::replace_if(
        id,
        [](char c) { return c < ' ' || c > '~' || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos; },
        '_');
    return id;
}

/// A pattern for a folder of temporary files with its closing separator: this process's own, whatever characters its
/// path holds, or any other of plain characters, as the stored forms were made in. `flattened` matches it as an id or
/// an entry's name holds it.
std::string TemporaryFolders(bool flattened, EStoredIn where) {
    // Joining the path with an empty name appends the separator, so /tmp becomes /tmp/ and the
    // random name of a temporary folder can follow directly.
    const std::string folder = (std::filesystem::temp_directory_path() / "").string();
    // In flattened form the folder may appear as an id or as an entry's name, which differ when
    // its path holds bytes beyond ASCII or quotes. Otherwise both spellings are the same, and the
    // second alternative merely repeats the first.
    const std::string spellings[] = {flattened ? AsId(folder) : folder, flattened ? AsEntry(AsId(folder)) : folder};
    std::string pattern = "(?:";
    for (const std::string& spelling : spellings)
        pattern += Literally(Spelled(spelling, where)) + '|';
    // The exact spellings stand before this class in the alternation, so a path with unusual
    // characters is matched as a whole. The class may also match nothing, which leaves the name
    // without any folder.
    const std::string plain = flattened ? "[A-Za-z0-9_-]*" : "[A-Za-z0-9_/.-]*";
    return pattern + (where == EStoredIn::ArchivePart ? Wide(plain) : plain) + ')';
}

/// A stored text with what differs from one save to the next made plain: the ids of resources, which are their
/// addresses, are numbered in order of first occurrence, and the names of temporary files, made for images in memory
/// and for the folder that a test writes patterns and effects into, lose their folder and their random part.
std::string Normalized(std::string bytes, EStoredIn where) {
    // One thing that varies between saves: how to find it, and what to put in its place. A
    // numbered token gets a number that tells equal matches from different ones; the others are
    // replaced by the same text throughout.
    struct Volatile {
        std::string pattern;
        const char* token;
        bool numbered;
    };
    const bool isArchive = where == EStoredIn::ArchivePart;
    // In an archive a pattern takes the length before the string with it.
    const auto plain = [&](std::string_view pattern) {
        // The length has to go too, because it changes with the length of the address or path
        // behind it. The class matches any byte, including line breaks, which a dot would not.
        return isArchive ? "[\\s\\S]{4}" + Wide(pattern) : std::string(pattern);
    };
    const auto folder = [&](bool flattened, std::string_view rest) {
        return (isArchive ? "[\\s\\S]{4}" : "") + TemporaryFolders(flattened, where) +
               (isArchive ? Wide(rest) : std::string(rest));
    };
    // The temporary names go first: their random part may hold "0x" and digits, which read as an address.
    const Volatile volatiles[] = {
        {folder(true, "qel-[A-Za-z0-9]{6}_file[0-9]+_dds"), "{image}", false},
        {folder(true, "qel-test-[A-Za-z0-9]{6}_"), "{folder}", false},
        // The path of a file that a library packs, as it was found.
        {folder(false, "qel-test-[A-Za-z0-9]{6}/"), "{folder}/", false},
        // An object saved again at the address of one before it gets a count after the address.
        {plain("0x[0-9a-f]+(?:_[0-9]+)?"), "#", true},
    };
    // Each pattern works on the result of the one before, so the order of the list has an effect.
    for (const Volatile& value : volatiles) {
        const std::regex pattern(value.pattern);
        // Belongs to one pattern in one text, so the numbering starts at 0 again for each entry.
        // Addresses A, B and A give #0, #1 and #0, which keeps the information about which
        // references point to the same object.
        std::map<std::string, int> numbers;
        std::string result;
        auto from = bytes.cbegin();
        for (std::sregex_iterator match(bytes.cbegin(), bytes.cend(), pattern), end; match != end; ++match) {
            // Copies what lies between the previous match and this one, then puts the token in
            // place of the match. The rest after the last match follows below the loop.
            result.append(from, (*match)[0].first);
            result += value.token;
            if (value.numbered)
                result += std::to_string(numbers.try_emplace(match->str(), int(numbers.size())).first->second);
            from = (*match)[0].second;
        }
        result.append(from, bytes.cend());
        // Replaced after the loop has ended, because the matches refer to positions in the old
        // text.
        bytes = std::move(result);
    }
    return bytes;
}

/// Each entry of a zip file under its name, both made plain; the images as they come. The manifest lists the entries in
/// the order of their names, which the package keeps and no serializer decides, so its lines are compared in any order.
std::multimap<std::string, std::string> Parts(const KString& zip, bool isArchive) {
    // The images are numbered as they were written, which their temporary files count.
    std::istringstream listing(Output("unzip -Z1 " + ShellQuoted(ToUTF8(zip))));
    std::vector<std::string> names;
    std::map<int, std::string> images;
    const std::regex image(".*_file([0-9]+)_dds");
    for (std::string name; std::getline(listing, name);) {
        names.push_back(name);
        // The number is converted before it serves as a key, so image 10 comes after image 2,
        // where an order by text would put it first.
        if (std::smatch match; std::regex_match(name, match, image)) images[std::stoi(match[1])] = name;
    }
    std::map<std::string, std::string> imageNames;
    // Just the order of the images counts, as the counters depend on what was written before in
    // the same process: files 12 and 15 become image 0 and image 1. The right side is evaluated
    // before the new entry is made, so counting starts at 0.
    for (const auto& [counter, name] : images)
        imageNames[name] = "image " + std::to_string(imageNames.size());

    // Several entries may share a key, because each name is normalized by itself: two entries
    // named by different addresses both become #0. A map would lose one of them. Entries with
    // equal keys stay in the order of the listing.
    std::multimap<std::string, std::string> parts;
    for (const std::string& name : names) {
        // The manifest is XML on both roads. The other entries of an archive hold wide strings, so
        // the patterns have to be widened for them.
        std::string bytes =
            Normalized(Output("unzip -p " + ShellQuoted(ToUTF8(zip)) + ' ' + ShellQuoted(name)),
                       isArchive && name != "Manifest.xml" ? EStoredIn::ArchivePart : EStoredIn::XMLPart);
        if (name == "Manifest.xml") {
            std::vector<std::string> lines;
            std::istringstream text(bytes);
            for (std::string line; std::getline(text, line);)
                lines.push_back(line);
            // Sorted after the addresses are replaced, since addresses would otherwise decide the
            // order of the lines.
            std::ranges::sort(lines);
            bytes.clear();
            for (const std::string& line : lines)
                bytes += line + '\n';
        }
        parts.emplace(imageNames.contains(name) ? imageNames[name] : Normalized(name, EStoredIn::EntryList),
                      std::move(bytes));
    }
    return parts;
}

/// Where two parts part, with some bytes around.
std::string FirstDifference(std::string_view stored, std::string_view now) {
    // Stops at the end of the shorter text, so if one text is the beginning of the other, the
    // offset is the length of the shorter.
    const auto [at, _] = std::ranges::mismatch(stored, now);
    const std::size_t offset = std::size_t(at - stored.begin());
    // The excerpt starts 80 bytes before the difference, or at the beginning of the text, and is
    // at most 160 bytes long: for offset 200 it covers the bytes from 120 to 279.
    const std::size_t from = offset < 80 ? 0 : offset - 80;
    return "at byte " + std::to_string(offset) + ", stored\n" +
           testing::PrintToString(std::string(stored.substr(from, 160))) + "\nnow\n" +
           testing::PrintToString(std::string(now.substr(std::min(from, now.size()), 160)));
}

/// Compares a file saved now with the one stored, part by part.
void ExpectSameParts(const KString& stored, const KString& now, Road road) {
    const bool isArchive = road == Road::Archive;
    const auto before = Parts(stored, isArchive), after = Parts(now, isArchive);
    std::vector<std::string> beforeNames, afterNames;
    for (const auto& [name, bytes] : before)
        beforeNames.push_back(name);
    for (const auto& [name, bytes] : after)
        afterNames.push_back(name);
    // The names must agree before the contents are compared. The loop below moves through both
    // maps in step and tests for the end of the first alone, so with fewer parts in the second it
    // would run past its end.
    ASSERT_EQ(afterNames, beforeNames);
    for (auto a = before.begin(), b = after.begin(); a != before.end(); ++a, ++b)
        EXPECT_TRUE(a->second == b->second)
            << a->first << " is written otherwise than it was stored: " << FirstDifference(a->second, b->second);
}

/// Where the stored forms are kept in the sources; the tests read them as embedded files.
std::string StoredName(std::string_view stem, Road road) {
    // The road becomes part of the name: every-kind gives every-kind-package.zip or
    // every-kind-archive.zip.
    return std::string(stem) + (road == Road::Package ? "-package.zip" : "-archive.zip");
}

/// Puts the stored file of that name at `path`. With the variable set, the file just saved is first stored in the
/// folder that it names, in the sources, and then read back from there: the test goes on as it does with the stored
/// files of the build.
void TakeStored(const KString& saved, const std::string& name, const KString& path) {
    if (const char* folder = std::getenv("QEL_WRITE_STORED_FORMS")) {
        // The folder must exist already, as copy_file does not create one. It throws when it
        // cannot copy, so a failed renewal does not go unnoticed.
        std::filesystem::copy_file(ToUTF8(saved), std::filesystem::path(folder) / name,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(ToUTF8(saved), ToUTF8(path), std::filesystem::copy_options::overwrite_existing);
        return;
    }
    const auto stored = FindEmbeddedFile("serialization/" + name);
    // A failed ASSERT in here returns to the caller, which goes on running. That is why the tests
    // look at HasFatalFailure directly after the call.
    ASSERT_TRUE(stored) << name;
    ASSERT_TRUE(Devices::FileHandler::Write(path, std::string(*stored)));
}

// Any change to the name, the order or the form of a stored field fails these. To change the stored form on purpose,
// write the files anew from the checkout's top folder, rebuild, and commit them with the change (the variable names
// the folder; the tests then store their scenes there and compare them with what they read back):
//
//     export QEL_WRITE_STORED_FORMS=$PWD/tests/serialization/resources/stored/serialization
//     build/release/tests/serialization/resources/serialization_resources_test --gtest_filter='*StoredForm*'
//     unset QEL_WRITE_STORED_FORMS
TEST_P(EveryKind, TodaysStoredFormLoadsAsItWasMadeAndIsWrittenAgainByteForByte) {
    // Checks both directions of the stored form: loading the stored file shows that today's code
    // can still read it, and comparing its parts with the file just saved shows that today's code
    // still writes the same.
    const Scene scene(*this, GetParam(), mFolder);
    ASSERT_TRUE(mTrip.Write([&](Record& record) { scene.Write(record); }));
    // A second round trip supplies a second path, so the file saved above stays in place for the
    // comparison at the end.
    RoundTrip older(GetParam(), &Context());
    TakeStored(mTrip.Path(), StoredName("every-kind", GetParam()), older.Path());
    if (HasFatalFailure()) return;

    std::vector<AutoPtr<ARefCounted>> loaded;
    ASSERT_TRUE(older.Read([&](Record& record) { loaded = scene.Read(record); }));
    scene.ExpectSameAs(loaded);
    // Comes last, when the load has been checked, so a file that loads well but is written
    // differently can be told from one that does not load.
    ExpectSameParts(older.Path(), mTrip.Path(), GetParam());
}

// Saved before a camera kept its exact view: it loads with its single-precision view alone.
TEST_P(EveryKind, ACameraOfTheFormBeforeItsExactViewLoadsWithItsSingleView) {
    const auto stored = FindEmbeddedFile("serialization/" + StoredName("older-camera", GetParam()));
    ASSERT_TRUE(stored);
    // The stored file takes the place where the round trip looks for its own, so Load reads it as
    // if this test had saved it.
    ASSERT_TRUE(Devices::FileHandler::Write(mTrip.Path(), std::string(*stored)));
    const auto camera = mTrip.Load<ARenderCamera>();
    ASSERT_TRUE(camera);
    // Null is the sign that no double view was stored; the view must not be filled from the single
    // one.
    EXPECT_EQ(camera->ExactViewMatrix(), nullptr);
    EXPECT_TRUE(SharedMatrix::ValuesOf(camera->ViewMatrix()) ==
                mat4f::Rotation(1, 0.5f) * mat4f::Translation({1, 2, -9}));
    EXPECT_EQ(camera->TargetDistance(), 12);
}

/// The nodes of a world and of its cells, each as `DescribeNode` tells it, in the world's order.
void AddNodes(const IteratorPtr& iterator, std::vector<std::string>& nodes) {
    // A cell without an iterator has nothing to list, which ends the recursion there.
    if (!iterator) return;
    iterator->MoveFirst({});
    while (ISpatialNode* node = iterator->MoveNext())
        if (node->IsCell())
            AddNodes(node->GetIterator(), nodes);
        else if (node->RenderNode())
            nodes.push_back(DescribeNode(*node->RenderNode()));
}

// Asks for the raw iterator, as DescribeNode does for groups. The result holds one text for each
// node, so a failed comparison shows which node differs.
std::vector<std::string> NodesOf(IWorld& world) {
    std::vector<std::string> nodes;
    AddNodes(world.GetIterator(ESceneFilter::Raw), nodes);
    return nodes;
}

// A world as a host saves it, with what the manager writes around the nodes.
TEST_P(EveryKind, TodaysStoredFormOfAWorldLoadsAsItWasMadeAndIsWrittenAgainByteForByte) {
    const bool isArchive = GetParam() == Road::Archive;
    PersistentObjectManager saver(&Device());
    // The outer loop runs over the names, so the nodes enter the world in the order of this list,
    // whatever their order in the table. That order is part of the stored world file.
    for (const char* name : {"Nodes", "SingleNodeWorld", "LODConsolidatedWorld", "BSPWorld"})
        for (const Kind& kind : AllKinds())
            if (std::string_view(kind.name) == name)
                saver.World()->Add(InterfaceCast<ARenderNode>(kind.make(*this, GetParam(), mFolder).Get()));
    const KString now = mFolder.Path("now.zip"), stored = mFolder.Path("stored.zip");
    ASSERT_TRUE(saver.SaveWorld(now.c_str(), isArchive, RoundTrip::kScene));
    TakeStored(now, StoredName("world", GetParam()), stored);
    if (HasFatalFailure()) return;

    // A manager of its own does the loading, so the world that is compared holds what came from
    // the file and nothing that the saver had.
    PersistentObjectManager loader(&Device());
    ASSERT_TRUE(loader.LoadWorld(stored.c_str(), isArchive, RoundTrip::kScene));
    // Compares the number, the order and the full text of the nodes, each with all that lies below
    // it.
    EXPECT_EQ(NodesOf(*loader.World()), NodesOf(*saver.World()));
    ExpectSameParts(stored, now, GetParam());
}

// Separate from EveryKind because its test concerns archives alone and needs no road as parameter.
class StoredArchive : public WorldTest {
protected:
    TemporaryFolder mFolder;
};

TEST_F(StoredArchive, BytesThatAreNoWorldAreRefusedWithTheClassNameTheyHoldPrintedWhole) {
    const KString stored = mFolder.Path("stored.zip");
    // A proper archive, but one whose content is the objects of the table and not a world, so the
    // refusal has to come from what is read and not from a damaged file.
    const auto archive = FindEmbeddedFile("serialization/" + StoredName("every-kind", Road::Archive));
    ASSERT_TRUE(archive);
    ASSERT_TRUE(Devices::FileHandler::Write(stored, std::string(*archive)));

    // In place before the load, so that the errors which the load reports are collected.
    const CapturedReports reports;
    PersistentObjectManager loader(&Device());
    EXPECT_FALSE(loader.LoadWorld(stored.c_str(), true, RoundTrip::kScene));
    // Without this the loop below would pass over an empty list and check nothing.
    ASSERT_THAT(reports.Errors(), testing::Not(testing::IsEmpty()));
    for (const std::string& error : reports.Errors()) {
        // Class names in an archive are wide, so a name read as narrow text has zero bytes in it.
        // A message must neither contain such a byte raw nor stop at the first one, which would
        // leave it ending right after the words before the name.
        EXPECT_EQ(error.find('\0'), std::string::npos) << error;
        EXPECT_THAT(error, testing::Not(testing::EndsWith("of the class "))) << error;
    }
    // After the escapes of the C++ literal the expression looks for a backslash followed by x00,
    // that is, for the zero byte as printed text.
    EXPECT_THAT(reports.Errors(), testing::Contains(testing::ContainsRegex("of the class .*\\\\x00.* cannot be read")));
}

/// The same kinds, on the package road alone.
class EveryKindInAPackage : public EveryKind {};

// What the nodes draw, as a host publishes it; only a package holds it.
TEST_P(EveryKindInAPackage, TodaysStoredFormOfPublishedItemsLoadsAsTodaysAndIsWrittenAgainByteForByte) {
    PersistentObjectManager saver(&Device());
    // Takes the three world kinds and leaves out the row named Nodes, which the test of the saved
    // world includes.
    for (const char* name : {"SingleNodeWorld", "LODConsolidatedWorld", "BSPWorld"})
        for (const Kind& kind : AllKinds())
            if (std::string_view(kind.name) == name)
                saver.World()->Add(InterfaceCast<ARenderNode>(kind.make(*this, GetParam(), mFolder).Get()));
    const KString now = mFolder.Path("now.zip"), stored = mFolder.Path("stored.zip");
    const auto package = DataDriver::NewPackage(now, EPackageOperation::Create);
    // The package is saved only if publishing succeeded, and a failure of either step ends the
    // test.
    ASSERT_TRUE(saver.PublishRenderItems(package.Get(), RoundTrip::kScene) && package->Save());
    TakeStored(now, StoredName("items", GetParam()), stored);
    if (HasFatalFailure()) return;

    // Loads a file into a manager of its own and returns the texts of its nodes, which are
    // complete before the manager ends. As the lambda returns a value, it uses EXPECT and not
    // ASSERT.
    const auto loadedFrom = [&](const KString& path) {
        PersistentObjectManager loader(&Device());
        EXPECT_TRUE(
            loader.LoadRenderItems(DataDriver::NewPackage(path, EPackageOperation::Open).Get(), RoundTrip::kScene));
        return NodesOf(*loader.World());
    };
    const std::vector<std::string> items = loadedFrom(stored);
    // Three groups were added and three items are expected. The count is checked because two empty
    // lists would agree in the next line.
    EXPECT_EQ(items.size(), 3u);
    // Compared with today's file after loading, and not with the saver's world, because what is
    // published is what the nodes draw and not the nodes as they were made.
    EXPECT_EQ(items, loadedFrom(now));
    ExpectSameParts(stored, now, GetParam());
}

/// Gives the file handler back the library folder that it had, which a library test changes.
struct KeepsTheLibraryFolder {
    // Has to be written out, since declaring the copy constructor takes away the implicit default
    // one. Copying is ruled out because each copy would set the folder again when it ends.
    KeepsTheLibraryFolder() = default;
    KeepsTheLibraryFolder(const KeepsTheLibraryFolder&) = delete;
    KeepsTheLibraryFolder& operator=(const KeepsTheLibraryFolder&) = delete;
    ~KeepsTheLibraryFolder() { Sys::FileHandler().LibraryFolder(folder); }

    // Read when the object is made, so the object must exist before a test changes the folder.
    const KString folder = Sys::FileHandler().LibraryFolder();
};

/// A fragment library, with the effect files and images that its fragments need, as the fragment manager saves it.
class EveryKindInALibrary : private KeepsTheLibraryFolder, public ScriptTest {
protected:
    // The base that remembers the old folder is constructed before this body runs, and mHome as a
    // member is as well. On the way out the members go first and that base last, so the old folder
    // is set again once the temporary one has been given up.
    EveryKindInALibrary() { Sys::FileHandler().LibraryFolder(mHome.Path("library")); }

    /// An effect with a header and an image, a script that sets another image, a Lua fragment that uses the effect, a
    /// shading fragment, and a graph of steps.
    ListOfFragments Fragments() {
        // The effect includes a header and names an image, neither of which a fragment mentions.
        // The saved library has to find them through the effect file.
        Files().Write("libraryPaperGL.cgfx", R"(
#include "qel/ScreenQuad.fxh"
#include "parts/gain.fxh"
uniform sampler2D image <ResourceName = "paper/green.png">;
pixel Fill { void main() { color = vec4(texture(image, vUV).rgb * gain, 1); } }
technique Main { pass P { vertex = Place; pixel = Fill; } }
)");
        Files().Write("parts/gain.fxh", "uniform float gain = 0.5;\n");
        // The empty write makes the file and returns its path, to which the picture is then saved.
        for (const auto& [name, color] : {std::pair{"paper/green.png", kGreen}, {"blue.png", kBlue}})
            EXPECT_TRUE(Sys::ImageHandler().SavePNG(FilledImage(2, 2, color), Files().Write(name, "")));

        const auto lua = Make<LuaFragment>();
        lua->Name("library.lua"_id);
        lua->Script("painter = {Run = function() end}");
        lua->AddStdTargetParameters();
        // Ties the script to the effect by name, since the text of the script says nothing of it.
        lua->AddStaticResource(ResourceType::Effect, "libraryPaper"_id);

        // Uses the same effect as the Lua fragment but sets another image on it, so the library
        // needs blue.png because of this script and green.png because of the effect.
        const auto script = ScriptOf({"SetEffect|e|libraryPaper", "SetTexture|e|image||blue.png", "Render|Quad"});
        script->InternalName("library.script"_id);
        script->Name("library.script"_id);

        const auto shade = Make<ShadeFragment>();
        shade->Name("library.shade"_id);
        shade->AddInput("depthBias"_id, EParameterType::Float)->AsFloat(0.25f);
        shade->Source("color = vec4(depthBias, 0, 0, 1);");

        // Two steps joined by a connection from the output of the first to an input of the second.
        // The graph is then built from the output of the second.
        ListOfFragments steps;
        for (const UString* name : {"library.first"_id, "library.second"_id}) {
            steps.push_back(ScriptOf({}));
            InterfaceCast<ScriptFragment>(steps.back().Get())->InternalName(name);
            steps.back()->Name(name);
        }
        FragmentGraph::Connect(steps[0]->Output(0), steps[1]->Input("final"_id));
        const auto graph = Make<FragmentGraph>();
        graph->Name("library.graph"_id);
        EXPECT_TRUE(graph->AddGraph(steps[1]->Output(0)));
        // The test compares by position, so the order here is also the order in which it asks for
        // the fragments.
        return {lua, script, shade, graph};
    }

    // Holds the library folder that the constructor sets, into which a load unpacks files; the
    // saved and stored zip files lie apart from it in the other folder.
    TemporaryFolder mHome;
    TemporaryFolder mShelf;
};

TEST_F(EveryKindInALibrary, TodaysStoredFormLoadsAsItWasMadeAndIsWrittenAgainByteForByte) {
    const ListOfFragments made = Fragments();
    const KString now = mShelf.Path("now.zip"), stored = mShelf.Path("stored.zip");
    // The manager is a temporary that ends with the statement, so it is gone before the file is
    // copied or read.
    ASSERT_TRUE(FragmentManager(EOperation::Write, now.c_str()).SaveFragments(made));
    // The name is written out, as a library exists as a package alone and has no road to choose.
    TakeStored(now, "library-package.zip", stored);
    if (HasFatalFailure()) return;

    // By name, without the members of the graph, which the library stores too.
    ListOfPUStrings names;
    for (const auto& fragment : made)
        names.push_back(fragment->Name());
    ListOfFragments loaded;
    ASSERT_TRUE(FragmentManager(EOperation::Read, stored.c_str()).LoadFragments(loaded, names));
    // Stops the test before the loop if the counts differ, since the loop takes its length from
    // the made list and reads the loaded one at the same positions.
    ASSERT_EQ(loaded.size(), made.size());
    for (std::size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(DescribeDefinition(loaded[i].Get()), DescribeDefinition(made[i].Get())) << i;
    // The files come back whole from the stored library.
    EXPECT_EQ(mHome.Read("library/Shader/VirtualDeviceGL/parts/gain.fxh"), "uniform float gain = 0.5;\n");
    EXPECT_EQ(mHome.Read("library/Texture/blue.png"), Files().Read("blue.png"));
    ExpectSameParts(stored, now, Road::Package);
}

// Runs each EveryKind test once for each road, with the road as the end of the test's name.
INSTANTIATE_TEST_SUITE_P(Roads, EveryKind, BothRoads(), testing::PrintToStringParamName());
// Tests belong to the suite under which they are written, so the derived suite runs its own test
// and does not repeat those of EveryKind.
INSTANTIATE_TEST_SUITE_P(Package, EveryKindInAPackage, testing::Values(Road::Package),
                         testing::PrintToStringParamName());

} // namespace
