// The System's services: directories, arguments and environment, random bytes and new
// identifiers, process operations, and the diagnostic lines.
#include "core/db/qenGUIDDomainDB.h"
#include "core/db/qenMemoryStore.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenBitmapFont.h"
#include "core/rendering/qenSprite.h"
#include "core/system/qenReportGenerator.h"
#include "core/system/qenSystem.h"
#include "core/system/qenSystemInternals.h"
#include "core/system/qenVersion.h"
#include "core/types/qenGregorianDate.h"
#include "core/types/qenRandomMT.h"
#include "core/vm/qenVM.h"
#include "support/qenProcessEnvironment.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using qen::test::LogCapture;
using qen::test::TemporaryDirectory;

// Checks the services of qen::System by calling them and comparing the results with fixed tables,
// with fields read straight from the System or its internals, and with captured log text. The
// construction test starts and ends the System itself, while the other service tests take one from
// the fixture through system(). Many tests first put the shared state into a known form, such as
// the argument list, a directory, the seed of the predictable generator or changeStamp, so that
// the effect of the next call stands out. Reference counts show who owns the objects that the
// services hand out.
class SystemServicesTest : public qen::test::SystemTest {
protected:
    void setArguments(std::vector<const char*> arguments) {
        system().internals->arguments.clear();
        for (const char* argument : arguments)
            system().internals->arguments.emplace_back(argument);
    }
};

// Lines come without their line end, and a line end at the close of the text adds no extra entry:
// "a\nb\n" gives two lines and an empty text gives none. Blank lines inside the text stay as empty
// entries, so indexes match the printed lines.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Quotes keep an empty text apart from a null one in failure traces, and the test for null comes
// first because a std::string can not be built from a null pointer.
std::string show(const char* text) {
    return text ? "\"" + std::string(text) + "\"" : "null";
}

// --- construction ---

TEST(SystemServicesConstructionTest, DataDirectoriesStartBelowTheHomeDirectory) {
    TemporaryDirectory temp;
    {
        // HOME has to be in place before initialize, since the directories are checked right after
        // it with no setter call in between.
        qen::test::EnvironmentValue home("HOME", temp.path().c_str());
        qen::System::initialize();
        EXPECT_EQ(qen::internal::g_system->applicationDirectory, temp / ".zanth");
        EXPECT_EQ(qen::internal::g_system->cacheDirectory, temp / ".zanth");
        // The System must end here so that the second block starts a fresh one, which works out
        // its directories again under the changed environment.
        qen::System::deinitialize();
    }
    {
        // Without HOME the user database names the home directory.
        qen::test::EnvironmentValue home("HOME", nullptr);
        const passwd* user = getpwuid(getuid());
        // Copied into a string before initialize runs: getpwuid returns a pointer to storage that
        // a later lookup may overwrite. A user without an entry or a home gives "", and so
        // "/.zanth".
        const std::string expected = std::string(user && user->pw_dir ? user->pw_dir : "") + "/.zanth";
        LogCapture log;
        qen::System::initialize();
        EXPECT_EQ(qen::internal::g_system->applicationDirectory, expected);
        EXPECT_EQ(qen::internal::g_system->cacheDirectory, expected);
        qen::System::deinitialize();
    }
}

TEST_F(SystemServicesTest, EnvironmentStartsWithTheProductVersion) {
    EXPECT_STREQ(system().getEnv("product-version"), qen::Version::getVersionString());
}

// --- arguments and environment ---

TEST_F(SystemServicesTest, ArgumentParameterIsTheArgumentAfterTheFirstMatchingName) {
    struct Case {
        std::vector<const char*> arguments;
        const char* name;
        const char* expected;
    };
    // A name in last place has no parameter and gives null. For {"a", "-x", "-x", "3"} the first
    // match is at index 1, so the answer is index 2, which is "-x" again: a value that looks like
    // a name is not skipped. In the last row a null name matches the empty argument.
    const Case cases[] = {
        {{}, "-x", nullptr},
        {{"-x"}, "-x", nullptr},
        {{"-x", "1"}, "-x", "1"},
        {{"a", "-x"}, "-x", nullptr},
        {{"-x", "1", "-x", "2"}, "-x", "1"},
        {{"a", "-x", "-x", "3"}, "-x", "-x"},
        {{"a", "b", "c"}, "b", "c"},
        {{"a", "b"}, "-y", nullptr},
        {{"", "v"}, nullptr, "v"},
    };
    for (const Case& row : cases) {
        std::string shown;
        for (const char* argument : row.arguments)
            shown += show(argument) + " ";
        SCOPED_TRACE("arguments " + shown + "name " + show(row.name));
        // Replaces the whole list, so no row sees the arguments of the row before it.
        setArguments(row.arguments);
        const char* parameter = system().getArgumentParameter(row.name);
        if (row.expected)
            EXPECT_STREQ(parameter, row.expected);
        else
            EXPECT_EQ(parameter, nullptr);
    }
}

TEST_F(SystemServicesTest, ArgumentsAreReadByIndexAndByText) {
    EXPECT_EQ(system().getNumberOfArguments(), 0);
    // An index equal to the count gives null, here with an empty list and below with index 2 of
    // two arguments.
    EXPECT_EQ(system().getArgument(0), nullptr);
    EXPECT_FALSE(system().hasArgument("-x"));

    setArguments({"-x", ""});
    EXPECT_EQ(system().getNumberOfArguments(), 2);
    EXPECT_STREQ(system().getArgument(0), "-x");
    EXPECT_STREQ(system().getArgument(1), "");
    EXPECT_EQ(system().getArgument(2), nullptr);
    EXPECT_TRUE(system().hasArgument("-x"));
    // Only a whole argument counts as a hit; "-" is merely the start of "-x".
    EXPECT_FALSE(system().hasArgument("-"));
    EXPECT_TRUE(system().hasArgument(nullptr)); // a null text is the empty text
}

TEST_F(SystemServicesTest, NullValueKeepsTheEntryWithAnEmptyText) {
    system().setEnv("k", nullptr);
    // An entry with an empty text must stay distinct from a missing entry: the first reads as "",
    // the second as null after unsetEnv.
    ASSERT_NE(system().getEnv("k"), nullptr);
    EXPECT_STREQ(system().getEnv("k"), "");
    system().unsetEnv("k");
    EXPECT_EQ(system().getEnv("k"), nullptr);
}

TEST_F(SystemServicesTest, SetEnvReplacesAndUnsetEnvOfAMissingNameChangesNothing) {
    EXPECT_EQ(system().getEnv("k"), nullptr);
    system().setEnv("k", "1");
    system().setEnv("k", "2");
    system().setEnv("other", "3");
    EXPECT_STREQ(system().getEnv("k"), "2");
    // Removing an unknown name must not take a neighbour with it, so both remaining entries are
    // read again afterwards.
    system().unsetEnv("missing");
    EXPECT_STREQ(system().getEnv("k"), "2");
    EXPECT_STREQ(system().getEnv("other"), "3");
}

// --- secure random bytes and identifiers ---

TEST_F(SystemServicesTest, SecureRandomBytesFillExactlyTheBuffer) {
    for (unsigned length : {0u, 1u, 7u, 32u}) {
        SCOPED_TRACE(length);
        // Over 16 draws every byte of the buffer changes at least once (a byte keeps the marker
        // in one draw with a chance of 1/256), and no byte after it ever does.
        std::vector<bool> written(length, false);
        // One draw is not enough, as a random byte may equal the marker by chance. For a byte to
        // do so in all 16 draws has a chance of 1 in 2^128, so a byte still unmarked at the end
        // was not filled.
        for (int draw = 0; draw < 16; ++draw) {
            // Larger than the longest request, so at least 8 bytes behind it can reveal an
            // overrun. For length 7 the bytes 7 to 39 must keep the marker, and for length 0 the
            // whole buffer must.
            unsigned char buffer[40];
            std::memset(buffer, 0xA5, sizeof buffer);
            system().secureRandomBytes(buffer, length);
            for (unsigned i = 0; i < length; ++i)
                written[i] = written[i] || buffer[i] != 0xA5;
            for (unsigned i = length; i < sizeof buffer; ++i)
                ASSERT_EQ(buffer[i], 0xA5) << "byte " << i;
        }
        for (unsigned i = 0; i < length; ++i)
            EXPECT_TRUE(written[i]) << "byte " << i;
    }
}

TEST_F(SystemServicesTest, SecureRandomBytesDoNotFollowTheSeededGenerator) {
    // The predictable generator, seeded, must not decide what the secure source gives.
    unsigned char first[32];
    unsigned char second[32];
    // This draw comes before the seeding, so that anything a first draw may set up in the
    // generator is done and can not disturb the sequence that follows from the seed.
    system().randomUInt();
    system().internals->random->seed(7u);
    system().secureRandomBytes(first, sizeof first);
    // Going back to the same seed means that a source fed by this generator would repeat its 32
    // bytes, and the comparison below would find them equal.
    system().internals->random->seed(7u);
    system().secureRandomBytes(second, sizeof second);
    EXPECT_NE(std::memcmp(first, second, sizeof first), 0);

    unsigned char predictable[32];
    // Third run from the same seed, this time through the predictable call, to compare the secure
    // bytes directly with what the seed produces.
    system().internals->random->seed(7u);
    system().randomBytes(predictable, sizeof predictable);
    EXPECT_NE(std::memcmp(first, predictable, sizeof first), 0);
}

TEST_F(SystemServicesTest, GeneratedGUIDPlacesFourRandomWordsAboveBitZero) {
    system().randomUInt();
    system().internals->random->seed(2024u);
    // The same engine with the same seed serves as the model, so the test also fixes which
    // generator the System uses and that generateGUID takes exactly the next eight 32-bit values
    // from it.
    std::mt19937 reference(2024u);
    uint64_t drawn[4];
    for (uint64_t& value : drawn) {
        // The high half is drawn in its own statement because the order of two calls within one
        // expression is not specified, and swapped halves would give another value.
        const uint64_t high = reference();
        value = high << 32 | reference();
    }
    // Each word is shifted up by one; its top bit continues at the bottom of the next word, and
    // the top bit of the last one is lost.
    const uint64_t expected[4] = {drawn[0] << 1, drawn[0] >> 63 | drawn[1] << 1,
                                  drawn[1] >> 63 | drawn[2] << 1, drawn[2] >> 63 | drawn[3] << 1};
    // With a first word of 0x8000000000000001, word 0 would become 2 and the lost top bit would
    // show up as bit 0 of word 1. Bit 0 of word 0 stays clear.
    const qen::GUID guid = system().generateGUID();
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(guid.getWord(i), expected[i]) << "word " << i;
}

TEST_F(SystemServicesTest, GeneratedGUIDsNeverSetBitZero) {
    qen::GUID previous;
    // A random bit 0 would pass one round in two, so 500 rounds make a chance pass practically
    // impossible. Each value is compared only with the one before it, the first with a default
    // GUID.
    for (int i = 0; i < 500; ++i) {
        const qen::GUID guid = system().generateGUID();
        ASSERT_EQ(guid.getWord(0) & 1u, 0u);
        ASSERT_NE(guid, previous);
        previous = guid;
    }
}

TEST_F(SystemServicesTest, GeneratedDomainIsTheZeroBaseAtBitOne) {
    // No database is registered here, so this is the fallback. Position 1 leaves bit 0 alone, the
    // bit that generateGUID keeps clear as well.
    const qen::GUIDDomain domain = system().generateGUIDDomain();
    EXPECT_EQ(domain.base, qen::GUID());
    EXPECT_EQ(domain.bitPosition, 1);
}

TEST_F(SystemServicesTest, RegisteredDatabaseSuppliesGUIDsAndDomainsUntilRemoved) {
    qen::SmartPointer<qen::MemoryStore> store = new qen::MemoryStore();
    qen::Item key(store.get());
    key.addString("GUIDDomain");
    qen::GUID base;
    // Sets only the top four bits of the highest word, which lets the checks below tell whether
    // the base is carried into GUIDs and domains.
    base.setWord(3, 0xF000000000000000ULL);
    qen::SmartPointer<qen::GUIDDomainDB> db = new qen::GUIDDomainDB(key);
    // The domain starts at bit 8, and the checks below show the layout that follows: 2 bits of
    // domain number at bits 8 and 9, then a 48-bit counter from bit 10 to bit 57.
    ASSERT_TRUE(db->initializeDomain({base, 8}, 2, 48));
    system().setGUIDDomainDB(db.get());

    for (uint64_t counter = 0; counter < 3; ++counter) {
        const qen::GUID guid = system().generateGUID();
        EXPECT_EQ(guid.getWord(0) & 0x3FF, 0u) << "below the counter, call " << counter;
        // Call 2, for example, must have the value 2 at bit 10, which is 0x800 in word 0. The mask
        // keeps the 48 counter bits and leaves the bits from 58 upwards unchecked.
        EXPECT_EQ(guid.getWord(0) >> 10 & 0xFFFFFFFFFFFF, counter);
        EXPECT_EQ(guid.getWord(3) & 0xF000000000000000ULL, 0xF000000000000000ULL);
    }
    EXPECT_EQ(db->getPersonalIndex(), 3);
    // Two bits hold the numbers 0 to 3, but 0 is not handed out here: the database's own GUIDs
    // carry it in bits 8 and 9. After 3 the numbering starts over, so the fourth request gets
    // number 1 again.
    for (uint64_t number : {1u, 2u, 3u, 1u}) {
        const qen::GUIDDomain domain = system().generateGUIDDomain();
        // Compared without a mask: number 3 gives exactly 0x300. The receiver's own bits start at
        // 10, that is 8 plus the 2 bits of the number.
        EXPECT_EQ(domain.base.getWord(0), number << 8);
        EXPECT_EQ(domain.base.getWord(3), base.getWord(3));
        EXPECT_EQ(domain.bitPosition, 10);
    }

    system().setGUIDDomainDB(nullptr);
    const qen::GUIDDomain fallback = system().generateGUIDDomain();
    EXPECT_EQ(fallback.base, qen::GUID());
    EXPECT_EQ(fallback.bitPosition, 1);
    EXPECT_EQ(db->getPersonalIndex(), 3);
    // A database still in use would move its personal index to 4. That it stays at 3 shows that
    // the GUID came from elsewhere.
    system().generateGUID();
    EXPECT_EQ(db->getPersonalIndex(), 3);
}

TEST_F(SystemServicesTest, RegisteringADatabaseHoldsItAndReleasesThePreviousOne) {
    qen::SmartPointer<qen::GUIDDomainDB> first = new qen::GUIDDomainDB(qen::Item());
    qen::SmartPointer<qen::GUIDDomainDB> second = new qen::GUIDDomainDB(qen::Item());
    system().setGUIDDomainDB(first.get());
    EXPECT_EQ(first->getReferenceCount(), 2);
    // Registering the same database again must neither add a second reference nor drop the one
    // that is held.
    system().setGUIDDomainDB(first.get());
    EXPECT_EQ(first->getReferenceCount(), 2);
    system().setGUIDDomainDB(second.get());
    EXPECT_EQ(first->getReferenceCount(), 1);
    EXPECT_EQ(second->getReferenceCount(), 2);
    // The System keeps the database alive on its own.
    qen::WeakPointer<qen::GUIDDomainDB> watch(second.get());
    // From here the System holds the only strong reference, so the later call with null destroys
    // the database and the weak pointer reads null.
    second = nullptr;
    EXPECT_NE(watch.get(), nullptr);
    system().setGUIDDomainDB(nullptr);
    EXPECT_EQ(watch.get(), nullptr);
}

// --- caches and prefetch ---

TEST_F(SystemServicesTest, MissingFontIsOneEmptyFontKeptForEveryRequest) {
    LogCapture log; // the missing resource is logged
    qen::BitmapFont* font = system().getFont("no-such-font");
    // A missing resource still yields a usable object, not null, and the same one on each request
    // for that name. Another missing name gets a font of its own.
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(font->m_characters.empty());
    EXPECT_TRUE(font->m_pages.empty());
    EXPECT_EQ(system().getFont("no-such-font"), font);
    // The caller receives no reference of its own, so code that keeps the font beyond the cache's
    // hold on it has to take one.
    EXPECT_EQ(font->getReferenceCount(), 1); // the cache's
    EXPECT_NE(system().getFont("another-font"), font);
}

TEST_F(SystemServicesTest, SpritesAreCachedByNameAndGlyphsByCellAndCodePoint) {
    qen::Sprite* named = system().getSprite("icon");
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(system().getSprite("icon"), named);
    EXPECT_NE(system().getSprite("other"), named);
    EXPECT_EQ(named->getReferenceCount(), 1); // the cache's

    struct Case {
        qen::IVec2<unsigned> cell;
        unsigned codePoint;
    };
    // Keys that share two of their three parts, or the same numbers in another order.
    const Case keys[] = {{{8, 16}, 'a'}, {{16, 8}, 'a'}, {{8, 16}, 'b'}, {{8, 8}, 16}, {{16, 'a'}, 8}};
    // Different addresses prove different glyphs only while the earlier glyphs are alive, which
    // the cache's hold on them ensures; a freed address could be used again.
    std::vector<qen::Sprite*> sprites;
    for (const Case& key : keys) {
        SCOPED_TRACE(std::to_string(key.cell.x) + "x" + std::to_string(key.cell.y) + " " +
                     std::to_string(key.codePoint));
        qen::Sprite* glyph = system().getSprite(key.cell, key.codePoint);
        ASSERT_NE(glyph, nullptr);
        EXPECT_EQ(system().getSprite(key.cell, key.codePoint), glyph);
        // A lookup that ignored one part of the key, or mixed up width, height and code point,
        // would return one of the earlier glyphs.
        for (qen::Sprite* earlier : sprites)
            EXPECT_NE(glyph, earlier);
        sprites.push_back(glyph);
    }
}

TEST_F(SystemServicesTest, PrefetchWhilePendingIsIgnoredWithItsRendererAndSize) {
    qen::SmartPointer<qen::Sprite> first = qen::Sprite::createFromResource("first");
    qen::SmartPointer<qen::Sprite> second = qen::Sprite::createFromResource("second");
    qen::SmartPointer<qen::Renderer> firstRenderer = new qen::test::RecordingRenderer();
    qen::SmartPointer<qen::Renderer> secondRenderer = new qen::test::RecordingRenderer();
    qen::SystemInternals& internals = *system().internals;

    // Zero acts as a marker: an accepted prefetch overwrites it with the frame time, while an
    // ignored one leaves it as it is.
    system().changeStamp = 0;
    system().prefetchSprite(first.get(), firstRenderer.get(), {10, 20});
    EXPECT_EQ(internals.prefetchSprite.get(), first.get());
    EXPECT_EQ(internals.prefetchRenderer.get(), firstRenderer.get());
    EXPECT_EQ(internals.prefetchSize.x, 10);
    EXPECT_EQ(internals.prefetchSize.y, 20);
    EXPECT_EQ(system().changeStamp, system().frameTime);
    EXPECT_EQ(first->getReferenceCount(), 1); // recorded weakly

    system().changeStamp = 0;
    // There is a single slot, and a request that finds it taken is dropped as a whole. Mixing the
    // new renderer or size with the old sprite would be an error.
    system().prefetchSprite(second.get(), secondRenderer.get(), {30, 40});
    EXPECT_EQ(internals.prefetchSprite.get(), first.get());
    EXPECT_EQ(internals.prefetchRenderer.get(), firstRenderer.get());
    EXPECT_EQ(internals.prefetchSize.x, 10);
    EXPECT_EQ(internals.prefetchSize.y, 20);
    EXPECT_EQ(system().changeStamp, 0u);

    // A prefetch whose sprite died is no longer pending.
    first = nullptr;
    system().prefetchSprite(second.get(), secondRenderer.get(), {30, 40});
    EXPECT_EQ(internals.prefetchSprite.get(), second.get());
    EXPECT_EQ(internals.prefetchRenderer.get(), secondRenderer.get());
    EXPECT_EQ(internals.prefetchSize.x, 30);
    EXPECT_EQ(internals.prefetchSize.y, 40);
    EXPECT_EQ(system().changeStamp, system().frameTime);
}

TEST_F(SystemServicesTest, VMExistsFromTheStartAndIsKept) {
    qen::VM* vm = system().getVM();
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(system().getVM(), vm);
    // The one reference is the System's own; asking for the VM twice leaves no further reference
    // behind.
    EXPECT_EQ(vm->getReferenceCount(), 1);
}

TEST_F(SystemServicesTest, ThemeIsCreatedOnceAndKept) {
    qen::Theme* theme = system().getTheme();
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(system().getTheme(), theme);
    EXPECT_EQ(theme->getReferenceCount(), 1);
}

// --- directories ---

TEST_F(SystemServicesTest, ApplicationDirectoryIsCreatedAndProductsBelowIt) {
    TemporaryDirectory temp;
    // A plain file in two places makes directory creation fail: "file" stands where a parent of
    // the base should be, and "base/taken" where a product directory should be.
    temp.write("file", "x");
    temp.makeDirectory("base");
    temp.write("base/taken", "x");
    struct Case {
        const char* base; // below the temporary directory; null: no application directory
        const char* product;
        const char* expected; // below the temporary directory, or "." for the refusal
        const char* logged;   // the line logged, or "" for none
        const char* created;  // the directory that must exist afterwards, or null
    };
    const Case cases[] = {
        {nullptr, "p", ".", "[ERROR] application base directory is not set, product=p", nullptr},
        {nullptr, nullptr, ".", "[ERROR] application base directory is not set, product=(null)", nullptr},
        {"base", nullptr, "base", "", nullptr},
        {"new", nullptr, "new", "", "new"},
        {"base", "p", "base/p", "", "base/p"},
        {"fresh", "q", "fresh/q", "", "fresh/q"},
        {"file/sub", "p", ".", "[ERROR] can not access application directory", nullptr},
        {"base", "taken", ".", "[ERROR] can not access application product directory", nullptr},
        // A product names one directory below the base, never a path that leaves it.
        {"base", "..", ".", "[ERROR] application product name '..' is not a plain directory name", nullptr},
        {"base", ".", ".", "[ERROR] application product name '.' is not a plain directory name", nullptr},
        {"base", "a/b", ".", "[ERROR] application product name 'a/b' is not a plain directory name", nullptr},
        {"base", "../up", ".", "[ERROR] application product name '../up' is not a plain directory name",
         nullptr},
        {"base", "a\\b", ".", "[ERROR] application product name 'a\\b' is not a plain directory name",
         nullptr},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE("base " + show(row.base) + " product " + show(row.product));
        // Written to the field directly, since the setter would do its own access check and could
        // log a warning. An empty text stands for a base that was never set.
        system().applicationDirectory = row.base ? temp / row.base : "";
        LogCapture log;
        // The base is dealt with before the product, so "fresh" with "q" creates both levels, and
        // "file/sub" with "p" reports the base and not the product.
        const qen::String directory = system().getApplicationDirectory(row.product);
        EXPECT_EQ(directory, std::string(row.expected) == "." ? "." : temp / row.expected);
        // The directory layer may log its own cause first; the last line is this operation's.
        const std::vector<std::string> lines = splitLines(log.text());
        if (*row.logged) {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), row.logged);
        } else {
            // A successful row must log nothing at all, not even a line from the directory layer.
            EXPECT_TRUE(lines.empty()) << log.text();
        }
        if (row.created) {
            EXPECT_TRUE(temp.exists(row.created));
        }
    }
    // A refused name must leave nothing on disk. "a/b" could have left "a" below the base, and
    // "base/../up" would have ended as "up" beside it.
    EXPECT_FALSE(temp.exists("a"));
    EXPECT_FALSE(temp.exists("up"));
    EXPECT_FALSE(temp.exists("base/a"));
}

TEST_F(SystemServicesTest, ApplicationDirectoryOfNoProductIsTheBaseUnchanged) {
    TemporaryDirectory temp;
    system().setApplicationDirectory((temp.path() + "/").c_str());
    // The slash at the end survives, so the text is returned as it was set and not normalised.
    EXPECT_EQ(system().getApplicationDirectory(nullptr), temp.path() + "/");
}

TEST_F(SystemServicesTest, DirectorySettersWarnAboutInaccessibleDirectoriesAndStoreThemAnyway) {
    TemporaryDirectory temp;
    temp.makeDirectory("locked");
    // Mode 0500 lets the owner list and enter the directory but not write to it, so accessible
    // here includes being writable.
    ASSERT_EQ(chmod((temp / "locked").c_str(), 0500), 0);
    const std::string locked = temp / "locked";
    {
        LogCapture log;
        system().setApplicationDirectory(locked.c_str());
        system().setCacheDirectory(locked.c_str());
        // Comparing the whole text fixes the order of the two warnings and that nothing else is
        // logged.
        EXPECT_EQ(log.text(), "[WARNING] application data directory '" + locked + "' is not accessible\n" +
                                  "[WARNING] cache directory '" + locked + "' is not accessible\n");
    }
    EXPECT_EQ(system().applicationDirectory, locked);
    EXPECT_STREQ(system().getCacheDirectory(), locked.c_str());
    {
        LogCapture log;
        system().setApplicationDirectory(temp.path().c_str());
        // A directory that does not exist yet, below a writable one, is accepted without a
        // warning.
        system().setCacheDirectory((temp / "not-yet").c_str());
        EXPECT_EQ(log.text(), "");
    }
    EXPECT_EQ(system().applicationDirectory, temp.path());
    EXPECT_STREQ(system().getCacheDirectory(), (temp / "not-yet").c_str());
}

TEST_F(SystemServicesTest, NullDirectoriesStoreEmptyTexts) {
    {
        LogCapture log;
        system().setApplicationDirectory(nullptr);
        system().setCacheDirectory(nullptr);
        // Searched for the two warnings and not compared as a whole, so further lines around them
        // do not matter.
        const std::string& text = log.text();
        EXPECT_NE(text.find("[WARNING] application data directory '' is not accessible\n"),
                  std::string::npos);
        EXPECT_NE(text.find("[WARNING] cache directory '' is not accessible\n"), std::string::npos);
    }
    EXPECT_EQ(system().applicationDirectory, "");
    system().setLegacyCacheDirectory("/old/cache");
    EXPECT_STREQ(system().getLegacyCachePath(), "/old/cache");
    system().setLegacyCacheDirectory(nullptr);
    EXPECT_STREQ(system().getLegacyCachePath(), "");
}

TEST_F(SystemServicesTest, UnsetCacheDirectoryIsLoggedAndReadsEmpty) {
    // Cleared before the capture starts, so the one error line comes from the getter. The getter
    // still returns an empty text, which callers can use without a null check.
    system().cacheDirectory.clear();
    LogCapture log;
    EXPECT_STREQ(system().getCacheDirectory(), "");
    EXPECT_EQ(log.text(), "[ERROR] cache directory is not set\n");
}

// --- process operations ---

TEST_F(SystemServicesTest, RunCommandGivesTheInterpretersStatus) {
    // The result is a wait status, not the exit code, and has to be taken apart with the W macros.
    // "exit 3" also needs a shell, as it is a shell builtin and not a program.
    const int success = system().runCommand("true");
    EXPECT_TRUE(WIFEXITED(success));
    EXPECT_EQ(WEXITSTATUS(success), 0);
    const int failure = system().runCommand("exit 3");
    EXPECT_TRUE(WIFEXITED(failure));
    EXPECT_EQ(WEXITSTATUS(failure), 3);
}

using SystemServicesDeathTest = SystemServicesTest;

TEST_F(SystemServicesDeathTest, ExitProcessSyncsTwiceFlushesAndEndsWithTheStatus) {
    // The statement runs in a child process, so neither the exit nor the changed stderr touches
    // the test run. The buffer is static because the stream uses it until the process ends, and
    // the counter is static so that a lambda without captures can reach it. The anchored pattern
    // demands two syncs and no other output.
    EXPECT_EXIT(
        {
            // Standard error fully buffered: only the flush before the exit gets the lines out.
            static char buffer[4096];
            std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
            static int syncs = 0;
            system().signalSyncUnsaved.connect([] { std::fprintf(stderr, "sync %d\n", ++syncs); });
            system().exitProcess(7);
        },
        testing::ExitedWithCode(7), "^sync 1\nsync 2\n$");
}

// --- diagnostics ---

TEST(SystemProcessMemoryTest, ReadsSizesInPagesAndRefusesWhatIsNotTwoNumbers) {
    TemporaryDirectory temp;
    struct Case {
        const char* content; // null: no file
        bool read;
        uint64_t resident;
        uint64_t virtualSize;
    };
    // The first number is the total size and the second the resident size, both in pages: "10 5
    // ..." gives 10 * 4096 = 40960 virtual and 5 * 4096 = 20480 resident bytes. Zeros are valid
    // values, while a single number is refused.
    const Case cases[] = {
        {"10 5 3 1 0 4 0\n", true, 5 * 4096, 10 * 4096},
        {"0 0 0 0 0 0 0\n", true, 0, 0},
        {"7\n", false, 0, 0},
        {"", false, 0, 0},
        {"abc def\n", false, 0, 0},
        {nullptr, false, 0, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(show(row.content));
        const std::string path = temp / "statm";
        // Without this the row that has no file would read the one left by the row before it.
        std::remove(path.c_str());
        if (row.content)
            temp.write("statm", row.content);
        // Starting from 1 lets the row of zeros prove that both results are really written.
        uint64_t resident = 1;
        uint64_t virtualSize = 1;
        ASSERT_EQ(qen::internal::readProcessMemory(path.c_str(), 4096, resident, virtualSize), row.read);
        if (row.read) {
            EXPECT_EQ(resident, row.resident);
            EXPECT_EQ(virtualSize, row.virtualSize);
        }
    }
}

TEST_F(SystemServicesTest, ReportWritesTheSystemSection) {
    qen::ReportGenerator report;
    system().report(&report);
    // Its line must appear without indentation, which shows that the section was closed before it.
    report.add("after");
    const std::vector<std::string> lines = splitLines(report.getReport());

    // An empty entry marks a line whose content changes from run to run; the loop skips it and a
    // separate check looks at its form.
    std::vector<std::string> expected = {
        "system:",
        "", // current time, checked below
        std::string("  build version: ") + qen::Version::getVersionString(),
        std::string("  build tags:") + qen::Version::getBuildTags(),
    };
    if (*qen::Version::getBuildDate())
        expected.push_back(std::string("  build date: ") + qen::Version::getBuildDate());
    expected.push_back(""); // process memory, checked below
    expected.push_back("  performance monitoring:");
    // The monitor's report is empty until its first rebuild, and the section closes.
    expected.push_back("after");
    // Stops the test on a different count, because the loop and the fixed indexes below would
    // otherwise read the wrong lines or go past the end.
    ASSERT_EQ(lines.size(), expected.size()) << report.getReport();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!expected[i].empty()) {
            EXPECT_EQ(lines[i], expected[i]) << "line " << i;
        }
    }

    // ctime's form without its line end: "Www Mmm dd hh:mm:ss yyyy".
    const std::string& time = lines[1];
    // With a start position of 0, rfind can match only at the very beginning, so this is a test
    // for a prefix.
    ASSERT_EQ(time.rfind("  current time: ", 0), 0u) << time;
    EXPECT_EQ(time.size(), std::strlen("  current time: ") + 24) << time;
    // Counted from the end because the build date line is optional: "after" is last, the
    // monitoring heading comes before it and the memory line before that, at index 4 or 5.
    const std::string& memory = lines[lines.size() - 3];
    EXPECT_EQ(memory.rfind("  process memory: resident=", 0), 0u) << memory;
    EXPECT_NE(memory.find(" virtual="), std::string::npos) << memory;
}

TEST_F(SystemServicesTest, PrintInformationLogsTheSystemLinesInOrder) {
    LogCapture log;
    system().printInformation();
    const std::vector<std::string> lines = splitLines(log.text());

    // The GMT line can be compared exactly since it is formatted from the System's stored utcTime
    // and not from a new clock reading. The local time is checked only by its prefix and length.
    std::vector<std::string> expected = {
        "", // local time, checked below
        "[SYSTEM] current gmt time: " +
            qen::util::convertUTCDateTimeTo_FORMATTED_GMTString(system().utcTime, "%Y/%m/%d %X"),
        std::string("[SYSTEM] build version: ") + qen::Version::getVersionString(),
        // The log removes trailing blanks, which the tags never end with.
        std::string("[SYSTEM] build tags:") + qen::Version::getBuildTags(),
    };
    if (*qen::Version::getBuildDate())
        expected.push_back(std::string("[SYSTEM] build date: ") + qen::Version::getBuildDate());
    expected.push_back("[SYSTEM] system tags: memory-" +
                       qen::String::formatWithBytesUnit1024(system().physicalMemory) + " pagesize-" +
                       std::to_string(system().pageSize));
    ASSERT_EQ(lines.size(), expected.size()) << log.text();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!expected[i].empty()) {
            EXPECT_EQ(lines[i], expected[i]) << "line " << i;
        }
    }
    // "%Y/%m/%d %X" gives "yyyy/mm/dd hh:mm:ss".
    const std::string prefix = "[SYSTEM] current local time: ";
    ASSERT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
    // Ten characters for the date, one blank and eight for the time make 19.
    EXPECT_EQ(lines[0].size(), prefix.size() + 19) << lines[0];
    // The expected line is built from the same field and would match even for 0, so the amount
    // itself needs its own check.
    EXPECT_GT(system().physicalMemory, 0u);
}

} // namespace
