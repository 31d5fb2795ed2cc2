// The screenshot file: an 8-bit RGB PNG with the frame's pixels, top row first, private to its
// owner, written whole under a new name and renamed over the target, so that a link planted at the
// target is replaced and never followed, and a failure leaves nothing behind.
#include "glue-linux/qenLinuxScreenshot.h"

#include "support/qenGoldenImage.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using qen::String;

// A picture whose every pixel tells where it is: red the column, green the row, blue both.
std::vector<unsigned char> screenshotGradient(int width, int height) {
    std::vector<unsigned char> rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
            p[0] = (unsigned char)(x * 7);
            p[1] = (unsigned char)(y * 11);
            p[2] = (unsigned char)(x ^ y);
        }
    return rgb;
}

std::vector<std::string> folderEntries(const std::string& directory) {
    std::vector<std::string> result;
    if (DIR* listing = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                result.push_back(name);
        }
        closedir(listing);
    }
    std::sort(result.begin(), result.end());
    return result;
}

class LinuxScreenshotTest : public qen::test::TemporaryDirectoryTest {
protected:
    // Writes the gradient to `name` in the temporary directory.
    bool write(const std::string& name, String& reason, int width = 37, int height = 23) {
        const std::vector<unsigned char> rgb = screenshotGradient(width, height);
        return qen::writeLinuxScreenshot((temp / name).c_str(), rgb.data(), width, height, reason);
    }

    // The file holds the gradient as an 8-bit RGB PNG of its size, and only its owner may read it.
    void expectGradientFile(const std::string& name, int width = 37, int height = 23) {
        struct stat status;
        ASSERT_EQ(lstat((temp / name).c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode)) << "a regular file, not a link";
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        // The header's bit depth and colour type: 8 bits of truecolour without alpha.
        const std::string bytes = temp.read(name);
        ASSERT_GT(bytes.size(), 26u);
        EXPECT_EQ(bytes.substr(1, 3), "PNG");
        EXPECT_EQ(int((unsigned char)bytes[24]), 8);
        EXPECT_EQ(int((unsigned char)bytes[25]), 2);
        qen::test::RGBAPicture picture;
        ASSERT_TRUE(qen::test::readPNGFile(temp / name, picture));
        ASSERT_EQ(picture.width, width);
        ASSERT_EQ(picture.height, height);
        const std::vector<unsigned char> rgb = screenshotGradient(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned char* p = rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
                ASSERT_EQ(picture.pixel(x, y), (qen::test::RGBA{p[0], p[1], p[2], 255})) << x << "," << y;
            }
    }
};

TEST_F(LinuxScreenshotTest, WritesAPrivateRGBPictureTopRowFirstAndNothingElse) {
    // However permissive the umask, the picture is the owner's alone.
    const mode_t previous = umask(0);
    String reason;
    const bool written = write("shot.png", reason);
    umask(previous);
    ASSERT_TRUE(written) << reason;
    expectGradientFile("shot.png");
    EXPECT_EQ(folderEntries(temp.path()), std::vector<std::string>{"shot.png"})
        << "no temporary file is left";
}

// A frame of few colours, or of greys only, is still written as 8-bit RGB, not as the smaller
// palette or grey file an encoder would choose by itself.
TEST_F(LinuxScreenshotTest, WritesGreyAndFewColoursAsRGBAllTheSame) {
    struct Row {
        const char* name;
        std::vector<unsigned char> pixel;
    };
    const Row rows[] = {{"grey", {38, 38, 38}}, {"one colour", {200, 30, 10}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<unsigned char> rgb;
        for (int i = 0; i < 16 * 8; ++i)
            rgb.insert(rgb.end(), row.pixel.begin(), row.pixel.end());
        String reason;
        ASSERT_TRUE(qen::writeLinuxScreenshot((temp / "flat.png").c_str(), rgb.data(), 16, 8, reason))
            << reason;
        const std::string bytes = temp.read("flat.png");
        ASSERT_GT(bytes.size(), 26u);
        EXPECT_EQ(int((unsigned char)bytes[24]), 8);
        EXPECT_EQ(int((unsigned char)bytes[25]), 2);
        qen::test::RGBAPicture picture;
        ASSERT_TRUE(qen::test::readPNGFile(temp / "flat.png", picture));
        EXPECT_EQ(picture.pixel(15, 7), (qen::test::RGBA{row.pixel[0], row.pixel[1], row.pixel[2], 255}));
    }
}

TEST_F(LinuxScreenshotTest, ReplacesAnExistingFileWhole) {
    temp.write("shot.png", std::string(100000, 'x'));
    ASSERT_EQ(chmod((temp / "shot.png").c_str(), 0644), 0);
    String reason;
    ASSERT_TRUE(write("shot.png", reason)) << reason;
    expectGradientFile("shot.png");
}

// A link planted at the path, to a file the user cares about: the link goes, the file it named
// keeps its bytes.
TEST_F(LinuxScreenshotTest, ReplacesALinkAtThePathWithoutWritingThroughIt) {
    temp.write("precious.txt", "keep me\n");
    ASSERT_EQ(symlink((temp / "precious.txt").c_str(), (temp / "shot.png").c_str()), 0);
    String reason;
    ASSERT_TRUE(write("shot.png", reason)) << reason;
    EXPECT_EQ(temp.read("precious.txt"), "keep me\n");
    expectGradientFile("shot.png");
    EXPECT_EQ(folderEntries(temp.path()), (std::vector<std::string>{"precious.txt", "shot.png"}));
}

TEST_F(LinuxScreenshotTest, NamesTheReasonAndLeavesNothingWhenTheFileCannotBeWritten) {
    temp.makeDirectory("folder");
    temp.write("plain", "a file, no folder\n");
    struct Row {
        const char* path;
        const char* reason;
    };
    const Row rows[] = {
        {"missing/shot.png", "No such file or directory"},
        {"plain/shot.png", "Not a directory"},
        {"folder", "Is a directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        String reason;
        EXPECT_FALSE(write(row.path, reason));
        EXPECT_EQ(reason, row.reason);
    }
    EXPECT_EQ(folderEntries(temp.path()), (std::vector<std::string>{"folder", "plain"}));
    EXPECT_EQ(folderEntries(temp / "folder"), std::vector<std::string>());
    EXPECT_EQ(temp.read("plain"), "a file, no folder\n");
}

TEST_F(LinuxScreenshotTest, RefusesAnEmptyPictureOrPath) {
    const std::vector<unsigned char> rgb = screenshotGradient(2, 2);
    String reason;
    EXPECT_FALSE(qen::writeLinuxScreenshot((temp / "shot.png").c_str(), rgb.data(), 0, 2, reason));
    EXPECT_EQ(reason, "no picture");
    EXPECT_FALSE(qen::writeLinuxScreenshot("", rgb.data(), 2, 2, reason));
    EXPECT_EQ(reason, "no file name");
    EXPECT_FALSE(temp.exists("shot.png"));
}

} // namespace
