#include <qel/platform/fonts/FontMapCache.h>
#include <qel/platform/fonts/IFontDevice.h>
#include <qel/platform/fonts/IMultilanguageHandler.h>
#include <qel/platform/fonts/freetype/FontCatalog.h>
#include <qel/platform/fonts/freetype/RawGlyphBuilder.h>
#include <qel/platform/fonts/strokes/StrokeFont.h>
#include <support/CapturedReports.h>
#include <support/SecondProcess.h>
#include <support/StrokeFonts.h>
#include <support/TemporaryFolder.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <thread>

namespace QEL::Text {
namespace {

using namespace testing;
using Testing::StrokeFonts;

// Chooses the kind of device by the style's IsSHX, sets the style and hands the device out as the
// interface asked for. A style that cannot be served is not refused here: callers must ask
// GetStatus, and GetTextStyle then gives the face proposed instead.
template <class Device>
AutoPtr<Device> Open(const TextStyle& style) {
    const auto device = CreateFontDevice(style.IsSHX ? EFontDeviceKind::SHX : EFontDeviceKind::FreeType);
    device->SetTextStyle(style);
    return InterfaceCast<Device>(device);
}

// The height of 100 is what the expected numbers below reckon with: half an em measures 50.
TextStyle Face(const TextString& name) {
    TextStyle style;
    style.Typeface = name;
    style.Height = 100;
    return style;
}

GlyphIndex GlyphOf(const ATTFontDevice& device, wchar_t character) {
    // Set beforehand, so that a call that fails without writing anything also counts as missing.
    GlyphIndex glyph = kMissingGlyph;
    device.GetGlyphIndices({&character, 1}, &glyph);
    return glyph;
}

/// The face of a fixed pitch that stands in for an unknown one is served, and listed with its pitch.
void ExpectAFixedPitchStandIn() {
    TextStyle unknown = Face(L"No Such Face");
    unknown.Pitch = EFontPitch::Fixed;
    const auto refusing = Open<ATTFontDevice>(unknown);
    FontMetrics metrics;
    EXPECT_FALSE(refusing->GetStatus());
    EXPECT_FALSE(refusing->GetFontMetrics(metrics));
    EXPECT_TRUE(Open<ATTFontDevice>(refusing->GetTextStyle())->GetStatus());

    FontBasicInfoList fonts;
    refusing->EnumFonts(ECharSet::Ansi, &refusing->GetTextStyle().Typeface, fonts);
    // An empty list would satisfy Each by itself, so it is ruled out separately.
    EXPECT_THAT(fonts, AllOf(Not(IsEmpty()), Each(Field(&FontBasicInfo::Pitch, EFontPitch::Fixed))));
}

TEST(TrueTypeDevice, ServesInstalledFacesAndProposesStandIns) {
    EXPECT_TRUE(Open<ATTFontDevice>(TextStyle())->GetStatus());
    ExpectAFixedPitchStandIn();
}

TEST(TrueTypeDevice, ProposesAFixedPitchStandInAlsoAmongTheMachinesFonts) {
    Testing::WithMachineFonts([] { ExpectAFixedPitchStandIn(); });
}

TEST(TrueTypeDevice, MeasuresThePitchOfAFaceThatStatesNone) {
    // Neither face of the collection states its spacing; the second gives all of ASCII one advance. The device serves
    // the face of the collection that is named, so its advances agree with the pitch listed.
    const auto pitchOf = [](const TextString& family) {
        FontBasicInfoList fonts;
        EXPECT_TRUE(Open<ATTFontDevice>(Face(family))->EnumFonts(ECharSet::Default, &family, fonts));
        EXPECT_THAT(fonts, Not(IsEmpty())) << ToUTF8(family);
        // Entries of one family that disagree give Default, which is none of the pitches expected
        // below.
        for (const FontBasicInfo& font : fonts)
            if (font.Pitch != fonts[0].Pitch) return EFontPitch::Default;
        return fonts.empty() ? EFontPitch::Default : fonts[0].Pitch;
    };
    // Judges by what the device really serves: a face counts as fixed if its i advances as far as
    // its W.
    const auto servedPitchOf = [](const TextString& family) {
        const auto device = Open<ATTFontDevice>(Face(family));
        GlyphMetrics narrow;
        GlyphMetrics wide;
        EXPECT_TRUE(device->GetGlyphMetrics(GlyphOf(*device, L'i'), narrow)) << ToUTF8(family);
        EXPECT_TRUE(device->GetGlyphMetrics(GlyphOf(*device, L'W'), wide)) << ToUTF8(family);
        return narrow.Advance() == wide.Advance() ? EFontPitch::Fixed : EFontPitch::Variable;
    };
    using enum EFontPitch;
    for (const auto& [family, pitch] : {std::pair<TextString, EFontPitch>{L"WenQuanYi Micro Hei Mono", Fixed},
                                        {L"WenQuanYi Micro Hei", Variable},
                                        {L"Liberation Mono", Fixed}}) {
        EXPECT_EQ(pitchOf(family), pitch) << ToUTF8(family);
        EXPECT_EQ(servedPitchOf(family), pitch) << ToUTF8(family);
    }
}

TEST(TrueTypeDevice, TurnsTheInkButNotTheFlow) {
    TextStyle style = Face(L"Liberation Sans");
    const auto upright = Open<ATTFontDevice>(style);
    style.Escapement = 90;
    const auto turned = Open<ATTFontDevice>(style);

    GlyphMetrics a;
    GlyphMetrics b;
    RasterizedGlyph bitmap;
    const GlyphIndex glyph = GlyphOf(*upright, L'L');
    ASSERT_TRUE(upright->GetGlyphMetrics(glyph, a) && turned->GetGlyphMetrics(glyph, b));
    ASSERT_TRUE(turned->GetGlyphBitmap(glyph, EAntialias::Grey, bitmap));

    // A quarter turn takes the point (x, y) to (-y, x). The height of the upright box becomes the
    // width, and its top edge, negated, becomes the left edge.
    EXPECT_EQ(b.BlackBoxWidth, a.BlackBoxHeight);
    EXPECT_EQ(b.OriginX, -a.OriginY);
    // The advance along the line stays as it was, while the same length now also appears in the
    // vertical component.
    EXPECT_EQ(b.Advance(), a.Advance());
    EXPECT_NEAR(b.AdvanceY, a.Advance(), 1e-4);
    // The bitmap starts on whole pixels and the metrics do not, hence the tolerance of one.
    EXPECT_NEAR(bitmap.left, b.OriginX, 1);
    EXPECT_NEAR(bitmap.top, b.OriginY, 1);
}

TEST(TrueTypeDevice, SynthesizesTheBoldThatAFamilyLacks) {
    const auto inkAt = [](int weight) {
        TextStyle style = Face(L"WenQuanYi Micro Hei");
        style.Weight = weight;
        const auto device = Open<ATTFontDevice>(style);
        RasterizedGlyph bitmap;
        device->GetGlyphBitmap(GlyphOf(*device, 0x4E2D), EAntialias::Grey, bitmap);
        return std::accumulate(bitmap.pixels.begin(), bitmap.pixels.end(), 0);
    };
    // Ink is the sum of all grey values. The margin of a tenth keeps small differences in
    // rasterizing from passing for bold; a bitmap that was never filled sums to 0 and fails too.
    EXPECT_GT(inkAt(TextStyle::kBoldWeight), inkAt(TextStyle::kNormalWeight) * 1.1);
}

/// A font file's bytes, with its tables found by tag. Numbers are big-endian.
struct SfntBytes {
    // A file that cannot be read gives empty bytes, and the first access to a number in them then
    // throws.
    static SfntBytes Read(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return {{std::istreambuf_iterator<char>(file), {}}};
    }

    // Joins `size` bytes, at most 4, with the highest first: 01 02 gives 0x0102, or 258. The cast
    // to an unsigned byte keeps bytes from 0x80 up from spreading their sign over the rest.
    // Reading past the end throws.
    std::uint32_t Number(std::size_t at, int size) const {
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i)
            value = value << 8 | std::uint8_t(bytes.at(at + std::size_t(i)));
        return value;
    }
    // Reads two bytes as a signed number: 0xFF38 gives -200.
    std::int16_t Signed16(std::size_t at) const { return std::int16_t(Number(at, 2)); }
    // Writes from the last byte to the first and keeps only the low `size` bytes of the value. It
    // overwrites in place and never lengthens the file.
    void Put(std::size_t at, int size, std::uint32_t value) {
        for (int i = size - 1; i >= 0; --i, value >>= 8)
            bytes.at(at + std::size_t(i)) = char(value & 0xFF);
    }
    /// Writes noise over the bytes from `at`, up to `end`.
    void Spoil(std::size_t at, std::size_t end) {
        for (; at < end; ++at) {
            // A fixed sequence, so that each run spoils a font in the same way.
            noise = noise * 1664525 + 1013904223;
            bytes.at(at) = char(noise >> 24);
        }
    }
    // Holds for a file of a single face only; in a collection other data stands at this place.
    std::size_t TableCount() const { return Number(4, 2); }
    // The directory follows a header of 12 bytes with 16 bytes for each table, so table 2 has its
    // entry at 44.
    std::size_t Entry(std::size_t table) const { return 12 + 16 * table; }
    std::size_t EntryOf(std::string_view tag) const {
        for (std::size_t table = 0; table < TableCount(); ++table)
            if (bytes.compare(Entry(table), 4, tag) == 0) return Entry(table);
        // A missing tag fails the test but does not stop it: the caller goes on with 0, which is
        // no entry.
        ADD_FAILURE() << "no table " << tag;
        return 0;
    }
    // An entry holds the tag, the checksum, the offset from the start of the file and the length,
    // four bytes each.
    std::size_t Table(std::string_view tag) const { return Number(EntryOf(tag) + 8, 4); }
    std::size_t TableLength(std::string_view tag) const { return Number(EntryOf(tag) + 12, 4); }

    /// Appends tables, keeping the directory sorted by tag. Checksums are left at zero, which readers do not check.
    void Add(std::map<std::string, std::string> added) {
        for (std::size_t table = 0; table < TableCount(); ++table) {
            const std::size_t entry = Entry(table);
            // The file's own tables join the new ones. emplace leaves a tag that is already there
            // alone, so a table passed in wins over the file's table of the same tag. The map
            // brings the tags into the order that the directory needs.
            added.emplace(bytes.substr(entry, 4), bytes.substr(Number(entry + 8, 4), Number(entry + 12, 4)));
        }
        // Room for the whole directory is set aside first, since the offsets written below count
        // from the start of the file.
        SfntBytes file{bytes.substr(0, 12) + std::string(16 * added.size(), '\0')};
        file.Put(4, 2, std::uint32_t(added.size()));
        std::size_t entry = 12;
        for (const auto& [tag, data] : added) {
            // Each table starts at a multiple of four: after 45 bytes the next one begins at 48.
            // The length written below leaves this padding out.
            file.bytes.resize((file.bytes.size() + 3) & ~std::size_t(3));
            file.bytes.replace(entry, 4, tag);
            file.Put(entry + 8, 4, std::uint32_t(file.bytes.size()));
            file.Put(entry + 12, 4, std::uint32_t(data.size()));
            file.bytes += data;
            entry += 16;
        }
        bytes = std::move(file.bytes);
    }

    // Must stay the first member, since Read and Add initialize the struct with the bytes alone.
    std::string bytes;
    // Kept between calls, so that one glyph after another gets different noise.
    std::uint32_t noise = 40;
};

/// Appends big-endian numbers.
struct TableWriter {
    // Takes the highest byte first: Add(0x1234, 2) appends 0x12 and then 0x34. It returns the
    // writer, so that a table can be written as one chain.
    TableWriter& Add(std::uint32_t value, int size) {
        for (int shift = 8 * (size - 1); shift >= 0; shift -= 8)
            bytes += char(value >> shift & 0xFF);
        return *this;
    }
    TableWriter& U16(std::uint32_t value) { return Add(value, 2); }
    TableWriter& U32(std::uint32_t value) { return Add(value, 4); }

    std::string bytes;
};

/// A copy of a TrueType file that ends halfway through its glyph table, as a download that broke off leaves it.
std::string CutWithinGlyphs(const std::string& font) {
    const SfntBytes file = SfntBytes::Read(font);
    // The directory still states the full length. With a glyph table at 1000 that is 600 long,
    // 1300 bytes are kept, and every table behind that point is lost too.
    return file.bytes.substr(0, file.Table("glyf") + file.TableLength("glyf") / 2);
}

TEST(TrueTypeDevice, RefusesAFaceWhoseGlyphsAreCutOffAndProposesItNoMore) {
    // Both faces are looked up out here, because within the body below the catalog sees only the
    // files passed to it.
    const auto sans = FontCatalog::Match(Face(L"Liberation Sans"));
    const auto serif = FontCatalog::Match(Face(L"Liberation Serif"));
    ASSERT_TRUE(sans && serif);
    const Testing::TemporaryFolder folder;
    const std::wstring cut = folder.Write("Cut Sans.ttf", CutWithinGlyphs(sans->path));

    // The cut face still opens, with its advances; only its glyphs are empty.
    Testing::WithOnlyFaces(std::array{ToUTF8(cut), serif->path}, [] {
        FontBasicInfoList fonts;
        FontCatalog::List(ECharSet::Default, nullptr, fonts);
        // Found as the face that is not the serif one, so that the test does not depend on the
        // name under which the cut file is listed.
        const auto cutFace =
            std::ranges::find_if(fonts, [](const auto& font) { return font.Typeface != L"Liberation Serif"; });
        ASSERT_NE(cutFace, fonts.end());

        const Testing::CapturedReports reports;
        const auto device = Open<ATTFontDevice>(Face(cutFace->Typeface));
        EXPECT_FALSE(device->GetStatus());
        // Exactly one warning, which names the file.
        EXPECT_THAT(reports.Warnings(), ElementsAre(AllOf(HasSubstr("cannot be read"), EndsWith("Cut Sans.ttf"))));
        EXPECT_EQ(device->GetTextStyle().Typeface, L"Liberation Serif");
        EXPECT_TRUE(Open<ATTFontDevice>(device->GetTextStyle())->GetStatus());

        // The refusal outlives the device: the catalog itself no longer gives the cut face, even
        // when asked for it by name, and marks the other one as not requested.
        const auto standIn = FontCatalog::Match(Face(cutFace->Typeface));
        ASSERT_TRUE(standIn);
        EXPECT_EQ(standIn->family, L"Liberation Serif");
        EXPECT_FALSE(standIn->isRequested);
    });
}

TEST(TrueTypeDevice, ProposesNoStandInWhoseFileIsGoneSinceTheListWasMade) {
    const auto sans = FontCatalog::Match(Face(L"Liberation Sans"));
    const auto serif = FontCatalog::Match(Face(L"Liberation Serif"));
    ASSERT_TRUE(sans && serif);
    Testing::WithOnlyFaces(std::array{sans->path, serif->path}, [] {
        // This match makes the catalog list both files while they still exist. The path to remove
        // comes from it and not from the match made outside the body.
        const auto gone = FontCatalog::Match(Face(L"Liberation Sans"));
        ASSERT_TRUE(gone && gone->isRequested);
        std::filesystem::remove(gone->path);

        const auto device = Open<ATTFontDevice>(Face(L"No Such Face"));
        EXPECT_EQ(device->GetTextStyle().Typeface, L"Liberation Serif");
        EXPECT_TRUE(Open<ATTFontDevice>(device->GetTextStyle())->GetStatus());
        // The catalog's list of families has dropped the missing file as well.
        EXPECT_THAT(FontCatalog::Families(ECharSet::Ansi), ElementsAre(L"Liberation Serif"));
    });
}

/// A copy of a TrueType file that states a later version, by which the system ranks it above the file.
SfntBytes LaterVersion(const std::string& font, int versions) {
    SfntBytes file = SfntBytes::Read(font);
    const std::size_t revision = file.Table("head") + 4;
    // The revision is a number with 16 bits after the point, so a version is added above them:
    // 0x00020000 and one version give 0x00030000.
    file.Put(revision, 4, file.Number(revision, 4) + (std::uint32_t(versions) << 16));
    return file;
}

/// Its glyph table holds noise of the same length. It opens, with all its tables; nearly no glyph loads.
std::string SpoiledGlyphs(SfntBytes file) {
    // Noise of the same length leaves all offsets in the directory and in the glyph locations as
    // they were.
    file.Spoil(file.Table("glyf"), file.Table("glyf") + file.TableLength("glyf"));
    return file.bytes;
}

TEST(TrueTypeDevice, PassesOverFacesOfTheNameThatCannotDrawForTheNextAndSaysSoOnce) {
    const auto serif = FontCatalog::Match(Face(L"Liberation Serif"));
    ASSERT_TRUE(serif);
    const Testing::TemporaryFolder folder;
    // Two versions ahead, one ahead and the original: this fixes the order in which the system
    // offers the three faces, and the device has to go through all of them.
    const std::string spoiled = ToUTF8(folder.Write("Spoiled Serif.ttf", SpoiledGlyphs(LaterVersion(serif->path, 2))));
    const std::string copy = ToUTF8(folder.Write("Copied Serif.ttf", LaterVersion(serif->path, 1).bytes));

    // In the system's order: a face that opens but draws nothing, one whose file goes after the system listed it, and
    // a sound one.
    Testing::WithOnlyFaces(std::array{spoiled, copy, serif->path}, [] {
        const auto first = FontCatalog::Match(Face(L"Liberation Serif"));
        ASSERT_TRUE(first && first->isRequested);
        ASSERT_THAT(first->path, EndsWith("Spoiled Serif.ttf"));
        const std::filesystem::path faces = std::filesystem::path(first->path).parent_path();
        // Removed only now, after the match above has made the system list it. The path to the
        // sound file is put together in the same way, since the faces lie in one folder here.
        std::filesystem::remove(faces / "Copied Serif.ttf");
        const SfntBytes sound = SfntBytes::Read(faces / "LiberationSerif-Regular.ttf");

        const Testing::CapturedReports reports;
        // Two heights mean two devices. The second must not repeat the warnings of the first.
        for (const float height : {100.0f, 50.0f}) {
            TextStyle style = Face(L"Liberation Serif");
            style.Height = height;
            const auto device = Open<ATTFontDevice>(style);
            EXPECT_TRUE(device->GetStatus()) << height;
            EXPECT_EQ(device->GetTextStyle().Typeface, L"Liberation Serif");

            const GlyphIndex glyph = GlyphOf(*device, L'H');
            GlyphMetrics metrics;
            RasterizedGlyph bitmap;
            ASSERT_TRUE(device->GetGlyphMetrics(glyph, metrics) &&
                        device->GetGlyphBitmap(glyph, EAntialias::Grey, bitmap))
                << height;
            // The units per em, at byte 18 of the head table.
            const float em = float(sound.Number(sound.Table("head") + 18, 2));
            // An entry of hmtx takes four bytes and begins with the advance. An advance of 1024
            // units in an em of 2048 gives 50 at height 100 and 25 at height 50.
            EXPECT_FLOAT_EQ(metrics.Advance(), float(sound.Number(sound.Table("hmtx") + 4 * glyph, 2)) * height / em);
            EXPECT_GT(std::accumulate(bitmap.pixels.begin(), bitmap.pixels.end(), 0), 0) << height;
        }
        EXPECT_THAT(reports.Warnings(),
                    UnorderedElementsAre(AllOf(HasSubstr("cannot be read"), EndsWith("Spoiled Serif.ttf")),
                                         AllOf(HasSubstr("cannot be read"), EndsWith("Copied Serif.ttf"))));
    });
}

/// A collection of two faces, both the font of `font` in a later version. A collection is taken as it is: the process
/// that sees only the collection and the font finds the collection first.
std::string CollectionOfTwo(const std::string& font) {
    // Tag, version and count take 12 bytes, and the offsets of the two faces 4 each.
    constexpr std::uint32_t kHeader = 20;
    // A file that is already a collection is returned as it was read, because the steps below
    // expect a table directory right at its start.
    if (SfntBytes::Read(font).bytes.starts_with("ttcf")) return SfntBytes::Read(font).bytes;
    SfntBytes file = LaterVersion(font, 1);
    // Table offsets count from the start of the file, so each one moves by the length of the
    // header put before it.
    for (std::size_t table = 0; table < file.TableCount(); ++table)
        file.Put(file.Entry(table) + 8, 4, file.Number(file.Entry(table) + 8, 4) + kHeader);
    SfntBytes collection{std::string(kHeader, '\0')};
    collection.bytes.replace(0, 4, "ttcf");
    collection.Put(4, 4, 0x10000);
    collection.Put(8, 4, 2);
    // Both faces point to the same directory, so they share every table.
    collection.Put(12, 4, kHeader);
    collection.Put(16, 4, kHeader);
    return collection.bytes + file.bytes;
}

TEST(TrueTypeDevice, SaysOnceForAllTheFacesOfAFileThatCannotBeRead) {
    const auto serif = FontCatalog::Match(Face(L"Liberation Serif"));
    ASSERT_TRUE(serif);
    const Testing::TemporaryFolder folder;
    const std::string both = ToUTF8(folder.Write("Serif Pair.ttc", CollectionOfTwo(serif->path)));
    Testing::WithOnlyFaces(std::array{both, serif->path}, [] {
        const auto first = FontCatalog::Match(Face(L"Liberation Serif"));
        ASSERT_TRUE(first && first->isRequested);
        ASSERT_THAT(first->path, EndsWith("Serif Pair.ttc"));
        // With the file go both of its faces. The device has to pass over each of them and still
        // warn only once before the original font serves it.
        std::filesystem::remove(first->path);

        const Testing::CapturedReports reports;
        const auto device = Open<ATTFontDevice>(Face(L"Liberation Serif"));
        EXPECT_TRUE(device->GetStatus());
        EXPECT_THAT(reports.Warnings(), ElementsAre(AllOf(HasSubstr("cannot be read"), EndsWith("Serif Pair.ttc"))));
    });
}

/// Noise in place of the outline of every glyph of an odd index, found through the glyph locations.
std::string SpoiledOddGlyphs(SfntBytes file) {
    // Byte 50 of head states how glyph locations are stored: as four-byte offsets, or as two-byte
    // numbers that hold half the offset, so that 300 stands for 600.
    const bool isLong = file.Number(file.Table("head") + 50, 2) == 1;
    const std::size_t locations = file.Table("loca");
    const auto offset = [&](std::size_t glyph) {
        return isLong ? file.Number(locations + 4 * glyph, 4) : 2 * file.Number(locations + 2 * glyph, 2);
    };
    // The number of glyphs stands at byte 4 of maxp. The location table has one entry more than
    // that, so the end of the last glyph can be read as well. A glyph without an outline starts
    // where it ends, and nothing is spoiled.
    for (std::size_t glyph = 1; glyph < file.Number(file.Table("maxp") + 4, 2); glyph += 2)
        file.Spoil(file.Table("glyf") + offset(glyph), file.Table("glyf") + offset(glyph + 1));
    return file.bytes;
}

/// Runs `body` where the only face is Liberation Sans with the outlines of its glyphs of odd index spoiled.
void WithHalfSpoiledSans(Objects::FunctionRef<void()> body) {
    const auto sans = FontCatalog::Match(Face(L"Liberation Sans"));
    ASSERT_TRUE(sans);
    // Lives until the body has returned, so that the file stays in place while it runs.
    const Testing::TemporaryFolder folder;
    const std::string file = ToUTF8(folder.Write("Half Sans.ttf", SpoiledOddGlyphs(SfntBytes::Read(sans->path))));
    Testing::WithOnlyFaces(std::array{file}, body);
}

TEST(TrueTypeDevice, GivesAGlyphThatCannotBeReadAsMissing) {
    WithHalfSpoiledSans([] {
        const auto device = Open<ATTFontDevice>(Face(L"Liberation Sans"));
        ASSERT_TRUE(device->GetStatus());
        int missing = 0;
        // From A to z there are 58 characters, the six signs between the two cases included. All
        // of them have ink, so a glyph that is not given as missing must show some.
        for (wchar_t character = L'A'; character <= L'z'; ++character) {
            const GlyphIndex glyph = GlyphOf(*device, character);
            GlyphMetrics metrics;
            if (glyph == kMissingGlyph)
                ++missing;
            else
                EXPECT_TRUE(device->GetGlyphMetrics(glyph, metrics) && metrics.InkLength > 0) << char(character);
        }
        // The glyphs of the letters lie one after the other, so about half are missing.
        EXPECT_GT(missing, 20) << missing;
        // Half of 58 is 29. The limits lie well to both sides, because the indices need not
        // alternate exactly.
        EXPECT_LT(missing, 38);
    });
}

TEST(TrueTypeDevice, ClonesThatShareAFaceFindItsUnreadableGlyphsAtOnceAsOneDoesAlone) {
    WithHalfSpoiledSans([] {
        std::wstring characters;
        for (wchar_t character = L' '; character <= L'~'; ++character)
            characters += character;
        // What a single device finds on its own is the measure for all threads.
        std::vector<GlyphIndex> alone(characters.size());
        ASSERT_TRUE(Open<ATTFontDevice>(Face(L"Liberation Sans"))->GetGlyphIndices(characters, alone.data()));

        // Each thread asks its own clone of one device (and so of one open face) for the glyphs, each in its own order,
        // with the face's metrics in between, which read its H.
        const auto device = Open<ATTFontDevice>(Face(L"Liberation Sans"));
        constexpr int kThreads = 6;
        std::vector<AutoPtr<ATTFontDevice>> clones;
        for (int i = 0; i < kThreads; ++i)
            clones.push_back(device->Clone());
        std::vector<std::vector<GlyphIndex>> found(kThreads, std::vector<GlyphIndex>(characters.size()));
        {
            // The threads join at the end of this block, so every result is complete before it is
            // compared.
            std::vector<std::jthread> threads;
            for (int i = 0; i < kThreads; ++i)
                threads.emplace_back([&, i] {
                    for (std::size_t n = 0; n < characters.size(); ++n) {
                        // Odd threads run backwards and even ones start 13 places further on for
                        // each number, wrapping around at the 95 characters: thread 2 at step 70
                        // asks for place 96 % 95 = 1. Different threads thus meet an unreadable
                        // glyph at different times.
                        const std::size_t at =
                            (i % 2 ? characters.size() - 1 - n : n + std::size_t(13 * i)) % characters.size();
                        // Each thread uses its own clone and writes only to its own row, so the
                        // test itself needs no lock. What is shared is the face behind the clones.
                        found[i][at] = GlyphOf(*clones[i], characters[at]);
                        FontMetrics metrics;
                        clones[i]->GetFontMetrics(metrics);
                    }
                });
        }
        for (int i = 0; i < kThreads; ++i)
            EXPECT_EQ(found[i], alone) << i;
    });
}

TEST(TrueTypeDevice, MeasuresAFaceThatDeclaresNoAscentByItsGlyphBox) {
    const auto sans = FontCatalog::Match(Face(L"Liberation Sans"));
    ASSERT_TRUE(sans);
    const SfntBytes original = SfntBytes::Read(sans->path);
    const std::size_t head = original.Table("head");
    const std::size_t hhea = original.Table("hhea");
    const std::size_t os2 = original.Table("OS/2");
    const float pixelsPerUnit = 100.0f / float(original.Number(head + 18, 2));
    // Bytes 42 and 38 of head hold the top and bottom of the box around all glyphs, in font units.
    // A top of 1024 in an em of 2048 becomes 50 pixels.
    const int boxTop = std::lround(original.Signed16(head + 42) * pixelsPerUnit);
    const int boxBottom = std::lround(original.Signed16(head + 38) * pixelsPerUnit);

    // Every line metric that a reader may take the ascent and descent from: zero, and upside down.
    for (const auto& [ascent, descent] : {std::pair{0, 0}, std::pair{-1400, 600}}) {
        SfntBytes edited = original;
        // Negative numbers go in as their 16-bit pattern: -1400 is written as 0xFA88.
        edited.Put(hhea + 4, 2, std::uint16_t(ascent));
        edited.Put(hhea + 6, 2, std::uint16_t(descent));
        edited.Put(os2 + 68, 2, std::uint16_t(ascent));
        edited.Put(os2 + 70, 2, std::uint16_t(descent));
        // One write of four bytes clears both two-byte fields.
        edited.Put(os2 + 74, 4, 0); // The Windows ascent and descent.
        const Testing::TemporaryFolder folder;
        const std::string file = ToUTF8(folder.Write("Flat Sans.ttf", edited.bytes));
        Testing::WithOnlyFaces(std::array{file}, [&] {
            const auto device = Open<ATTFontDevice>(Face(L"Liberation Sans"));
            FontMetrics metrics;
            ASSERT_TRUE(device->GetFontMetrics(metrics));
            EXPECT_EQ(metrics.Ascent, boxTop) << ascent;
            EXPECT_EQ(metrics.Descent, boxBottom) << ascent;
            // An accented capital reaches high and a g reaches below the baseline. Half a pixel is
            // allowed because ascent and descent are rounded to whole pixels.
            for (const wchar_t character : {L'\u00C9', L'g'}) {
                GlyphMetrics glyph;
                ASSERT_TRUE(device->GetGlyphMetrics(GlyphOf(*device, character), glyph));
                EXPECT_LE(glyph.OriginY, float(metrics.Ascent) + 0.5f) << ascent;
                EXPECT_GE(glyph.OriginY - glyph.BlackBoxHeight, float(metrics.Descent) - 0.5f) << ascent;
            }
        });
    }
}

/// A variable font of one weight axis, from 400 to 900, whose glyphs are the same at every weight, with a named
/// instance at each end.
std::string VariableFace(const std::string& font) {
    // The axis values have 16 bits after the point, so a weight of 400 is written as 400 * 65536.
    constexpr std::uint32_t kFixedOne = 1 << 16;
    constexpr std::uint32_t kWeightTag = 0x77676874;
    constexpr std::uint16_t kNameId = 2; // The face's own style name, for the axis and both instances.

    TableWriter axes;
    axes.U16(1).U16(0).U16(16).U16(2); // Version 1.0; the axes follow this header.
    axes.U16(1).U16(20).U16(2).U16(8); // One axis of 20 bytes, and two instances of 8.
    // Least, default and greatest value, then flags and name. With the default at 400, the plain
    // face is the lighter end of the axis.
    axes.U32(kWeightTag).U32(400 * kFixedOne).U32(400 * kFixedOne).U32(900 * kFixedOne).U16(0).U16(kNameId);
    // Name, flags and one coordinate make up the 8 bytes stated for an instance.
    for (const std::uint32_t weight : {400, 900})
        axes.U16(kNameId).U16(0).U32(weight * kFixedOne);

    SfntBytes file = SfntBytes::Read(font);
    const std::uint32_t glyphs = file.Number(file.Table("maxp") + 4, 2);
    // The header of 20 bytes is followed by a two-byte offset for each glyph and one more for the
    // end: 3 glyphs put the data at 20 + 2 * 4 = 28.
    const std::uint32_t data = 20 + 2 * (glyphs + 1);
    TableWriter variations; // Every glyph's variations start and end where the data does: none varies.
    variations.U16(1).U16(0).U16(1).U16(0).U32(data).U16(glyphs).U16(0).U32(data);
    // Runs up to and including the number of glyphs, for the closing offset.
    for (std::uint32_t glyph = 0; glyph <= glyphs; ++glyph)
        variations.U16(0);

    file.Add({{"fvar", axes.bytes}, {"gvar", variations.bytes}});
    return file.bytes;
}

TEST(TrueTypeDevice, SynthesizesNoBoldOnTheHeavyNamedInstanceOfAVariableFont) {
    const auto sans = FontCatalog::Match(Face(L"Liberation Sans"));
    ASSERT_TRUE(sans);
    const Testing::TemporaryFolder folder;
    const std::string file = ToUTF8(folder.Write("Variable Sans.ttf", VariableFace(sans->path)));
    Testing::WithOnlyFaces(std::array{file}, [] {
        // Returns advance and ink together, since a synthesized bold could show in either.
        const auto measure = [](int weight) {
            TextStyle style = Face(L"Liberation Sans");
            style.Weight = weight;
            const auto device = Open<ATTFontDevice>(style);
            GlyphMetrics metrics;
            RasterizedGlyph bitmap;
            EXPECT_TRUE(device->GetGlyphMetrics(GlyphOf(*device, L'H'), metrics));
            EXPECT_TRUE(device->GetGlyphBitmap(GlyphOf(*device, L'H'), EAntialias::Grey, bitmap));
            return std::pair(metrics.Advance(), std::accumulate(bitmap.pixels.begin(), bitmap.pixels.end(), 0));
        };
        TextStyle heavy = Face(L"Liberation Sans");
        heavy.Weight = 900;
        const auto instance = FontCatalog::Match(heavy);
        ASSERT_TRUE(instance);
        // The upper 16 bits of the index hold the number of the named instance, counted from 1.
        EXPECT_EQ(instance->index >> 16, 2) << "the second named instance";
        // The glyphs are the same at every weight, so any difference here could only come from a
        // bold added on top of the heavy instance.
        EXPECT_EQ(measure(900), measure(TextStyle::kNormalWeight)) << "advance and ink";
    });
}

TEST(RawGlyphBuilder, ConvertsCubicsAndGivesHolesToTheContourAroundThem) {
    RawGlyphBuilder builder(0.01f);
    // Draws a circle as four cubic arcs. Handles of 0.5523 times the radius bring a cubic close to
    // a quarter circle, 55.2 for a radius of 100. The sign of `turn` sets the direction, and with
    // it whether the contour runs as an outline or as a hole.
    const auto addCircle = [&](const vec2f& center, float radius, float turn) {
        const float handle = 0.55228475f * turn;
        vec2f from(radius, 0);
        builder.MoveTo(center + from);
        for (int quarter = 0; quarter < 4; ++quarter) {
            const vec2f to = Perpendicular(from) * turn;
            builder.CubicTo(center + from + Perpendicular(from) * handle, center + to - Perpendicular(to) * handle,
                            center + to);
            from = to;
        }
    };
    addCircle({}, 100, 1);
    addCircle({500, 0}, 50, -1); // In no other.
    addCircle({}, 60, -1);
    // Turns every contour round, so that the grouping below has to hold for the opposite
    // directions.
    builder.Reverse();

    const TTRawGlyph glyph = builder.Finish();
    // The ring and its hole form one group. The small circle runs in the direction of a hole but
    // lies within no other contour, so it becomes a group of its own.
    ASSERT_THAT(glyph.groupSizes, ElementsAre(2, 1));
    // From -100 to 550 across and from -100 to 100 upwards.
    EXPECT_TRUE(IsNear(glyph.box.Size(), {650, 200}, 0.02f));

    const TTCurve& ring = glyph.contours[0];
    for (std::size_t i = 1; i < ring.size(); i += 2) {
        ASSERT_FALSE(ring[i].onCurve);
        // The point of a quadratic curve at t = 1/4, with the weights 9/16, 6/16 and 1/16. The
        // cubic arcs themselves stray from the circle by up to about 0.027 at this radius, and the
        // rest of the tolerance is left to the conversion.
        const vec2f quarterWay = (ring[i - 1].position * 9 + ring[i].position * 6 + ring[i + 1].position) / 16;
        EXPECT_NEAR(Length(quarterWay), 100, 0.04);
    }
}

TEST(RawGlyphBuilder, GivesAHoleToTheContourAroundItNotToOneThatTouchesIt) {
    // As in the strokes of some CJK glyphs: a box with a window, and a narrower stroke that the window's side touches.
    const auto rectangle = [](RawGlyphBuilder& builder, vec2f low, vec2f high, bool clockwise) {
        // From the low corner up, across and down again, which is clockwise with y pointing up.
        // Swapping the second and the fourth corner reverses it.
        std::array corners{low, vec2f(low.x, high.y), high, vec2f(high.x, low.y)};
        if (!clockwise) std::swap(corners[1], corners[3]);
        builder.MoveTo(corners[0]);
        // Runs one step past the last corner, and the remainder brings it back to the first, which
        // closes the contour.
        for (std::size_t i = 1; i <= corners.size(); ++i)
            builder.LineTo(corners[i % corners.size()]);
    };
    // The window's left side lies at x = 1358, from 674 to 1023. The first stroke touches it from
    // outside, the second from within over part of its height, and the third starts in its corner
    // and covers all of it. None of them surrounds the window, as the box does.
    const struct {
        vec2f strokeLow, strokeHigh;
    } strokes[] = {{{1198, -198}, {1358, 1466}}, {{1358, 700}, {1500, 900}}, {{1358, 674}, {1400, 1023}}};
    for (const auto& [strokeLow, strokeHigh] : strokes) {
        RawGlyphBuilder builder(0.01f);
        rectangle(builder, {1201, 527}, {1874, 1170}, true);
        rectangle(builder, {1358, 674}, {1718, 1023}, false);
        rectangle(builder, strokeLow, strokeHigh, true);

        const TTRawGlyph glyph = builder.Finish();
        ASSERT_THAT(glyph.groupSizes, ElementsAre(2, 1)) << strokeLow.x << ' ' << strokeHigh.x;
        EXPECT_EQ(glyph.contours[1].front().position, vec2f(1358, 674)) << "the window, with the box";
    }
}

/// The area that the outline encloses, less its holes, with its curves followed closely.
double AreaOf(const TTRawGlyph& glyph) {
    // Sums the cross products along the contour, which gives twice the area: 2 for a square of
    // side 1. Holes run the other way round and so subtract themselves.
    double twice = 0;
    const auto add = [&](const vec2f& from, const vec2f& to) {
        twice += double(from.x) * to.y - double(to.x) * from.y;
    };
    for (const TTCurve& contour : glyph.contours) {
        // Wraps around, so that the last point leads back to the first.
        const auto at = [&](std::size_t i) { return contour[i % contour.size()]; };
        for (std::size_t i = 0; i < contour.size();) {
            const vec2f from = at(i).position;
            // Two points on the curve in a row make a straight edge and one step. Otherwise the
            // next point is the control point of a curve that ends at the one after it, which
            // makes two steps. Contours must start on the curve, with single control points
            // between.
            if (at(i + 1).onCurve) {
                add(from, at(i + 1).position);
                i += 1;
                continue;
            }
            const vec2f control = at(i + 1).position, to = at(i + 2).position;
            // Each curve is followed by 32 chords, which keeps the error far below the tolerance
            // of the comparison.
            constexpr int kPieces = 32;
            vec2f last = from;
            for (int piece = 1; piece <= kPieces; ++piece) {
                const float t = float(piece) / kPieces;
                const vec2f next = from * ((1 - t) * (1 - t)) + control * (2 * t * (1 - t)) + to * (t * t);
                add(last, next);
                last = next;
            }
            i += 2;
        }
    }
    // The sign depends only on the direction of the outer contours, which does not matter here.
    return std::abs(twice) / 2;
}

TEST(TrueTypeDevice, OutlinesCubicCurvesAsTheyAreDrawn) {
    // The one test face whose outlines are cubic. Its glyphs drawn by the font's own rasterizer cover as much as the
    // outlines that the device makes of them enclose, holes left out.
    const auto device = Open<ATTFontDevice>(Face(L"Cantarell"));
    ASSERT_TRUE(device->GetStatus());
    // The number of contours in each group: an O is one outline with its hole, a B one outline
    // with two.
    for (const auto& [character, groups] :
         {std::pair<wchar_t, std::vector<int>>{L'O', {2}}, {L'B', {3}}, {L'e', {2}}, {L'S', {1}}, {L'g', {2}}}) {
        const GlyphIndex glyph = GlyphOf(*device, character);
        GlyphMetrics metrics;
        TTRawGlyph outline;
        RasterizedGlyph drawn;
        ASSERT_TRUE(device->GetRawGlyph(glyph, &metrics, outline) &&
                    device->GetGlyphBitmap(glyph, EAntialias::Grey, drawn))
            << char(character);

        // A fully covered pixel counts 255, so the sum divided by that is the covered area in
        // pixels.
        const double ink = std::accumulate(drawn.pixels.begin(), drawn.pixels.end(), 0.0) / 255;
        // Without this, an outline and a bitmap that are both empty would agree.
        EXPECT_GT(ink, 500) << char(character);
        EXPECT_NEAR(AreaOf(outline), ink, ink * 0.015) << char(character);
        EXPECT_EQ(outline.groupSizes, groups) << char(character);
        // Of the em of 100: the pen moves past the ink, and by less than an em.
        EXPECT_GT(metrics.AdvanceX, metrics.InkLength) << char(character);
        EXPECT_LT(metrics.AdvanceX, 100) << char(character);
        EXPECT_GE(metrics.BearingBefore, 0) << char(character);
    }
}

TEST(StrokeDevice, MeasuresBothFontsInBothFlows) {
    const StrokeFonts fonts;
    // The style names two fonts, and the codes below take their glyphs from both.
    const auto device = Open<ASHFontDevice>(StrokeFonts::Style(L"pen.shx, wide"));

    // The z is in neither font, so the call gives false, yet it still fills the list: a 0 holds
    // the place of the missing character and keeps the others at their positions.
    WideCharList codes;
    EXPECT_FALSE(device->ValidateCharacters(L"C-\u5341z", codes));
    ASSERT_THAT(codes, ElementsAre(L'C', L'-', 0x5341, 0));

    GlyphMetricsList cells;
    // The last argument selects the vertical flow. The code 0 does not make the call fail; its
    // cell simply has empty metrics.
    ASSERT_TRUE(device->GetSHXGlyphMetrics(codes, cells, false));
    EXPECT_NEAR(cells[0].BlackBoxWidth, 0.5, 1e-6);
    EXPECT_NEAR(cells[0].OriginY, 1, 1e-6);
    EXPECT_FLOAT_EQ(cells[2].AdvanceX, 1.2f);
    EXPECT_EQ(cells[3], GlyphMetrics());

    // In the vertical flow the pen moves down, so the advances are negative.
    ASSERT_TRUE(device->GetSHXGlyphMetrics(codes, cells, true));
    EXPECT_FLOAT_EQ(cells[0].AdvanceY, -1.25f);
    EXPECT_NEAR(cells[0].OriginX, -0.5, 1e-6);
    EXPECT_FLOAT_EQ(cells[1].AdvanceY, -0.9f);
    EXPECT_FLOAT_EQ(cells[1].InkLength, 0.6f);
}

TEST(StrokeDevice, RefusesDamagedFontsAndSaysWhere) {
    // Numbers that are missing, not finite, negative or too large, a code point past the last one,
    // and a word that is unknown: each of these must be refused.
    for (const char* line : {"line 0 0 1", "line 0 0 1 nan", "circle 0 0 -1", "arc 0 0 1 0 1e300", "glyph A 1",
                             "glyph U+110000 1", "glyph U+ 1", "glyph B", "metrics 0 0", "spline 0 0"}) {
        int badLine = 0;
        // Each damaged line follows two good ones, so the line reported must be 3.
        EXPECT_FALSE(StrokeFont::Parse(std::string("strokefont 1\nglyph A 1\n") + line, badLine)) << line;
        EXPECT_EQ(badLine, 3) << line;
    }

    const StrokeFonts fonts;
    const Testing::CapturedReports reports;
    fonts.Folder().Write("torn.qsf", "strokefont 1\nline 0 0 1 1");
    const auto device = Open<ASHFontDevice>(StrokeFonts::Style(L"torn"));
    EXPECT_FALSE(device->GetStatus());
    EXPECT_THAT(reports.Warnings(), ElementsAre(EndsWith("torn.qsf:2")));
    EXPECT_TRUE(Open<ATTFontDevice>(device->GetTextStyle())->GetStatus());

    // A device for each run of a text: the font is reported once, and again only once it has changed.
    EXPECT_FALSE(Open<ASHFontDevice>(StrokeFonts::Style(L"torn"))->GetStatus());
    fonts.Folder().Write("torn.qsf", "strokefont 1\nglyph A 1\narc 0 0 1 0");
    EXPECT_FALSE(Open<ASHFontDevice>(StrokeFonts::Style(L"torn"))->GetStatus());
    EXPECT_THAT(reports.Warnings(), ElementsAre(EndsWith("torn.qsf:2"), EndsWith("torn.qsf:3")));
    // Once the file is sound again it opens: the refusal holds for the file's former content, not
    // for its name.
    fonts.Folder().Write("torn.qsf", "strokefont 1\nglyph A 1");
    EXPECT_TRUE(Open<ASHFontDevice>(StrokeFonts::Style(L"torn"))->GetStatus());
}

// Takes one Chinese character through each way in which the service names a face: the default face
// of code pages, the fallback face of a character set and the faces of the font map cache. It runs
// once with the tests' fonts and once with the machine's.
void ExpectEverySourceOfFacesHasTheCharacter() {
    constexpr wchar_t kChinese = 0x4E2D;
    const auto service = Devices::Sys::CreateMultilanguageHandler("MultiLanguageHandlerMac"_id);
    // Opens the named face and looks for the glyph, so a name that leads to no face with the
    // character fails.
    const auto has = [](const TextString& face) {
        return GlyphOf(*Open<ATTFontDevice>(Face(face)), kChinese) != kMissingGlyph;
    };

    Devices::CodePageSet pages = 0;
    unsigned covered = 0;
    ASSERT_TRUE(service->GetCodePagesOfCharacters(L"\u4E2D\u6587\u05D0", pages, covered));
    // The count stops before the Hebrew letter, and `pages` holds the code pages of the two
    // ideographs before it. The calls below build on that set.
    EXPECT_EQ(covered, 2u);

    TextString face;
    ASSERT_TRUE(service->GetDefaultFace(pages, face));
    EXPECT_TRUE(has(face));

    // The tests' fonts, as many desktops do, take the customary Chinese face's name for an installed face only while
    // Chinese is asked for too: a face handed back by that name would be another.
    const ECharSet ofLanguage = service->CharsetOfLanguage(service->LanguageOfCharacter(kChinese, 0));
    EXPECT_TRUE(has(service->FallbackFace(ofLanguage, TextFontType::TrueType)));

    FontMapCache cache;
    ECharSet charSet{};
    auto faces = cache.GetFontIterator();
    // The iterator is set to the character set only after the cache has been filled, and that
    // character set comes from the pages found above.
    ASSERT_TRUE(service->FillFontMapCache(cache) && service->NextCharsetOfCodePages(pages, charSet));
    ASSERT_TRUE(faces.Initialize(charSet));
    EXPECT_TRUE(has(*faces.MoveNext()));
}

TEST(MultilanguageService, EverySourceOfFacesHasTheCharacter) {
    ExpectEverySourceOfFacesHasTheCharacter();
}

TEST(MultilanguageService, EverySourceOfFacesHasTheCharacterAlsoAmongTheMachinesFonts) {
    Testing::WithMachineFonts([] {
        // The project's packages install a face that writes Chinese (scripts/packages.txt), so every machine that runs
        // the tests has one.
        ASSERT_FALSE(FontCatalog::Families(ECharSet::GB2312).empty()) << "No font of this machine writes Chinese.";
        ExpectEverySourceOfFacesHasTheCharacter();
    });
}

TEST(MultilanguageService, TheFallbackFaceOfAScriptWritesItWhereAnInstalledFaceDoes) {
    // Of scripts whose customary faces the machine lacks, in places where it has others.
    Testing::WithMachineFonts([] {
        const auto service = Devices::Sys::CreateMultilanguageHandler("MultiLanguageHandlerMac"_id);
        int written = 0;
        for (const wchar_t letter : {L'\u05D0', L'\u0628', L'\u0E01', L'\u0915', L'\u03B1', L'\u0416', L'\uD55C'}) {
            const ECharSet charSet = service->CharsetOfLanguage(service->LanguageOfCharacter(letter, 0));
            // A script that no installed face covers is passed over, since no fallback could write
            // it.
            if (FontCatalog::Families(charSet).empty()) continue;

            const TextString face = service->FallbackFace(charSet, TextFontType::TrueType);
            EXPECT_NE(GlyphOf(*Open<ATTFontDevice>(Face(face)), letter), kMissingGlyph)
                << std::hex << unsigned(letter) << ' ' << ToUTF8(face);
            // Counted so that the test cannot succeed by having passed over every script.
            ++written;
        }
        // The project's packages install faces for the Greek, Cyrillic and Korean ones at least.
        EXPECT_GT(written, 0) << "No installed font writes any of the scripts.";
    });
}

} // namespace
} // namespace QEL::Text
