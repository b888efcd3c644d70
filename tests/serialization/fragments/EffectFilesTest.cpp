/*
 * Checks how enciphered effect files are read, from their base64 and header up to saving a
 * fragment that brings along the files its effect names. Encrypted assembles a file from its
 * parts, and Decrypted passes it through a temporary folder to the reader. The EffectFiles tests
 * write sources into Files(), save a fragment that uses the effect, load it and list what was
 * unpacked. Failure takes two forms that callers must both handle: false for a header that cannot
 * be used, and a thrown const wchar_t* for cipher text that does not decipher properly.
 */
#include "LibraryTest.h"

#include <qel/serialization/fragments/FileSerializers.h>
#include <qel/serialization/fx_crypt/FxDecrypt.h>
#include <qel/serialization/fx_crypt/SSLCryptoCipher.h>
#include <support/Shell.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace QEL::Testing {
namespace {

// The bodies were made from this text by "openssl enc", with the key "keybytes" and the vector "vector!!".
constexpr std::string_view kPlain = "#include \"a.fxh\"\nResourceName = \"wood.png\";\n\n";
// Two fields, each with four hexadecimal digits for its length and then that many characters: 000C
// announces twelve. One length is in upper case and the other in lower case, so both must be
// understood.
constexpr std::string_view kKeyAndVector = "000Ca2V5Ynl0ZXM=000cdmVjdG9yISE=";
// The cipher's name comes first, with 0008 for its eight characters. The base64 body follows
// without a length of its own and runs to the end.
const std::string kDES = "0008QmFzZUQ=MVgwbFvp3cHl0b7YZsLlCNHlSRkRGIQti4gG+ZLqU/NLqyeEKxs+zPfpbkVBLiR6";
const std::string kRC2 = "0008QmFzZVIyqviejcO+YulRl0T2y4kb76TjCZwkGSnyJfFCApWaNXOXmslIXvr6UZzQEDOsDCbj";
const std::string kRC4 = "0008QmFzZVI0VqJGa0OPb4frVDCIfZS/3Ks2RZwlxwrGzH44/SX8bdE+s1iTYR5+xT4WbzuT";
// These with the passphrase "secret", through MD5 and no salt.
const std::string kDESByPassphrase = "0007UfGtHBF=gbKtXq/Z2x7vuODaTaKPsgxsoYD8GtHgorvdDDNpeG+6KOwiBIUBo9FGttLN3llW";
const std::string kRC2ByPassphrase = "0001DcCvMVBw0nQjxBUBnqRTOaqE7zoWg9AgigFMJGHPSLQfIXhfdgX19/pC5rDDQ1Rfjo2LqbPC";
const std::string kRC4ByPassphrase = "0001VsPbTRG0xiBJm+QDJEuTcumwW/1E+/FlpWLLNhA+zKIma/3ScyxWH7RbxP8FqHYYkawa";

// Keeps the order that the reader expects: notice, key, vector, cipher name, body. A test damages
// one part by passing another string for it.
std::string Encrypted(const std::string& cipherAndBody, std::string_view keyAndVector = kKeyAndVector) {
    return std::string(FxDecrypt::kNotice) + std::string(keyAndVector) + cipherAndBody;
}

// An empty result means that the reader returned false; an exception from it passes through to the
// caller.
std::optional<std::string> Decrypted(const std::string& file, std::string_view passphrase = {}) {
    const TemporaryFolder folder;
    std::string text;
    return FxDecrypt::DecryptFXfile(folder.Write("a.fxo", file), text, passphrase) ? std::optional(text) : std::nullopt;
}

TEST(EncryptedEffects, EveryCipherGivesTheExactText) {
    // The last two bodies end in a line break, which must not count as cipher text.
    for (const std::string& body : {kDES, kRC2, kRC4, kDES + "\n", kRC4 + "\r\n"})
        EXPECT_EQ(Decrypted(Encrypted(body)), kPlain) << body;
    for (const std::string& body : {kDESByPassphrase, kRC2ByPassphrase, kRC4ByPassphrase})
        EXPECT_EQ(Decrypted(Encrypted(body), "secret"), kPlain) << body;
}

/// The base64 of `plain` enciphered by the stock tool, with the key and vector of kKeyAndVector.
std::string OpenSSLBody(const char* cipher, std::string_view plain) {
    const TemporaryFolder folder;
    // With -K and -iv the tool takes the key as given and derives nothing. Naming one provider
    // stops OpenSSL from loading the default one by itself, so both are named. Error output is
    // dropped, which leaves an empty body as the sign of failure.
    const std::string command = std::string("openssl enc -") + cipher +
                                " -K 6b65796279746573 -iv 766563746f722121 -nosalt -provider legacy"
                                " -provider default -in " +
                                ShellQuoted(ToUTF8(folder.Write("plain.fx", plain))) + " 2>/dev/null | base64 -w0";
    std::string body;
    // When popen fails the pointer is null: pclose is not called, the loop does not run and the
    // body stays empty.
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    for (int c; pipe && (c = std::fgetc(pipe.get())) != EOF;)
        body += char(c);
    return body;
}

TEST(EncryptedEffects, BodiesThatTheStockToolMakesNowAreRead) {
    for (const auto& [cipher, name] :
         {std::pair{"des-cbc", "QmFzZUQ="}, {"rc2-40-cbc", "QmFzZVIy"}, {"rc4-40", "QmFzZVI0"}}) {
        const std::string body = OpenSSLBody(cipher, kPlain);
        // An empty body means that the tool is absent or refused the cipher; stopping here keeps
        // that from looking like a fault of the reader.
        ASSERT_FALSE(body.empty()) << cipher;
        EXPECT_EQ(Decrypted(Encrypted("0008" + std::string(name) + body)), kPlain) << cipher;
    }
}

TEST(EncryptedEffects, ADamagedHeaderIsNotRead) {
    // In turn: a notice with a wrong first character, nothing after the vector, a cipher name
    // without a body, a body that does not start as base64, a cipher name that is off by one
    // letter, a key of four characters instead of twelve, and a length that reaches past the end
    // of the file.
    for (const std::string& file :
         {'q' + Encrypted(kDES).substr(1), Encrypted(""), Encrypted("0008QmFzZUQ="), Encrypted("0008QmFzZUQ=?body"),
          Encrypted("0008YmFzZUQ=AAAA"), Encrypted(kDES, "0004a2V5000cdmVjdG9yISE="), Encrypted(kDES, "FFFF")})
        EXPECT_EQ(Decrypted(file), std::nullopt) << file;
}

TEST(EncryptedEffects, AWrongKeyOrCipherTextCutShortIsNeverTakenForTheText) {
    // A stream cipher deciphers anything into something; the text of a wrong key holds control characters.
    const auto cut = [](std::string body) { return body.insert(30, "\r\n"); };
    for (const auto& [file, passphrase] : {std::pair{Encrypted(kRC4ByPassphrase), "secreT"},
                                           {Encrypted(kRC4, "000Cb2V5Ynl0ZXM=000cdmVjdG9yISE="), ""},
                                           {Encrypted(cut(kRC4)), ""},
                                           {Encrypted(cut(kDES)), ""},
                                           {Encrypted(kRC4 + "?"), ""}})
        EXPECT_THROW(Decrypted(file, passphrase), const wchar_t*) << file;
    // What follows the first NUL is no part of the text.
    std::string text;
    const std::string nul = "0008QmFzZVI0" + OpenSSLBody("rc4-40", std::string(kPlain) + '\0' + '\1');
    // Accepted although \1 is a control character, because it stands behind the NUL. The bytes
    // from the NUL onwards are still handed back.
    ASSERT_TRUE(FxDecrypt::DecryptFXtext(Encrypted(nul), text));
    EXPECT_EQ(text, std::string(kPlain) + '\0' + '\1');
}

TEST(EncryptedEffects, Base64CountsTheBytesThatItTouches) {
    // Without an output the call only measures. A full group of four gives 3, and two padding
    // signs take off 2, leaving 1. Unpadded "QQ" holds 12 bits, which reach into a second byte, so
    // it counts 2. Text that starts outside the alphabet gives -1.
    for (const auto& [text, length] : {std::pair{"QUJD", 3}, {"QQ==", 1}, {"QQ", 2}, {"QUJD\n", 2}, {"?", -1}})
        EXPECT_EQ(FxDecrypt::Base64Decode(text), length) << text;

    // Four bytes for three decoded ones: the last dot must be overwritten with a NUL.
    std::string out = "....";
    EXPECT_EQ(FxDecrypt::Base64Decode("QUJD", out), 3);
    EXPECT_EQ(out, std::string("ABC\0", 4));
    // Eight characters decode to six bytes, more than the four that out offers, so the answer is
    // 0.
    EXPECT_EQ(FxDecrypt::Base64Decode("QUJDQUJD", out), 0);
}

class EffectFiles : public LibraryTest {
protected:
    EffectFiles() {
        // This header includes another, which none of the expected listings below contains: the
        // scan does not follow the includes of a header.
        Files().Write("a.fxh", "#include \"nested.fxh\"");
        Files().Write("nested.fxh", "");
        Files().Write("wood.png", "grain");
    }

    /// What the effect brings along when it is saved and loaded.
    std::vector<std::string> Carried(const char* effect) {
        EXPECT_TRUE(Save(Using(effect)));
        EXPECT_TRUE(mManager.LoadFragment("user"_id));
        return Unpacked();
    }
};

TEST_F(EffectFiles, AnEncryptedEffectIsScannedButStoredAsItIs) {
    Files().Write("a.fxo", Encrypted(kDES));
    EXPECT_THAT(Carried("a.fxo"),
                ElementsAre("library/Shader/a.fxh", "library/Shader/a.fxo", "library/Texture/wood.png"));
    // The deciphered text serves only to find the names; the stored file keeps its enciphered
    // bytes.
    EXPECT_EQ(mHome.Read("library/Shader/a.fxo"), Encrypted(kDES));
    EXPECT_EQ(mHome.Read("library/Texture/wood.png"), "grain");

    const std::string before = mShelf.Read("fragments.zip");
    Files().Write("a.fxo", Encrypted(kDESByPassphrase));
    // This body needs a passphrase and the save has none, so deciphering throws out of Save. The
    // exception is caught by hand because its message is compared too.
    try {
        Save(Using("a.fxo"));
        ADD_FAILURE() << "bad padding went unnoticed";
    } catch (const wchar_t* message) {
        EXPECT_STREQ(message, L"Error Decrypting");
    }
    EXPECT_EQ(mShelf.Read("fragments.zip"), before);
    // The exception must not leave the manager in a state that blocks the next save.
    EXPECT_TRUE(Save(Step("next")));
}

// Unlike the bad padding above, these files fail without an exception: Save returns false, reports
// one error and leaves the stored fragments untouched.
TEST_F(EffectFiles, AnEncryptedEffectThatCannotBeDecipheredFailsTheSave) {
    ASSERT_TRUE(Save(Step("first")));
    const std::string before = mShelf.Read("fragments.zip");
    // A cipher of another name, no key, and no cipher text: the headers and images would be left out unseen.
    for (const std::string& file :
         {Encrypted("0008QmFzZVg=" + kDES.substr(12)), Encrypted(kDES, "00000000"), Encrypted("0008QmFzZUQ=")}) {
        Files().Write("a.fxo", file);
        EXPECT_FALSE(Save(Using("a.fxo"))) << file;
        EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("a.fxo cannot be deciphered"))) << file;
        EXPECT_EQ(mShelf.Read("fragments.zip"), before);
    }
}

/// Counts the times a file is opened, by the kernel's own account. It watches closings too, since the kernel folds
/// events that follow each other alike into one.
class OpenCounter {
public:
    explicit OpenCounter(const std::string& path)
        : mQueue(inotify_init1(IN_NONBLOCK)), mWatch(inotify_add_watch(mQueue, path.c_str(), IN_OPEN | IN_CLOSE)) {}
    // A copy would close the same descriptor a second time.
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;
    // Closing the queue also removes its watch.
    ~OpenCounter() { ::close(mQueue); }

    bool IsWatching() const { return mQueue >= 0 && mWatch >= 0; }

    // Takes the waiting events off the queue, so a second call counts only what came after the
    // first. The queue does not block: once it is empty, read returns -1 and the loop ends.
    int Opens() const {
        int opens = 0;
        // Aligned because the events are read in place, through pointers into this buffer.
        alignas(inotify_event) char events[4096];
        for (ssize_t length; (length = ::read(mQueue, events, sizeof events)) > 0;)
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                opens += (event->mask & IN_OPEN) != 0;
                // Events vary in size: a fixed part and then len bytes of name.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        return opens;
    }

private:
    // Must stay ahead of mWatch, whose initializer uses it; members are initialized in the order
    // of their declaration.
    const int mQueue;
    const int mWatch;
};

TEST_F(EffectFiles, AnEffectIsReadOnceAndTheCiphersShareOneLibrary) {
    for (const auto& [name, contents] :
         {std::pair{"plain.fx", std::string(kPlain)}, std::pair{"secret.fxo", Encrypted(kRC4)}}) {
        Files().Write(name, contents);
        // The effect and each file that it brings along: the header that it includes and the image that it names.
        std::vector<std::pair<std::string, std::unique_ptr<OpenCounter>>> counters;
        for (const char* file : {name, "a.fxh", "wood.png"}) {
            // Created after the files are written, so those openings are not counted. The counter
            // can be neither copied nor moved, so the vector holds it by pointer.
            counters.emplace_back(file, std::make_unique<OpenCounter>(Files().PathA(file)));
            ASSERT_TRUE(counters.back().second->IsWatching()) << file;
        }
        EXPECT_TRUE(Save(Using(name)));
        for (const auto& [file, counter] : counters)
            EXPECT_EQ(counter->Opens(), 1) << name << ": " << file;
        EXPECT_TRUE(mManager.LoadFragment("user"_id));
        EXPECT_THAT(Unpacked(), testing::Contains(std::string("library/Texture/wood.png"))) << name;
    }

    // Making the providers' context is what costs; every cipher of the process uses the same.
    struct Probe : Serialization::SSLDecryptCipher {
        const void* Library() const { return mLibrary; }
        using SSLDecryptCipher::ContextsMade;
    } des, rc4;
    ASSERT_TRUE(des.Initialize(Serialization::CipherInfo(Serialization::ECipher::DES)));
    ASSERT_TRUE(rc4.Initialize(Serialization::CipherInfo(Serialization::ECipher::RC4)));
    EXPECT_EQ(des.Library(), rc4.Library());

    // Nor is a cipher context made per file: a thread keeps one, for every cipher and every key.
    EXPECT_EQ(Decrypted(Encrypted(kDES)), kPlain);
    // Taken after a first deciphering, so this thread's context is already in the number. The five
    // that follow, over three ciphers and two keys, must not raise it.
    const std::size_t made = Probe::ContextsMade();
    for (const std::string& body : {kDES, kRC2, kRC4, kDES})
        EXPECT_EQ(Decrypted(Encrypted(body)), kPlain) << body;
    EXPECT_EQ(Decrypted(Encrypted(kRC2ByPassphrase), "secret"), kPlain);
    EXPECT_EQ(Probe::ContextsMade(), made);

    // One cipher deciphers on several threads at once, each with a context of its own; a text that fails to
    // decipher leaves the context fit for the next.
    const std::string file = Encrypted(kDES);
    std::string_view header = file;
    header.remove_prefix(FxDecrypt::kNotice.size());
    // Moves header past the key, the vector and the cipher's name, so what remains of it is the
    // body.
    const FxDecrypt::CipherData data = FxDecrypt::DecodeCipherData(header);
    // The first call only measures; the second fills the string, which must already have that
    // size.
    std::string body(FxDecrypt::Base64Decode(header), '\0');
    FxDecrypt::Base64Decode(header, body);
    // The key is set before any thread starts; from then on the threads only decipher, so they
    // need no lock.
    ASSERT_TRUE(des.SetKey(data.key, data.iv));
    constexpr int kThreads = 4;
    std::vector<std::optional<std::string>> texts(kThreads);
    {
        // Each jthread joins when this block ends, so the texts are complete before they are
        // examined. Each thread writes to its own element, and the vector is not resized
        // meanwhile.
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&des, &body, &text = texts[i]] {
                // One byte short is no whole number of DES's 8-byte blocks, so this must throw.
                // The rounds after it reuse the same thread's context.
                EXPECT_THROW(des.DecryptBuffer(body.substr(0, body.size() - 1)), const wchar_t*);
                for (int round = 0; round < 3; ++round)
                    text = des.DecryptBuffer(body);
            });
    }
    EXPECT_THAT(texts, Each(Optional(std::string(kPlain))));
    // One new context for each of the four threads, however many texts it deciphered.
    EXPECT_EQ(Probe::ContextsMade(), made + kThreads);
}

TEST_F(EffectFiles, OfACompiledEffectWithASourceOnlyTheImagesAreTaken) {
    Files().Write("a.fxo", "compiled");
    // Both forms of include name an existing header, yet neither it nor this source is carried;
    // only the image is looked up here.
    Files().Write("a.fx", "#include \"a.fxh\"\n#include <a.fxh> ResourceName = \"wood.png\"");
    EXPECT_THAT(Carried("a.fxo"), ElementsAre("library/Shader/a.fxo", "library/Texture/wood.png"));
}

TEST_F(EffectFiles, TheScanGoesOnAfterLongLinesAndMissingFiles) {
    // The first line is 5000 characters long, and two missing files follow it. The last include is
    // found although it stands in a comment, so a.fxh is carried.
    const std::string path = ToUTF8(Files().Write(
        "a.fx", std::string(5000, '/') + "\n#include \"gone.fxh\"\nResourceName=\"gone.png\"\r\n// #include <a.fxh>"));
    EXPECT_THAT(Carried("a.fx"), ElementsAre("library/Shader/a.fx", "library/Shader/a.fxh"));
    // Missing files give warnings and do not fail the save.
    EXPECT_THAT(Warnings(), ElementsAre("Cannot file the header file gone.fxh in the effect file " + path,
                                        "Cannot file the referenced image file gone.png in the effect file " + path));
}

TEST_F(EffectFiles, AHeaderAboveTheShaderFolderIsNotUnpacked) {
    // Two steps up from x/y lead to the a.fxh that the fixture wrote, so the header itself is
    // found.
    Files().Write("x/y/a.fx", "#include \"../../a.fxh\"");
    // Named without its folders, the effect is unpacked at the top of the shader folder, and the header above it.
    Sys::FileHandler().AddSearchPath(Files().Path("x/y"));
    EXPECT_THAT(Carried("a.fx"), ElementsAre("library/Shader/a.fx"));
    EXPECT_THAT(Warnings(), ElementsAre(HasSubstr("outside the library folder")));
}

TEST_F(EffectFiles, AStoredFileComesBackAsATemporaryOne) {
    const auto begin = [](Record& record) {
        return InterfaceCast<EffectFileSerializer>(
            record.Driver().GetSerializerCache().GetSerializer(EffectFileSerializer::InterfaceID()));
    };
    FileDesc file;
    RoundTrip trip(Road::Package);
    trip.Write([&](Record& record) {
        for (const auto& [id, text] : {std::pair{L"fx/a.fx", "first"}, {L"fx/a_fx", "second"}}) {
            file.mID = id;
            // Both rounds write to the same path, so the first text must be stored before the
            // second replaces it.
            file.mPath = Files().Write("source", text);
            EXPECT_EQ(begin(record)->Serialize(&file, record.Context()), ESerializerState::Done);
        }
    });

    // Their ids flatten alike, and each comes back.
    trip.Read([&](Record& record) {
        EffectFileSerializer* files = begin(record);
        SerializationContext& context = record.Context();
        // Both ids flatten to fx_a_fx, and the second is told apart by ~2. The extension comes
        // from the original id: "fx/a.fx" has .fx, while "fx/a_fx" has none.
        for (const auto& [stored, text, extension] :
             {std::tuple{"fx_a_fx", "first", L".fx"}, {"fx_a_fx~2", "second", L""}}) {
            ASSERT_EQ(files->DeSerialize(context.mRootContainer->FindChild(stored), context), ESerializerState::Done)
                << stored;
            // Copied, because the next round puts another object in its place.
            file = *InterfaceCast<FileDesc>(context.mCurrentObject);
            EXPECT_EQ(FileHandler::Read(file.mPath), text);

            // Only after this call is the path checked for its extension; the contents must be the
            // same before and after.
            EXPECT_EQ(files->Resource(&file), ESerializerState::Done);
            EXPECT_EQ(SplitPath(file.mPath).extension, std::wstring_view(extension)) << stored;
            EXPECT_EQ(FileHandler::Read(file.mPath), text);
        }
    });
}

} // namespace
} // namespace QEL::Testing
