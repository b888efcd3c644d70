// Writes the seeds of every fuzz target, one folder for each in FOLDER/seeds, and the packages that some of them edit
// in FOLDER/samples: qel_fuzz_seeds FOLDER (which is fuzz/). What the library can write is written by it; what it only
// reads comes from its built-in files and from short samples in its formats.

#include "FuzzSupport.h"
#include "Samples.h"

#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/devices/images/ImageCodecs.h>
#include <qel/platform/devices/system/EmbeddedFiles.h>
#include <qel/platform/objects/system/ClassFactory.h>
#include <qel/scripting/ScriptFragment.h>
#include <qel/scripting/library/StdScriptFragments.h>
#include <qel/serialization/fx_crypt/FxDecrypt.h>
#include <qel/startup/DefaultStyles.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/stylization/graph/StyleNames.h>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>

#include <jpeglib.h>
#include <png.h>

using namespace QEL;
using namespace QEL::Devices;
using namespace QEL::Fuzzing;

namespace {

// FOLDER/seeds, set by main before the first seed is written. SeedPackages takes its parent to
// reach FOLDER/samples.
std::filesystem::path gFolder;

// Writes one seed file and makes the target's folder if need be. A file of the same name is
// overwritten, but nothing removes the other seeds of an earlier run.
void Seed(std::string_view target, std::string_view name, std::string_view bytes) {
    const auto folder = gFolder / target;
    std::filesystem::create_directories(folder);
    // Slashes become underscores too, so an entry's path stays one file name: QEL/Scene/world.xml
    // is written as QEL_Scene_world.xml. Names that differ only in replaced characters, such as
    // a/b and a_b, would share one file.
    std::string file(name);
    for (char& c : file)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
    std::ofstream(folder / file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

/// One seed for each entry of the zip file.
void SeedEntries(std::string_view target, std::wstring_view zip) {
    // Each seed puts an entry's own bytes back, so an unchanged seed leaves the package's content
    // as it was and the fuzzer starts from input that loads. The edit only views the string that
    // ReadEntry returns; this works because Join copies it before the statement ends.
    for (const std::string& entry : EntriesOf(zip))
        Seed(target, entry, ResourceEdit{entry, ReadEntry(zip, entry)}.Join());
}

/// One seed for an entry of the zip file with `from` replaced by `to`: the writer spells every text the same way, and
/// a reader of stores that others wrote also meets references, sections of character data and comments.
void SeedSpelledOtherwise(std::string_view target, std::wstring_view zip, std::string_view entry, std::string_view from,
                          std::string_view to) {
    std::string bytes = ReadEntry(zip, entry);
    // Only the first occurrence is replaced. When the text is not there, as after a change in how
    // the writer spells it, the run stops instead of writing a seed that no longer holds the other
    // spelling.
    const std::size_t at = bytes.find(from);
    if (at == bytes.npos) std::abort();
    bytes.replace(at, from.size(), to);
    // The suffix keeps this seed apart from the one that SeedEntries wrote for the same entry,
    // while the edit inside still names the entry itself.
    Seed(target, std::string(entry) + "-spelled-otherwise", ResourceEdit{entry, bytes}.Join());
}

void SeedPackages() {
    const auto samples = gFolder.parent_path() / "samples";
    std::filesystem::create_directories(samples);
    const auto inSamples = [&](std::string_view name) { return FromUTF8((samples / name).string()); };
    const std::wstring package = inSamples(kSamplePackage), archive = inSamples(kSampleArchive),
                       library = inSamples(kSampleLibrary);
    // The packages are written first because the seeds are read back out of them. A seed has to
    // come from the very package that lies in the samples folder, so both are made in one run.
    if (!SaveSampleWorld(package, false) || !SaveSampleWorld(archive, true) || !SaveSampleLibrary(library))
        std::abort();
    SeedEntries("world_package", package);
    SeedEntries("world_archive", archive);
    SeedEntries("fragment_library", library);

    // Both spellings give the same name and numbers once parsed: &#98; is the letter b, &#x30; is
    // the digit 0, the comment vanishes and the character data supplies the last 1. The tag's case
    // and the kind of quotes change as well.
    SeedSpelledOtherwise("world_package", package, "QEL/Scene/rendergeom.xml",
                         "<Double name=\"Modelbox\">0 0 0 1 1 1</Double>",
                         "<double name='Model&#98;ox'>0 0 <!-- low -->&#x30; 1 1<![CDATA[ 1]]></double>");
    // After parsing, the new text reads SphereNode<float>, the name that the writer spells with
    // the percent codes %3C and %3E. It is split over plain text, a comment, a reference and
    // character data, so a reader that takes only the first piece gets Sphere.
    SeedSpelledOtherwise("world_package", package, "QEL/Scene/world.xml", "SphereNode%3Cfloat%3E",
                         "Sphere<!-- x -->Node&lt;<![CDATA[float>]]>");
    // The references stand for N and u, so this is still a Name of fuzzLua, put together from the
    // pieces fuzz, L, u and a.
    SeedSpelledOtherwise("fragment_library", library, "QEL/DefaultScene/fragments.xml",
                         "<String name=\"Name\">fuzzLua</String>",
                         "<String name=\"&#78;ame\">fuzz<![CDATA[L]]>&#117;<!-- c -->a</String>");
    // A fragment's XML that others wrote may hold a character that XML cannot.
    SeedSpelledOtherwise("fragment_library", library, "QEL/DefaultScene/Fragments/fuzzAlone/fuzzAlone.xml",
                         "uiName=\"fuzzAlone\"", "uiName=\"fuzz&#x1;Alone\u001f\"");
}

void SeedScriptFragments() {
    const auto script = Make<Graphics::ScriptFragment>();
    script->Name("seedScript"_id);
    script->AddStdTargetParameters();
    script->AddStdPipelineParameters();
    script->AddCommand(L"SetTarget", L"0", L"@final");
    script->AddCommand(L"Clear", L"1,1,1,1", L"1.0");
    script->AddCommand(L"SetEffect", L"copy.fx");
    script->AddCommand(L"Draw", L"Buffer");
    std::string xml;
    // ToXML fills the string that is then edited below, so the second seed differs from this one
    // only in what is inserted.
    script->ToXML(xml);
    Seed("script_fragment", "script.xml", xml);

    // Others' documents may give an attribute twice, beside markup that only looks like one.
    const std::size_t clear = xml.find("<Clear ");
    // Inserting at a position that was not found would throw, so a script without this tag ends
    // the run here.
    if (clear == xml.npos) std::abort();
    // The tag's name with its bracket and space is 7 characters long, so the new attribute lands
    // just before the first one. This insertion goes first: the next one is made at the tag's
    // start and would move the position counted from it.
    xml.insert(clear + 7, "depth=\"0.5\" ");
    // The comment holds what looks like an opening tag with an unclosed quote, and the character
    // data holds what looks like an attribute. Neither is markup, so a reader that searches the
    // text for tags or quotes goes astray where a parser does not.
    xml.insert(clear, "<!-- <Clear color=\" --><![CDATA[\" depth=\"]]>");
    Seed("script_fragment", "repeated-attributes", xml);

    Graphics::CreateStdScriptFragments();
    // The fragments are asked for by name after the standard ones were created. A name for which
    // the factory gives nothing is passed over without a seed.
    for (const auto& name : {"BloomOverDOF"_id, "BeautyOnly"_id, "DownSample"_id})
        if (const auto fragment = ObjModel::Factory().Create<AFragment>(name)) {
            std::string document;
            fragment->ToXML(document);
            Seed("script_fragment", ToUTF8(name) + ".xml", document);
        }
}

void SeedBuiltInFiles() {
    for (const EmbeddedFile& file : ListEmbeddedFiles("symbols/"))
        Seed("symbol_definition", file.mPath, file.mContents);
    // Refused, whether the document type declares nothing or an entity that the definition uses.
    const std::string dashed(FindEmbeddedFile("symbols/Dashed.xml").value_or(""));
    // The 12 characters of the weight attribute are replaced by one that uses the entity w, which
    // the document type below declares as 0.5. If the definition has no such attribute, the seed
    // still has the declaration, but nothing uses it.
    std::string entity = dashed;
    if (const std::size_t weight = entity.find("weight=\"0.5\""); weight != entity.npos)
        entity.replace(weight, 12, "weight=\"&w;\"");
    Seed("symbol_definition", "document-type", "<!DOCTYPE SymbolDefinition>\n" + dashed);
    Seed("symbol_definition", "document-type-entity",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE SymbolDefinition [<!ENTITY w \"0.5\">]>\n" + entity);
    // Each effect seed is two texts in one input: the effect, a form feed, then the prelude. The
    // same prelude is repeated in every one, so that each seed stands by itself.
    const auto prelude = FindEmbeddedFile("effects/qel/Prelude.fxh").value_or("");
    for (const char* path : {"effects/stock/Solid.fx", "effects/stock/BasicMaterial.fx", "effects/copy.fx",
                             "effects/gaussianBlur.fx", "effects/LineStyle.fx"})
        if (const auto text = FindEmbeddedFile(path))
            Seed("effect_text", path, std::string(*text) + '\f' + std::string(prelude));
}

void SeedTexts() {
    // The file is named by the hash of its markup, so an edited sample gets a new file and the old
    // one stays in the folder.
    for (const std::string_view markup :
         {"\x14{\\H2x;big}small\\Pnext\\Nline", "\x00\\S1/2;\\S^2;\\S1#2;%%c%%d", "\x30\\fArial|b1|i0;bold\\Lunder\\l",
          "\x08\\C1;red\\c255;\\pi1,qc;\\T2;\\Q15;\\W0.5;\\A1;x\\U+00e9", "\x40word word word word word word word"})
        Seed("mtext_layout", std::to_string(std::hash<std::string_view>()(markup)), markup);

    Seed("stroke_font", "pen.qsf",
         "strokefont 1\nmetrics 1 -0.25\nglyph U+20 0.5\nglyph L 0.8\nline 0.1 1  0.1 0  0.7 0\nglyph O 1.2\n"
         "circle 0.6 0.5 0.5\nglyph C 1\narc 0.5 0.5 0.5 90 270\nglyph - 0.8\nline 0.1 0.5  0.7 0.5\n"
         "vertical - 0.9\nline 0 -0.1  0 -0.7\n# a comment\n\nglyph ? 0.6\nline 0 0 0.5 1\n");
    // The glyph is given by its code point and drawn as two strokes that cross at (0.5, 0.5).
    Seed("stroke_font", "wide.qsf", "strokefont 1\nglyph U+5341 1.2\nline 0 0.5 1 0.5\nline 0.5 0 0.5 1\n");

    // Made by a stock tool from a known text, with the key "keybytes" and the vector "vector!!".
    const std::string header = std::string(Serialization::FxDecrypt::kNotice) + "000Ca2V5Ynl0ZXM=000cdmVjdG9yISE=";
    Seed("encrypted_effect", "des.fxo",
         header + "0008QmFzZUQ=MVgwbFvp3cHl0b7YZsLlCNHlSRkRGIQti4gG+ZLqU/NLqyeEKxs+zPfpbkVBLiR6");
    Seed("encrypted_effect", "rc2.fxo",
         header + "0008QmFzZVIyqviejcO+YulRl0T2y4kb76TjCZwkGSnyJfFCApWaNXOXmslIXvr6UZzQEDOsDCbj");
    Seed("encrypted_effect", "rc4.fxo",
         header + "0008QmFzZVI0VqJGa0OPb4frVDCIfZS/3Ks2RZwlxwrGzH44/SX8bdE+s1iTYR5+xT4WbzuT\r\n");
}

// Makes an image set with computed bytes. The images are ordered face by face, with all levels of
// a face together, which is the order of a DDS file. Only a volume has a depth above 1, and it
// shrinks with the level as the sides do.
ImageSet Pattern(EBitmapType type, EFormat format, int side, int levels) {
    ImageSet set;
    set.desc = {.type = type,
                .format = format,
                .width = side,
                .height = side,
                .depth = type == EBitmapType::Volume ? side : 1,
                .levels = levels};
    for (int face = 0; face < set.desc.FaceCount(); ++face)
        for (int level = 0; level < levels; ++level) {
            const int extent = TextureDesc::Reduced(side, level);
            PixelImage image(extent, extent, TextureDesc::Reduced(set.desc.depth, level), format);
            // The bytes wrap at 256, and the face shifts them so that the faces of a cube differ:
            // face 0 starts with 0, 37, 74 and face 2 with 2, 39, 76, while byte 7 of face 2 is
            // 261 - 256 = 5.
            for (std::size_t i = 0; i < image.bytes.size(); ++i)
                image.bytes[i] = std::byte(i * 37 + face);
            set.images.push_back(std::move(image));
        }
    return set;
}

void SeedImages() {
    const std::tuple<const char*, EBitmapType, EFormat, int, int> images[] = {
        {"flat", EBitmapType::Texture2D, EFormat::B8G8R8A8, 4, 3},
        {"cube", EBitmapType::Cube, EFormat::R8G8B8A8, 2, 1},
        {"volume", EBitmapType::Volume, EFormat::L8, 2, 2},
        {"float", EBitmapType::Texture2D, EFormat::R32Float, 2, 1},
        {"half", EBitmapType::Texture2D, EFormat::R16G16B16A16Float, 2, 2},
    };
    // A set that the encoder refuses gives no seed, and the others are still written.
    for (const auto& [name, type, format, side, levels] : images)
        if (const auto bytes = EncodeDDS(Pattern(type, format, side, levels))) Seed("dds_image", name, *bytes);
}

/// A small picture in one PNG colour type and depth, interlaced or not, with a palette and a transparency chunk where
/// the type has one: the writer of the library knows only eight-bit colour.
std::string PngOf(int colourType, int depth, bool interlaced) {
    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, where setjmp then returns something
    // other than zero. It has to be set before the calls below, as each of them may fail.
    if (setjmp(png_jmpbuf(png))) std::abort();
    // The address of the string travels through libpng as a plain pointer, and the callback casts
    // it back to append each piece. The string therefore has to outlive the writing.
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, png_size_t size) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), size);
        },
        nullptr);
    constexpr int kSide = 5;
    png_set_IHDR(png, info, kSide, kSide, depth, colourType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Four colours fill a two-bit palette, so every index that the computed rows can hold is a
    // valid one. The transparency chunk is shorter than the palette on purpose of the format:
    // entries 0 and 1 get alpha 0 and 128, and those past its end are opaque.
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        const png_color palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        const png_byte alphas[2] = {0, 128};
        png_set_PLTE(png, info, palette, 4);
        png_set_tRNS(png, info, alphas, 2, nullptr);
    } else if (colourType == PNG_COLOR_TYPE_RGB) {
        // For this type the chunk names one colour, (1, 1, 1), that counts as transparent.
        // Neighbouring bytes of a row differ by 29, so no pixel matches it, but a reader still has
        // to handle the key.
        png_color_16 key{};
        key.red = key.green = key.blue = 1;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    const int channels = png_get_channels(png, info);
    // The bits of a row are rounded up to whole bytes, with one to spare. One-bit grey needs 5
    // bits, so 1 byte plus 1; sixteen-bit RGBA needs 320 bits, so 40 bytes plus 1.
    std::vector<png_byte> row((kSide * channels * depth + 7) / 8 + 1);
    // The call answers 7 passes for an interlaced picture and 1 otherwise. libpng wants all rows
    // in each pass and picks the pixels of that pass itself, so a row depends on i and y but not
    // on the pass; otherwise the passes would mix different pictures.
    for (int pass = 0; pass < png_set_interlace_handling(png); ++pass)
        for (int y = 0; y < kSide; ++y) {
            for (std::size_t i = 0; i < row.size(); ++i)
                row[i] = png_byte(i * 29 + y * 7);
            png_write_row(png, row.data());
        }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

/// A small picture as a JPEG file: grey or colour, baseline or progressive, with the given chroma sampling.
std::string JpegOf(bool colour, bool progressive, int horizontalSampling) {
    jpeg_compress_struct compress{};
    jpeg_error_mgr errors{};
    // The standard handler prints a fatal error and ends the process, so the calls below need no
    // checks.
    compress.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress);
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&compress, &memory, &size);
    // Neither side is a multiple of 8 or 16, so the last blocks in both directions are only partly
    // covered by the picture.
    compress.image_width = 19;
    compress.image_height = 11;
    compress.input_components = colour ? 3 : 1;
    compress.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
    // The defaults depend on the input colour space, which is why it is set first. They also reset
    // quality, sampling and scan order, so the calls that change those follow.
    jpeg_set_defaults(&compress);
    jpeg_set_quality(&compress, 60, TRUE);
    // Component 0 is the brightness, which the defaults sample 2 by 2 against 1 by 1 for the
    // colours. Passing 2 keeps that, the usual 4:2:0; passing 1 leaves colour halved in height
    // only.
    if (colour) compress.comp_info[0].h_samp_factor = horizontalSampling;
    if (progressive) jpeg_simple_progression(&compress);
    jpeg_start_compress(&compress, TRUE);
    std::vector<JSAMPLE> row(compress.image_width * compress.input_components);
    // jpeg_write_scanlines moves next_scanline on, which ends the loop and also gives each row its
    // own values.
    while (compress.next_scanline < compress.image_height) {
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = JSAMPLE(i * 13 + compress.next_scanline * 17);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&compress, rows, 1);
    }
    jpeg_finish_compress(&compress);
    // The library allocates the buffer and sets the pointer and size for good only when it
    // finishes, so they are read after that. The buffer stays the caller's: it is copied here and
    // freed below, since destroying the compressor does not free it.
    std::string bytes(reinterpret_cast<const char*>(memory), size);
    jpeg_destroy_compress(&compress);
    std::free(memory);
    return bytes;
}

void SeedPicturesOfOtherFormats() {
    const std::tuple<const char*, int, int, bool> pngs[] = {
        {"grey1", PNG_COLOR_TYPE_GRAY, 1, false},
        {"grey16-interlaced", PNG_COLOR_TYPE_GRAY, 16, true},
        {"grey-alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
        {"palette2", PNG_COLOR_TYPE_PALETTE, 2, true},
        {"rgb-key", PNG_COLOR_TYPE_RGB, 8, false},
        {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, true},
    };
    for (const auto& [name, type, depth, interlaced] : pngs)
        Seed("png_image", name, PngOf(type, depth, interlaced));
    PixelImage plain(3, 2, 1, EFormat::B8G8R8A8);
    for (std::size_t i = 0; i < plain.bytes.size(); ++i)
        plain.bytes[i] = std::byte(i * 41);
    // This one comes from the library's own encoder, beside those made directly with libpng above.
    if (const auto bytes = EncodePNG(plain)) Seed("png_image", "written", *bytes);

    Seed("jpeg_image", "grey", JpegOf(false, false, 1));
    Seed("jpeg_image", "colour-420", JpegOf(true, false, 2));
    Seed("jpeg_image", "colour-progressive", JpegOf(true, true, 1));
}

/// The stock style graphs as a host's store holds them.
void SeedFragmentGraphs() {
    // Runs before the factory is asked for the graphs by name. A graph that it does not give is
    // left out.
    Graphics::InitStyleGraphs();
    for (const UString* name : {Graphics::StyleGraphs::JitterGraph(), Graphics::StyleGraphs::WiggleSymbolGraph(),
                                Graphics::StyleGraphs::EdgeStrokeGraph(), Graphics::StyleGraphs::ExactSilhouetteGraph(),
                                Graphics::StyleGraphs::ClippingGeometryGraph()})
        if (const auto graph = ObjModel::Factory().Create<Graphics::StyleGraph>(name)) {
            std::string document;
            graph->ToXML(document);
            Seed("fragment_graph", ToUTF8(name) + ".xml", document);
        }
}

// Lays out one input: three header bytes, a byte for each contour's point count, then each point
// as two 16-bit numbers. The number of points is not stored, so the counts have to add up to it.
// In the calls below, the second and third header bytes add up to the number of contours.
std::string ContourInput(int flags, int first, int second, const std::vector<int>& counts,
                         const std::vector<std::pair<int, int>>& points) {
    std::string input{char(flags), char(first), char(second)};
    for (const int count : counts)
        input += char(count);
    for (const auto& [x, y] : points) {
        // Coordinates are stored in 64ths, so 10 becomes 640 and -2 becomes -128. A whole
        // coordinate has to stay within -512 and 511 to fit. The bytes are in the machine's own
        // order.
        const std::int16_t xy[2] = {std::int16_t(x * 64), std::int16_t(y * 64)};
        input.append(reinterpret_cast<const char*>(xy), sizeof xy);
    }
    return input;
}

/// The same with the points as raw floats, which may be anything.
std::string RawContourInput(int flags, int first, int second, const std::vector<int>& counts,
                            const std::vector<std::array<float, 3>>& points) {
    // The bit of value 4 marks points stored as three floats, 12 bytes each instead of 4. Passing
    // no points leaves just the header and counts, to which the floats are appended. The operation
    // starts at the next bit, so 1 << 3 becomes 12 with the mark.
    std::string input = ContourInput(flags | 4, first, second, counts, {});
    for (const auto& xyz : points)
        input.append(reinterpret_cast<const char*>(xyz.data()), sizeof xyz);
    return input;
}

void SeedContours() {
    // The inner square runs the opposite way round from the outer one, so it is a hole whether the
    // windings are summed or the crossings are counted as even or odd.
    const std::vector<std::pair<int, int>> squareWithHole = {{0, 0}, {10, 0}, {10, 10}, {0, 10},
                                                             {3, 3}, {3, 7},  {7, 7},   {7, 3}};
    // A single contour that crosses itself: its first edge, from (0, 0) to (10, 4), meets the one
    // from (0, 8) to (8, -2).
    const std::vector<std::pair<int, int>> star = {{0, 0}, {10, 4}, {0, 8}, {8, -2}, {5, 10}};
    // Two squares of side 6 that share the part from (3, 3) to (6, 6), so their edges cross at (6,
    // 3) and (3, 6).
    const std::vector<std::pair<int, int>> overlapping = {{0, 0}, {6, 0}, {6, 6}, {0, 6},
                                                          {3, 3}, {9, 3}, {9, 9}, {3, 9}};
    Seed("contour_triangulation", "hole", ContourInput(0, 2, 0, {4, 4}, squareWithHole));
    Seed("contour_triangulation", "star-nonzero", ContourInput(1, 1, 0, {5}, star));
    Seed("contour_triangulation", "union", ContourInput(1 << 3, 1, 1, {4, 4}, overlapping));
    Seed("contour_triangulation", "clip", ContourInput(2 | (4 << 3), 1, 1, {4, 4}, overlapping));

    // Far from the origin, where a crossing's float point lies off both edges; a contour that is not finite; and a set
    // that encloses nothing, edge-on in its own plane.
    constexpr float kFar = 3e6f, kNaN = std::numeric_limits<float>::quiet_NaN();
    // Floats near 3,000,000 are 0.25 apart, so the slight slopes are rounded: an offset of 0.3
    // becomes 0.25, and 3.1 becomes 3. Such coordinates do not fit the 16-bit form.
    Seed("contour_triangulation", "far-union",
         RawContourInput(1 << 3, 1, 1, {4, 4},
                         {{kFar, kFar, 0},
                          {kFar + 6, kFar + 0.3f, 0},
                          {kFar + 6, kFar + 6, 0},
                          {kFar, kFar + 6, 0},
                          {kFar + 3, kFar + 3, 0},
                          {kFar + 9, kFar + 3.1f, 0},
                          {kFar + 9, kFar + 9, 0},
                          {kFar + 3, kFar + 9, 0}}));
    // The NaN values are confined to the first contour, a triangle. The two squares after it are
    // the overlapping ones from above, so there is finite work left beside the broken contour.
    Seed("contour_triangulation", "not-finite",
         RawContourInput(2 | (4 << 3), 2, 1, {3, 4, 4},
                         {{0, 0, 0},
                          {kNaN, 1, 0},
                          {1, kNaN, 0},
                          {0, 0, 0},
                          {6, 0, 0},
                          {6, 6, 0},
                          {0, 6, 0},
                          {3, 3, 0},
                          {9, 3, 0},
                          {9, 9, 0},
                          {3, 9, 0}}));
    // The first contour's three points lie on one line through the origin, so it has no area and
    // no plane of its own. The second is an ordinary square.
    Seed("contour_triangulation", "enclosing-nothing",
         RawContourInput(3 << 3, 1, 1, {3, 4},
                         {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 0, 0}, {6, 0, 0}, {6, 6, 0}, {0, 6, 0}}));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "Usage: qel_fuzz_seeds FOLDER\n";
        return 2;
    }
    // The folder and the library come before the seeds, since every step below writes under the
    // one and uses the other. Steps that cannot make their samples abort, so reaching the end with
    // 0 means that none of them did.
    gFolder = std::filesystem::path(argv[1]) / "seeds";
    StartLibrary();
    SeedPackages();
    SeedScriptFragments();
    SeedBuiltInFiles();
    SeedTexts();
    SeedImages();
    SeedPicturesOfOtherFormats();
    SeedFragmentGraphs();
    SeedContours();
    return 0;
}
