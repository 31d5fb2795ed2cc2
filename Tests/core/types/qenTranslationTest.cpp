// Translations: the language order of the files, the warnings, and the cache of tr.
#include "core/types/qenTranslation.h"
#include "core/io/qenResourceLocator.h"
#include "core/types/qenGregorianDate.h"
#include "core/types/qenObject.h"
#include "core/types/qenString.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using qen::Object;

// Fixture for the translation tests: each test gets a fresh folder of its own that is already
// registered as a resource folder, so a file written through writeFile can be found by the very
// next lookup.
class TranslationTest : public qen::test::SystemTest {
protected:
    // The base SetUp runs first because the next step already works on system(). If the folder
    // cannot be registered, the fatal assertion keeps the test body from running, so a test never
    // fails merely because its files were out of reach.
    void SetUp() override {
        SystemTest::SetUp();
        ASSERT_TRUE(system().resourceLocator->addResourceDirectory(m_temp.path().c_str(), 0));
    }

    // The cache lives for the process: every test works with keys of its own.
    std::string uniqueKey(const char* stem) {
        // One counter serves all stems and tests in the process, so no two keys share a number: if
        // the first test draws order0 to order7, the next key is fallback8. A reused key could
        // meet a text or a miss cached by an earlier test.
        static std::atomic<int> counter{0};
        return std::string(stem) + std::to_string(counter++);
    }
    // Called a second time with the same name, it changes a file behind the cache's back; several
    // tests rely on this to tell a cached text from a fresh read.
    void writeFile(const std::string& name, const std::string& text) { m_temp.write(name, text); }

    qen::test::TemporaryDirectory m_temp;
};

TEST_F(TranslationTest, FilesAreTriedInLanguageThenEnglishThenPlainOrder) {
    struct Case {
        const char* language;
        bool withLanguage, withEnglish, withPlain;
        const char* expected; // "%k" stands for the key
        const char* warning;  // expected log output, "%k" for the key
    };
    // A warning is expected when the English file stands in for another language, and when nothing
    // is found. The plain file is taken silently, even for German. An empty language still counts
    // as different from English, hence the odd >< in its warning.
    const Case cases[] = {
        {"de", true, true, true, "de text", ""},
        {"de", false, true, true, "en text",
         "[WARNING] [TR] missing >de< translation of '%k', using >en< version\n"},
        {"de", false, false, true, "plain text", ""},
        {"de", false, false, false, "NOTR:%k", "[WARNING] [TR] missing translation of '%k'\n"},
        {"en", false, true, true, "en text", ""},
        {"en", false, false, true, "plain text", ""},
        {"", false, true, true, "en text",
         "[WARNING] [TR] missing >< translation of '%k', using >en< version\n"},
        {nullptr, false, false, true, "plain text", ""},
    };
    for (const Case& c : cases) {
        std::string key = uniqueKey("order");
        SCOPED_TRACE(key);
        // Only the first row sets withLanguage, so the null language of the last row never reaches
        // this concatenation, where it would be undefined behaviour. A new row with a null
        // language must keep the flag false.
        if (c.withLanguage)
            writeFile("tr-" + key + "." + c.language + ".txt", "de text");
        if (c.withEnglish)
            writeFile("tr-" + key + ".en.txt", "en text");
        if (c.withPlain)
            writeFile("tr-" + key + ".txt", "plain text");
        // Puts the row's key into the expected texts: with key order3, "NOTR:%k" becomes
        // "NOTR:order3". Texts without the placeholder come back unchanged.
        auto withKey = [&](const char* text) {
            qen::String result(text);
            result.replace_all("%k", key.c_str());
            return std::string(result);
        };
        // The capture spans just the lookup and is ended by fetching it before the next row, since
        // googletest allows one stdout capture at a time.
        testing::internal::CaptureStdout();
        qen::String text = Object::tr_l(c.language, key.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), withKey(c.warning));
        EXPECT_EQ(std::string(text), withKey(c.expected));
    }
}

TEST_F(TranslationTest, FallbackReplacesAMissingTranslation) {
    std::string key = uniqueKey("fallback");
    // Both lookups below miss and may log; the output is swallowed here because the order test
    // already checks the wording.
    testing::internal::CaptureStdout();
    // An explicit null fallback yields an empty text, whereas leaving the argument out yields the
    // NOTR: text seen in the order test.
    EXPECT_EQ(Object::tr_l("en", key.c_str(), nullptr), "");
    EXPECT_EQ(Object::tr_l("en", key.c_str(), "instead"), "instead");
    testing::internal::GetCapturedStdout();
    writeFile("tr-" + key + ".txt", "found");
    // The same key missed twice above and is found now, so tr_l does not hold on to a miss the way
    // tr does.
    EXPECT_EQ(Object::tr_l("en", key.c_str(), "instead"), "found");
}

TEST_F(TranslationTest, TrUsesTheSystemLanguageAndReadsEachFileOnce) {
    std::string key = uniqueKey("cached");
    writeFile("tr-" + key + ".fr.txt", "bonjour");
    // Has to be set before the first tr call: the key has nothing but a French file, so under
    // another language the lookup would miss and that miss would be cached.
    system().language = "fr";
    const char* first = Object::tr(key.c_str());
    EXPECT_STREQ(first, "bonjour");
    writeFile("tr-" + key + ".fr.txt", "changed on disk");
    // Both sides are const char*, so this compares addresses, not characters: the second call must
    // hand out the very same stored text.
    EXPECT_EQ(Object::tr(key.c_str()), first);
    EXPECT_STREQ(Object::tr(key.c_str()), "bonjour");
    EXPECT_TRUE(Object::isTrValid(key.c_str()));
}

TEST_F(TranslationTest, MissingTranslationWarnsOnceAndIsNotSearchedAgain) {
    std::string key = uniqueKey("missing");
    testing::internal::CaptureStdout();
    EXPECT_EQ(std::string(Object::tr(key.c_str())), "NOTR:" + key);
    EXPECT_EQ(std::string(Object::tr(key.c_str())), "NOTR:" + key);
    EXPECT_FALSE(Object::isTrValid(key.c_str()));
    // Three calls went before, two of tr and one of isTrValid, yet the log holds a single line, so
    // the validity check does not search or warn again either.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[WARNING] [TR] missing translation of '" + key + "'\n");
    // A file that appears later is not found: the failed load is cached.
    writeFile("tr-" + key + ".txt", "late");
    EXPECT_EQ(std::string(Object::tr(key.c_str())), "NOTR:" + key);
}

// A key asked for before its resources were added is found once they are, while the text handed
// out for the miss stays readable.
TEST_F(TranslationTest, AddedResourcesEndACachedMiss) {
    std::string key = uniqueKey("added");
    testing::internal::CaptureStdout();
    const char* miss = Object::tr(key.c_str());
    testing::internal::GetCapturedStdout();
    qen::test::TemporaryDirectory added;
    // The file is in place before its folder is registered. It is the registration that ends the
    // miss; a late file in a folder already known stays unfound, as the test above shows.
    added.write("tr-" + key + ".en.txt", "found");
    ASSERT_TRUE(system().resourceLocator->addResourceDirectory(added.path().c_str(), 0));
    EXPECT_EQ(std::string(Object::tr(key.c_str())), "found");
    EXPECT_TRUE(Object::isTrValid(key.c_str()));
    EXPECT_EQ(std::string(miss), "NOTR:" + key);
}

TEST_F(TranslationTest, SetTrOverridesAndANullTextReloadsWhileOldPointersStayValid) {
    std::string key = uniqueKey("override");
    writeFile("tr-" + key + ".txt", "from file");
    const char* fromFile = Object::tr(key.c_str());
    ASSERT_STREQ(fromFile, "from file");

    Object::setTr(key.c_str(), "set"); // short enough to live inside a string object
    // The characters of such a short text may sit inside the string object itself, so moving or
    // overwriting that object would change what this pointer reads. The check of set after the
    // reload guards against that.
    const char* set = Object::tr(key.c_str());
    EXPECT_STREQ(set, "set");
    EXPECT_STREQ(fromFile, "from file");

    writeFile("tr-" + key + ".txt", "reloaded");
    // Null drops the replacement instead of storing an empty text. The next tr goes to the file,
    // which by now says "reloaded" and not "from file".
    Object::setTr(key.c_str(), nullptr);
    EXPECT_STREQ(Object::tr(key.c_str()), "reloaded");
    EXPECT_STREQ(set, "set");
    EXPECT_STREQ(fromFile, "from file");
}

// What the test main does after every test: the replaced texts, and only those, come from their
// files again.
TEST_F(TranslationTest, ForgettingReplacedTextsReadsTheirFilesAgainAndLeavesTheRest) {
    const std::string replaced = uniqueKey("replaced");
    const std::string kept = uniqueKey("kept");
    writeFile("tr-" + replaced + ".txt", "shipped");
    writeFile("tr-" + kept + ".txt", "cached");
    // Read once up front so that the key is cached before its file changes; otherwise the later
    // check would simply see the new content.
    EXPECT_STREQ(Object::tr(kept.c_str()), "cached");
    Object::setTr(replaced.c_str(), "a test's own text");
    const char* own = Object::tr(replaced.c_str());
    // A file changed after it was read is not read again: only replaced keys are forgotten.
    writeFile("tr-" + kept + ".txt", "changed on disk");

    qen::forgetReplacedTranslations();
    EXPECT_STREQ(Object::tr(replaced.c_str()), "shipped");
    EXPECT_STREQ(Object::tr(kept.c_str()), "cached");
    EXPECT_STREQ(own, "a test's own text") << "a pointer handed out stays valid";
    // Forgotten once: the file's text now stays cached like any other.
    writeFile("tr-" + replaced + ".txt", "shipped again");
    // The first call already took the key off the replaced ones, so this one leaves it alone and
    // "shipped again" is not read.
    qen::forgetReplacedTranslations();
    EXPECT_STREQ(Object::tr(replaced.c_str()), "shipped");
}

TEST_F(TranslationTest, SetTrMakesAMissingKeyValid) {
    std::string key = uniqueKey("settomissing");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Object::isTrValid(key.c_str()));
    testing::internal::GetCapturedStdout();
    // The check above has left a cached miss for this key; the set text must take its place
    // without any file existing.
    Object::setTr(key.c_str(), "now here");
    EXPECT_TRUE(Object::isTrValid(key.c_str()));
    EXPECT_STREQ(Object::tr(key.c_str()), "now here");
}

TEST_F(TranslationTest, EmptyFileIsReadAgainOnEveryCall) {
    std::string key = uniqueKey("empty");
    writeFile("tr-" + key + ".txt", "");
    EXPECT_STREQ(Object::tr(key.c_str()), "");
    // An empty text from an existing file is valid, unlike a miss, so validity cannot be judged by
    // the text being empty.
    EXPECT_TRUE(Object::isTrValid(key.c_str()));
    writeFile("tr-" + key + ".txt", "filled");
    EXPECT_STREQ(Object::tr(key.c_str()), "filled");
}

TEST_F(TranslationTest, KeysAndLanguagesThatLeaveTheResourceFoldersAreRefused) {
    // The prefix goes before the whole key, not before its last part: key sub/x becomes
    // tr-sub/x.txt, so the folder itself has to be called tr-sub.
    m_temp.makeDirectory("tr-sub");
    writeFile("tr-sub/x.txt", "inside");
    struct Case {
        const char* language;
        const char* key;
    };
    // The third key goes one level down and two up, ending one above its start. The last two rows
    // have a harmless key and are refused for their language, which becomes part of the file name
    // too.
    const Case cases[] = {
        {"en", "../tr-x"}, {"en", "/etc/passwd"}, {"en", "a/../../b"}, {"../de", "x"}, {"/tmp", "x"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        testing::internal::CaptureStdout();
        EXPECT_EQ(Object::tr_l(c.language, c.key, "fallback"), "fallback");
        std::string output = testing::internal::GetCapturedStdout();
        // Only the start of the message is matched, so the rest of its wording is free to change.
        EXPECT_NE(output.find("[WARNING] [TR] refusing translation key"), std::string::npos) << output;
    }
    // A key that names a file in a subfolder without leaving the resource folder is ordinary.
    EXPECT_EQ(Object::tr_l("en", "sub/x", "fallback"), "inside");
}

TEST_F(TranslationTest, MonthNamesAreTranslationsInTheGivenLanguage) {
    // Month 3 is looked up under the key month-mar. The two escapes are the UTF-8 bytes of ä; the
    // second one ends properly because the following r is not a hex digit.
    writeFile("tr-month-mar.de.txt", "M\xC3\xA4rz");
    writeFile("tr-month-mar.en.txt", "March");
    EXPECT_EQ(qen::getMonthByName("de", 3), "M\xC3\xA4rz");
    EXPECT_EQ(qen::getMonthByName("en", 3), "March");
    system().language = "de";
    // A null language means the system language, set to German just above.
    EXPECT_EQ(qen::getMonthByName(nullptr, 3), "M\xC3\xA4rz");
}

TEST_F(TranslationTest, NullKeysAreEmpty) {
    EXPECT_STREQ(Object::tr(nullptr), "");
    EXPECT_FALSE(Object::isTrValid(nullptr));
    // Nothing to compare here: the call merely has to return without crashing.
    Object::setTr(nullptr, "ignored");
}

} // namespace
