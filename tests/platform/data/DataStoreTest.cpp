/*
 * Checks the data store by sending trees of containers and properties through the XML writer and
 * parser and comparing the bytes, paths or serialized text that come back. Damaged documents must
 * be refused with a reason. Where a document can be parsed from a package resource, the parse of
 * the same text from a string serves as the reference: both must agree on success, on the error
 * and on the resulting tree. The remaining tests cover how properties keep their bytes, how
 * `StoreMemory` counts what it hands out, and how `BinaryWriteStream` splits its output into
 * pieces.
 */
#include <qel/platform/data/IXMLFrontEnd.h>
#include <qel/platform/data/Streams.h>
#include <qel/platform/data/XMLPieces.h>

#include <support/Shell.h>
#include <support/TemporaryFolder.h>

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace QEL::Data;

TEST(DataStore, XMLKeepsEveryBitAndAnyTextAndIsWellFormed) {
    // The text has markup, control characters, spaces at both ends and a percent sign followed by
    // digits. The parser reads `%41` as `A`, so the writer must escape the percent sign itself, or
    // `100%41` would come back as `100A`.
    const std::string awkward = " <a href=\"x\">&amp; 100%41 \t\r\n\x01 \xEF\xBF\xBF \xF0\x9F\x98\x80 ]]> ";
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(1);
    std::string noise(128 * 72 * 4, '\0');
    for (char& byte : noise)
        byte = char(random());
    noise.replace(0, 16, std::string("\0\0\0\x80\0\0\x80\x7f\0\0\0\0\0\0\xf0\xff", 16)); // -0 and infinities.

    IDataStore store;
    IContainer& written = *store.TopLevel().AddChild(EContainerKind::Link, awkward, "qel.base");
    written.Target(awkward);
    // Walks the type codes as integers, so the enumerators from `Binary` to `Struct` must stay
    // consecutive. Each code becomes the name of its property; text types take the awkward string
    // and the others the raw noise.
    for (int code = int(tValue::Binary); code <= int(tValue::Struct); ++code)
        written.AddProperty(std::to_string(code)).Set(tValue(code), IsText(tValue(code)) ? awkward : noise);
    // Two edge cases: a text of nothing but spaces, which must not be dropped as layout between
    // tags, and a number property without a single element, which must keep its type.
    written.AddProperty("blank").Set(tValue::String, "  ");
    written.AddProperty("none").Set(tValue::Double, {});
    store.TopLevel().AddProperty("table").MakeTable().AddProperty("row").Set(tValue::String, "x");

    const std::string document = IXMLFrontEnd::Serialize(store);
    IDataStore loaded;
    std::string error;
    ASSERT_TRUE(IXMLFrontEnd::Parse(loaded, document, error)) << error;

    const IContainer* read = loaded.Find(written.Path());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Target(), awkward);
    ASSERT_EQ(read->Properties().size(), written.Properties().size());
    for (std::size_t i = 0; i < read->Properties().size(); ++i) {
        EXPECT_EQ(read->Properties()[i].Type(), written.Properties()[i].Type());
        EXPECT_TRUE(read->Properties()[i].Bytes() == written.Properties()[i].Bytes()) << i;
    }
    // Writing the loaded store again must give the same text. This also covers what the loop above
    // does not reach, such as the table, which hangs on the top level and not on `written`.
    EXPECT_TRUE(IXMLFrontEnd::Serialize(loaded) == document);

    const QEL::Testing::TemporaryFolder folder;
    folder.Write("store.xml", document);
    // An independent parser judges whether the text is well formed. The command also returns a
    // nonzero status when `xmllint` is not installed, so the test needs it on the path.
    EXPECT_EQ(std::system(("xmllint --noout " + QEL::Testing::ShellQuoted(folder.PathA("store.xml"))).c_str()), 0);
}

TEST(DataStore, RefusesDamagedDocuments) {
    // The outer loop first opens 50000 nested nodes and then closes them again. The tags balance,
    // so the depth itself is what the parser has to refuse, and it must do so without running out
    // of stack.
    std::string deep = "<Root>";
    for (const char* tag : {"<Node name='a'>", "</Node>"})
        for (int i = 0; i < 50000; ++i)
            deep += tag;

    // Some of these break XML itself; others are well formed but break the rules of the store,
    // such as two siblings of one name, or 300 in an `Int8`, which ends at 127. The document with
    // a zero byte is built with an explicit length of 8, because a conversion from a plain literal
    // would stop at that byte and leave the valid `<Root/>`.
    const std::string documents[] = {
        "",
        "<Other/>",
        "<Root><String name='a'>\xff</String></Root>",
        "<Root><Bool name='a'><Bool name='b'/></Bool></Root>",
        "<!DOCTYPE Root [<!ENTITY e 'x'>]><Root><String name='a'>&e;</String></Root>",
        "<!DOCTYPE Root [<!ENTITY e SYSTEM '/etc/passwd'>]><Root><String name='a'>&e;</String></Root>",
        "<Root><Node name='a'>",
        "<Root><Node name='a'/><Node name='a'/></Root>",
        "<Root><Int8 name='a'>300</Int8></Root>",
        "<Root><Double name='a'>1.5x</Double></Root>",
        "<Root><Table name='a'><Node name='b'/></Table></Root>",
        deep + "</Root>",
        "<Root><String name='a'>&e;</String></Root>",
        "<Root><String name='a'>&#0;</String></Root>",
        "<Root><String name='a'>&#xD800;</String></Root>",
        "<Root><String name='a'>a&amp</String></Root>",
        "<Root><String name='a'>]]></String></Root>",
        "<Root><String name='a' name='b'/></Root>",
        "<Root><String name='a<'/></Root>",
        "<Root/><Root/>",
        "<Root/>text",
        "<Root><String name='a'>\x01</String></Root>",
        "<Root><String name='a'>\xc0\x80</String></Root>",
        "<Root><String name='a'>\xed\xa0\x80</String></Root>",
        "<Root><String name='a'>\xef\xbf\xbe</String></Root>",
        std::string("<Root/>\0", 8),
        "<?xml version='1.0' encoding='UTF-16'?><Root/>"};
    for (const std::string& document : documents) {
        IDataStore store;
        // Declared anew for each document, so a reason left by the one before cannot satisfy the
        // check below.
        std::string error;
        EXPECT_FALSE(IXMLFrontEnd::Parse(store, document, error)) << document.substr(0, 60);
        EXPECT_NE(error, "");
    }
}

TEST(DataStore, ChecksAnElementOfManyAttributesInLittleTime) {
    // Comparing each attribute with every later one took minutes here.
    std::string attributes;
    for (int i = 0; i < 100000; ++i)
        attributes += " a" + std::to_string(i) + "=''";
    // Repeats a name from the middle of the list at its very end, so that comparing neighbours
    // would not find it. For 100000 attributes, comparing all pairs would mean about five billion
    // comparisons.
    const std::string repeated = " a" + std::to_string(54321) + "=''";

    IDataStore store;
    std::string error;
    // Attributes that the store has no use for are accepted, as long as their names differ.
    EXPECT_TRUE(IXMLFrontEnd::Parse(store, "<Root><Node name='n'" + attributes + "/></Root>", error)) << error;
    EXPECT_TRUE(store.TopLevel().FindChild("n"));

    IDataStore refused;
    EXPECT_FALSE(IXMLFrontEnd::Parse(refused, "<Root><Node name='n'" + attributes + repeated + "/></Root>", error));
    EXPECT_NE(error.find("repeats an attribute"), error.npos) << error;
}

TEST(DataStore, ReadsReferencesSectionsAndLineEndsAsXMLDefinesThem) {
    // In attributes, the reference `&#10;` stays a line feed while a literal tab becomes a space.
    // In text, CR LF becomes one line feed, `&#13;` stays a carriage return, and `&amp;` inside
    // the CDATA section is left as it stands. The lower-case `node` is accepted for `Node`.
    const std::string document =
        "<?xml version='1.0' encoding='utf-8'?>\n<!-- c -->\n"
        "<Root><node name='a&#10;b' class='x\ty'>"
        "<String name='s'>&amp;&#x41;&#66;&lt;<![CDATA[<x>&amp;]]>\r\n&#13;\xe2\x82\xac</String>"
        "<Int32 name='i'>1<!-- c -->2 &#51;</Int32></node></Root>";
    IDataStore store;
    std::string error;
    ASSERT_TRUE(IXMLFrontEnd::Parse(store, document, error)) << error;

    const IContainer* node = store.TopLevel().FindChild("a\nb");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->Class(), "x y");
    EXPECT_EQ(node->FindProperty("s")->Bytes(), "&AB<<x>&amp;\n\r\xe2\x82\xac");
    // A comment does not separate digits: `1`, the comment and `2` read as 12, and `&#51;` after
    // the space is the digit 3.
    std::int32_t numbers[2] = {};
    EXPECT_TRUE(node->FindProperty("i")->Get(numbers, tValue::Int32, 2));
    EXPECT_EQ(numbers[0], 12);
    EXPECT_EQ(numbers[1], 3);
}

// Names may contain the dot that also separates the parts of a path, so a lookup cannot simply
// split at dots: `a.b.c.d` here means the child `c.d` of `a.b`.
TEST(DataStore, FindsNestedContainersByPathAmongMany) {
    IDataStore store;
    std::vector<IContainer*> leaves;
    for (int i = 0; i < 30; ++i)
        leaves.push_back(
            store.TopLevel().AddUniqueChild(EContainerKind::Node, "a.b")->AddChild(EContainerKind::Node, "c.d"));

    for (IContainer* leaf : leaves)
        EXPECT_EQ(store.Find(leaf->Path()), leaf);
    EXPECT_EQ(leaves[0]->Path().substr(8), "a.b.c.d");
    // A plain `AddChild` returns null for a name already taken. The path below fails because `c`
    // is merely the beginning of the name `c.d`.
    EXPECT_FALSE(store.TopLevel().AddChild(EContainerKind::Node, "a.b"));
    EXPECT_FALSE(store.Find("store://a.b.c"));
}

TEST(DataStore, ReadsAContainerOfManyChildrenAsOneByOneWouldAndRefusesItsFirstFault) {
    IDataStore store;
    IContainer& world = *store.TopLevel().AddChild(EContainerKind::Node, "world");
    for (int i = 0; i < 5000; ++i) {
        IContainer& node = *world.AddChild(EContainerKind::Node, "n" + std::to_string(i), "qel.node");
        // The value is set as the raw bytes of the integer in memory, not as its digits.
        node.AddProperty("i").Set(tValue::Int32, std::string(reinterpret_cast<const char*>(&i), sizeof i));
        node.AddChild(EContainerKind::Link, "to")->Target("store://world.n" + std::to_string(4999 - i));
    }
    // Gives one of the many children a crowd of children of its own, so that large containers are
    // also nested.
    for (int i = 0; i < 2000; ++i)
        world.FindChild("n7")->AddChild(EContainerKind::Group, "g" + std::to_string(i));

    const std::string document = IXMLFrontEnd::Serialize(store);
    IDataStore loaded;
    std::string error;
    ASSERT_TRUE(IXMLFrontEnd::Parse(loaded, document, error)) << error;
    EXPECT_TRUE(IXMLFrontEnd::Serialize(loaded) == document);
    EXPECT_EQ(loaded.Find("store://world.n7.g1999")->Path(), "store://world.n7.g1999");
    // Links run in the opposite direction to the nodes: node 4321 points to 4999 - 4321 = 678.
    EXPECT_EQ(loaded.Find("store://world.n4321")->Children()[0]->Target(), "store://world.n678");

    // Between the children lie faults of every kind; the first in the document is the one reported.
    const auto many = [](int count, const std::map<int, std::string>& odd) {
        // An entry of `odd` replaces the node at its index, so an entry at 2000 also means that
        // there is no `n2000`.
        std::string text = "<Root><Node name='w'>";
        for (int i = 0; i < count; ++i)
            text +=
                odd.contains(i) ? odd.at(i) : "<Node name='n" + std::to_string(i) + "'><Int8 name='x'>1</Int8></Node>";
        return text + "</Node></Root>";
    };
    const std::string badNumber = "<Node name='m'><Int8 name='bad'>300</Int8></Node>";
    // The first two cases hold the same two faults in opposite order, so the position in the
    // document decides, not the kind of fault. Within one element, a repeated attribute is
    // reported before a name that occurs twice, and that before a bad reference in `target`. A
    // `Link` clashes with a `Node` of the same name, since siblings share their names across
    // kinds.
    const std::pair<std::string, std::string> cases[] = {
        {many(3000, {{2000, "<Link name='n10'/>"}, {2500, badNumber}}),
         "the element <Link> named \"n10\" occurs twice"},
        {many(3000, {{1500, badNumber}, {2800, "<Link name='n10'/>"}}),
         "the element <Int8> named \"bad\" holds a malformed number"},
        {many(3000, {{100, "<Int8 name='p'>x</Int8>"}, {2999, badNumber}}),
         "the element <Int8> named \"p\" holds a malformed number"},
        {many(3000, {{2100, "<Node name='n5' a='' a=''/>"}, {2900, badNumber}}),
         "the element <Node> named \"n5\" repeats an attribute"},
        {many(3000, {{2100, "<Node name='n5' target='&bad;'/>"}}), "the element <Node> named \"n5\" occurs twice"},
        {many(3000, {{1200, "<Nod name='z'/>"}}), "the element <Nod> named \"z\" does not belong there"},
    };
    for (const auto& [text, reason] : cases) {
        IDataStore refused;
        EXPECT_FALSE(IXMLFrontEnd::Parse(refused, text, error));
        EXPECT_EQ(error, reason);
    }
}

TEST(DataStore, ReadsAResourceWhereItLiesAsItsCopyAndKeepsItsBytes) {
    // Line ends right after names, which parsing in place overwrites, come before the fault.
    const std::string document = "<Root\n><Node\nname='a'\n>\n<String name='s'>x&amp;y%41</String></Node></Root>";
    const std::string malformed = "<Root\n><Node\nname='a'\n>\n<String name='s'>x</Strin></Node></Root>";
    const QEL::Testing::TemporaryFolder folder;
    ZipPackage written;
    written.Root().CreateResource("good")->Rewrite() = document;
    written.Root().CreateResource("bad")->Rewrite() = malformed;
    std::string error;
    ASSERT_TRUE(written.Save(folder.Path("p.zip"), error)) << error;
    const auto opened = ZipPackage::Open(folder.Path("p.zip"), error);
    ASSERT_TRUE(opened) << error;

    // Runs once on the package still in memory and once on the one opened from the file, as their
    // resources may hold their bytes differently.
    for (ZipPackage* package : {&written, opened.get()}) {
        const auto good = package->Root().FindResource("good");
        IDataStore inPlace, copied;
        ASSERT_TRUE(IXMLFrontEnd::Parse(inPlace, *good, error)) << error;
        ASSERT_TRUE(IXMLFrontEnd::Parse(copied, document, error)) << error;
        EXPECT_EQ(IXMLFrontEnd::Serialize(inPlace), IXMLFrontEnd::Serialize(copied));
        // Both escapes are resolved: `&amp;` gives `&`, and `%41` gives `A`.
        EXPECT_EQ(inPlace.TopLevel().FindChild("a")->FindProperty("s")->Bytes(), "x&yA");
        // The resource must show its original text after the parse, even though names and line
        // ends are overwritten while parsing in place. The same holds below after a parse that
        // fails midway.
        ASSERT_TRUE(good->Bytes());
        EXPECT_EQ(*good->Bytes(), document);

        const auto bad = package->Root().FindResource("bad");
        IDataStore refused, refusedCopy;
        std::string expected;
        EXPECT_FALSE(IXMLFrontEnd::Parse(refused, *bad, error));
        EXPECT_FALSE(IXMLFrontEnd::Parse(refusedCopy, malformed, expected));
        EXPECT_EQ(error, expected);
        EXPECT_NE(error.find("in line 5"), error.npos) << error;
        EXPECT_EQ(*bad->Bytes(), malformed);
    }
}

TEST(DataStore, PropertiesKeepTheirBytesAsTheyGrowChangeAndBecomeTables) {
    IDataStore store;
    IContainer& top = store.TopLevel();
    // Lengths run from 0 to 299 and start over, and the letter changes with the index, so bytes
    // taken from a neighbour would show up as a wrong length or letter.
    const auto textOf = [](int i) { return std::string(i % 300, char('a' + i % 26)); };
    for (int i = 0; i < 5000; ++i)
        top.AddProperty("p" + std::to_string(i)).Set(tValue::String, textOf(i));

    IProperty& changing = top.RequireProperty("p7");
    changing.MakeTable().AddProperty("inner").Set(tValue::String, "x");
    // Setting a value drops the table. The next `MakeTable` starts an empty one, which is why a
    // single property is counted at the end and `inner` is gone.
    changing.Set(tValue::Int32, "abcd");
    EXPECT_FALSE(changing.Table());
    EXPECT_EQ(changing.Bytes(), "abcd");
    const std::string large(100000, 'z');
    changing.MakeTable().AddProperty("again").MakeTable().AddProperty("deeper").Set(tValue::String, large);

    // Set again, shorter where the bytes were, from its own bytes, and longer elsewhere.
    IProperty& reset = top.RequireProperty("p299");
    reset.Set(tValue::String, "short");
    reset.Set(tValue::String, reset.Bytes().substr(1));
    EXPECT_EQ(reset.Bytes(), "hort");
    reset.Set(tValue::String, std::string(400, 'q'));
    EXPECT_EQ(reset.Bytes(), std::string(400, 'q'));

    // The changes to `p7` and `p299` must not have touched the bytes of any other property.
    for (int i = 0; i < 5000; ++i) {
        if (i == 7 || i == 299) continue;
        ASSERT_EQ(top.FindProperty("p" + std::to_string(i))->Bytes(), textOf(i)) << i;
    }
    const ITable* again = changing.Table()->FindProperty("again")->Table();
    EXPECT_EQ(again->FindProperty("deeper")->Bytes(), large);
    EXPECT_EQ(changing.Table()->Properties().size(), 1u);
}

/// A save measures what a node took by the difference of two counts, and reserves as much for each that follows.
TEST(StoreMemory, CountsWhatItHandsOutWhateverTheSizeOfTheRequest) {
    struct Case {
        // `before` is taken first, with zero meaning that nothing is; `request` is the allocation
        // whose count is measured.
        std::size_t before, request;
    };
    // After nothing or a little; a request that a block holds, one that gets a block of its own, one larger than a
    // block.
    for (const Case c :
         {Case{0, 100}, Case{100, 100}, Case{0, 5000}, Case{100, 5000}, Case{0, 100000}, Case{100, 100000}}) {
        StoreMemory memory;
        const auto take = [&](std::size_t bytes) { EXPECT_TRUE(memory.allocate(bytes, 8)); };
        if (c.before) take(c.before);
        const std::size_t taken = memory.Taken();
        take(c.request);
        EXPECT_GE(memory.Taken() - taken, c.request) << c.before << " then " << c.request;
        // The 8 bytes of slack allow for alignment. After 100 bytes, a request of 5000 may raise
        // the count by 5000 to 5008; the unused rest of a block must not be counted with it.
        EXPECT_LE(memory.Taken() - taken, c.request + 8) << c.before << " then " << c.request;
        // What follows a request of its own block is still served from the block begun before.
        const std::size_t afterwards = memory.Taken();
        // Checked only if a block was begun before the request. With `before` at zero there is no
        // such block to go back to.
        take(16);
        if (c.before) {
            EXPECT_LE(memory.Taken() - afterwards, 16u + 8) << c.before << " then " << c.request;
        }
    }
}

TEST(DataStore, ChecksTheCharactersOfALargeDocumentPieceByPiece) {
    // Characters of two and three bytes lie across the borders of the pieces, wherever these fall.
    std::string text;
    while (text.size() < (std::size_t(20) << 20))
        text += "a\xc3\xa9\xe2\x82\xac";
    const auto document = [](std::string_view value) {
        return "<Root><String name='s'>" + std::string(value) + "</String></Root>";
    };
    IDataStore store;
    std::string error;
    ASSERT_TRUE(IXMLFrontEnd::Parse(store, document(text), error)) << error;
    EXPECT_TRUE(store.TopLevel().FindProperty("s")->Bytes() == text);

    // A lone follower byte far into the text, and a character that XML does not allow at its end.
    for (const std::string& damaged : {text.substr(0, 9 << 20) + "\x82" + text.substr(9 << 20), text + "\x01"}) {
        // The cut at 9 << 20 is 9437184, a multiple of the six bytes that the text repeats. The
        // stray byte thus follows a complete character and cannot pass as the end of one.
        IDataStore refused;
        EXPECT_FALSE(IXMLFrontEnd::Parse(refused, document(damaged), error));
        EXPECT_NE(error.find("no character of XML"), error.npos) << error;
    }
}

namespace {

/// A world of `count` nodes as the writer spells it, each with values, a node inside and a link to that. `odd` stands
/// in place of some nodes; `inner` names the nodes inside.
std::string LargeWorld(int count, const std::map<int, std::string>& odd = {}, const std::string& inner = "b") {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root name=\"world\">\n"
                       "<Node name=\"w\" class=\"qel.world\">\n<String name=\"interface_id\">ARenderList</String>\n";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        text += odd.contains(i) ? odd.at(i)
                                : "<Node name=\"n" + n +
                                      "\" class=\"qel.node\">\n<String name=\"id\">Node%3Cfloat%3E</String>\n"
                                      "<Scalar name=\"m\">1 0 0.5 " +
                                      n + "</Scalar>\n<Node name=\"" + inner +
                                      "\">\n"
                                      "<Int32 name=\"a\">" +
                                      n + "</Int32>\n</Node>\n<Link name=\"to\" target=\"store://w.n" + n +
                                      ".b\">\n<String name=\"ResourceID\">b</String>\n</Link>\n</Node>\n";
    }
    // This property comes after the last node, so a reader that takes the nodes in pieces must
    // still pick it up for the same parent.
    return text + "<Int32 name=\"after\">7</Int32>\n</Node>\n</Root>\n";
}

} // namespace

TEST(DataStore, ReadsALargeResourceInPiecesAsItWouldInOneAndFailsAlike) {
    constexpr int kNodes = 20000;
    const std::string world = LargeWorld(kNodes);
    ASSERT_GT(world.size(), std::size_t(5) << 20);

    // The cuts that let the world be parsed in pieces fall where its nodes start.
    const std::vector<std::size_t> cuts = CutsBetweenChildren(world, 16);
    ASSERT_GE(cuts.size(), 2u);
    // The 13 characters end with the first letter of the name. They match the nodes `n0`, `n1` and
    // so on, but neither the world `w` nor the inner nodes `b`, so a cut inside a node would fail
    // here.
    for (const std::size_t cut : cuts)
        EXPECT_EQ(world.substr(cut, 13), "<Node name=\"n") << cut;

    // Parses the text as a resource and as a string, and requires the same outcome and the same
    // error. The trees are compared only after success.
    const auto parseBoth = [](const std::string& document, IDataStore& inPieces, std::string& error) {
        ZipPackage package;
        package.Root().CreateResource("world")->Rewrite() = document;
        IDataStore asOne;
        std::string expected;
        const bool succeeded = IXMLFrontEnd::Parse(inPieces, *package.Root().FindResource("world"), error);
        EXPECT_EQ(succeeded, IXMLFrontEnd::Parse(asOne, document, expected));
        EXPECT_EQ(error, expected);
        if (succeeded) {
            EXPECT_TRUE(IXMLFrontEnd::Serialize(inPieces) == IXMLFrontEnd::Serialize(asOne));
        }
        return succeeded;
    };

    IDataStore loaded;
    std::string error;
    ASSERT_TRUE(parseBoth(world, loaded, error)) << error;
    const IContainer& holder = *loaded.TopLevel().FindChild("w");
    ASSERT_EQ(holder.Children().size(), std::size_t(kNodes));
    // Children must keep the order of the document, even when they were read in pieces.
    EXPECT_EQ(holder.Children()[12345]->Name(), "n12345");
    EXPECT_TRUE(loaded.Find("store://w.n19999.b"));
    EXPECT_TRUE(holder.FindProperty("after"));

    // Siblings enough before the world that its parent reads its children in runs too.
    std::string crowded = world;
    std::string siblings;
    for (int i = 0; i < 1500; ++i)
        siblings += "<Node name=\"s" + std::to_string(i) + "\"></Node>\n";
    crowded.insert(crowded.find("<Node name=\"w\""), siblings);
    // Sections, comments and tags that mislead a quick look, and faults of every kind, far into the world.
    const std::string misleading[] = {
        LargeWorld(kNodes, {{10000, "<!-- <Node name=\"x\"> -->\n"}}),
        LargeWorld(
            kNodes,
            {{7000, "<Node name=\"c\"><String name=\"s\"><![CDATA[</Node><Node name=\"d\">]]></String></Node>"}}),
        LargeWorld(kNodes, {}, "b/>"),
        LargeWorld(kNodes,
                   {{5000, "<Node name=\"x/>\"></Node>"}, {15000, "<Node name=\"y\"><Node name=\"z\"/></Node>"}}),
        // A property among the nodes is read in its turn, after the nodes around it.
        LargeWorld(kNodes, {{9000, "<Int32 name=\"between\">5</Int32>\n"}}),
        crowded,
    };
    // These documents are all valid. Tags inside a comment, a CDATA section or an attribute value
    // look like borders between nodes but are not, and `>` is allowed in an attribute value.
    for (const std::string& document : misleading) {
        IDataStore read;
        EXPECT_TRUE(parseBoth(document, read, error)) << error;
    }
    // A node left open, or one end tag too many, shifts the nesting of what follows, so the
    // mismatch appears only at the end of the document, far from its cause. `n&#x35;` reads as
    // `n5`, so duplicates must be found by the decoded name, while the message keeps the tag as
    // written.
    const std::pair<std::string, std::string> faults[] = {
        {LargeWorld(kNodes, {{15000, "<Node name=\"m\"><Int32 name=\"a\">1</Int64></Node>"}}), "in line"},
        {LargeWorld(kNodes, {{9000, "<Node name=\"open\">\n"}}), "in line"},
        {LargeWorld(kNodes, {{16000, "</Node>"}}), "in line"},
        {LargeWorld(kNodes, {{12000, "<Node name=\"m\"><Int8 name=\"a\">300</Int8></Node>"}}), "malformed number"},
        {LargeWorld(kNodes, {{18000, "<Node name=\"n5\"></Node>"}}), "occurs twice"},
        {LargeWorld(kNodes, {{19000, "<NODE name=\"n&#x35;\"></NODE>"}}), "<NODE> named \"n5\" occurs twice"},
        {LargeWorld(kNodes, {{11000, "<Node name=\"a<Node \"></Node>"}}), "'<' in an attribute"},
    };
    for (const auto& [document, reason] : faults) {
        IDataStore refused;
        EXPECT_FALSE(parseBoth(document, refused, error));
        EXPECT_NE(error.find(reason), error.npos) << error;
    }
}

/// A stream written in pieces is, joined, the stream written into one text: a value that does not fit in the last piece
/// starts the next, one larger than a piece has one of its size, and a piece already there is written on.
TEST(BinaryWriteStream, PiecesJoinedAreTheStreamWrittenIntoOneText) {
    constexpr std::size_t kPieceSize = 64;
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> counts(0, 20);
    // With six bytes already in it, the first piece has room for 58 more.
    std::vector<std::string> pieces{"before"};
    std::string one = "before";
    BinaryWriteStream inPieces(pieces, kPieceSize), inOne(one);
    const std::vector<double> values(100, 0.5);
    const std::string large(3 * kPieceSize, 'x');
    // Both streams get the same data, type and count, so the result does not depend on which
    // counts the library draws. The large value comes at 50, 147 and 244. Counts may be zero, and
    // up to 20 doubles make 160 bytes, so ordinary writes can exceed a piece of 64 as well.
    for (int i = 0; i < 300; ++i) {
        const bool isLarge = i % 97 == 50;
        const std::size_t count = isLarge ? large.size() : counts(random);
        const void* data = isLarge ? static_cast<const void*>(large.data()) : values.data();
        const tValue type = isLarge ? tValue::Uint8 : i % 2 ? tValue::Double : tValue::Uint16;
        inPieces.Write(data, type, count);
        inOne.Write(data, type, count);
    }
    std::string joined;
    for (const std::string& piece : pieces) {
        // No more than a piece or the one value that did not fit in one.
        EXPECT_LE(piece.size(), large.size());
        joined += piece;
    }
    // Guards against a stream that puts everything into one piece, for which the joined text would
    // match just the same.
    EXPECT_GT(pieces.size(), 20U);
    EXPECT_EQ(joined, one);
}
