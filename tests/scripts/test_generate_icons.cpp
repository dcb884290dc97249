// The icon generator, run with a GUI application object (text drawing needs it).
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "scripts/generate_icons.h"
#include "tests/support/test_support.h"

namespace tz::test {
namespace {

namespace fs = std::filesystem;

// Keeps what the directory claims beside the decoded image, so that the two can be compared. The
// sizes start at -1 because 0 is a real value in an ICO directory, where it stands for 256.
struct IcoEntry {
    int width_byte = -1;
    int height_byte = -1;
    int planes = 0;
    int bits = 0;
    QImage image;  // the decoded PNG data
};

// Reads the ICO directory and decodes each entry's data, checking that the
// entries lie end to end after the directory and fill the file exactly.
std::vector<IcoEntry> read_ico(const std::string& path) {
    const std::string bytes = read_file(path);
    // ICO fields are little-endian, and qFromLittleEndian reads them correctly on a host of either
    // byte order and from unaligned addresses.
    const auto u16 = [&](std::size_t at) { return qFromLittleEndian<quint16>(bytes.data() + at); };
    const auto u32 = [&](std::size_t at) { return qFromLittleEndian<quint32>(bytes.data() + at); };
    // The length is tested first, so the short-circuit keeps u16 from reading a header that is not
    // there. The reserved field must be 0, and type 1 means icon.
    if (bytes.size() < 6 || u16(0) != 0 || u16(2) != 1) throw std::runtime_error("not an ICO directory");
    const std::size_t count = u16(4);
    // The header takes 6 bytes and an entry 16, so with six entries the first image must start at
    // 6 + 16 * 6 = 102.
    std::size_t expected_offset = 6 + 16 * count;
    std::vector<IcoEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + 16 * i;
        IcoEntry e;
        // Without the cast, a width of 128 would come out as -128 where char is signed.
        e.width_byte = static_cast<unsigned char>(bytes[at]);
        e.height_byte = static_cast<unsigned char>(bytes[at + 1]);
        e.planes = u16(at + 4);
        e.bits = u16(at + 6);
        const std::size_t size = u32(at + 8);
        const std::size_t offset = u32(at + 12);
        // Demanding the exact offset rules out gaps and overlaps as well as images stored in
        // another order than their entries.
        if (offset != expected_offset || offset + size > bytes.size())
            throw std::runtime_error("entry out of place");
        const std::string data = bytes.substr(offset, size);
        // rfind with position 0 looks only at the start of the data. An entry stored as a bitmap,
        // which the ICO format also permits, is rejected here.
        if (data.rfind("\x89PNG\r\n\x1a\n", 0) != 0) throw std::runtime_error("entry is not PNG data");
        e.image = QImage::fromData(reinterpret_cast<const uchar*>(data.data()), static_cast<int>(data.size()),
                                   "PNG");
        expected_offset += size;
        entries.push_back(e);
    }
    // After the loop the expected offset is the end of the last image, so any difference means
    // trailing data.
    if (expected_offset != bytes.size()) throw std::runtime_error("bytes after the last entry");
    return entries;
}

// Compares the entries with the sizes by position, so the order of the list matters too. A
// malformed file throws from read_ico and fails the test that way.
void expect_ico_sizes(const std::string& path, const std::vector<int>& sizes) {
    const std::vector<IcoEntry> entries = read_ico(path);
    ASSERT_EQ(entries.size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE("size " + std::to_string(sizes[i]));
        // The directory has a single byte for each dimension; 256 does not fit and is written as
        // 0.
        const int dir_value = sizes[i] == 256 ? 0 : sizes[i];
        EXPECT_EQ(entries[i].width_byte, dir_value);
        EXPECT_EQ(entries[i].height_byte, dir_value);
        EXPECT_EQ(entries[i].planes, 1);
        EXPECT_EQ(entries[i].bits, 32);
        EXPECT_EQ(entries[i].image.size(), QSize(sizes[i], sizes[i]));
    }
}

// Compares the channels one by one and ignores alpha, so transparency has to be checked
// separately.
bool near(QRgb pixel, const QColor& colour, int tolerance) {
    return std::abs(qRed(pixel) - colour.red()) <= tolerance &&
           std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// QRect's bottom() and right() are the last row and column inside the area, hence <=. An area of
// (120, 0, 392, 128) covers x from 120 to 511 and y from 0 to 127.
int count_near(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 12) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += near(image.pixel(x, y), colour, tolerance);
    return n;
}

class GenerateIconsTest : public ::testing::Test {
protected:
    QTemporaryDir tmp_;
    // The folder is not created by the fixture, so a test without a master image also shows that
    // the generator makes missing folders, parents included.
    std::string dir() const { return tmp_.path().toStdString() + "/ui/assets"; }
    std::string file(const char* name) const { return dir() + "/" + name; }

    // Runs the generator and returns what it printed.
    std::string generate() {
        ::testing::internal::CaptureStdout();
        // The capture has to be ended before the exception travels on, because googletest permits
        // one capture of standard output at a time and the next one would abort.
        try {
            generate_icons(dir());
        } catch (...) {
            ::testing::internal::GetCapturedStdout();
            throw;
        }
        return ::testing::internal::GetCapturedStdout();
    }

    // The generator switches to its master image when this file exists, so a test must call this
    // before generate(). JPEG is lossy, which is why the tests compare the resulting colours with
    // a tolerance.
    void write_master(const QColor& colour) {
        fs::create_directories(dir());
        QImage master(1024, 1024, QImage::Format_RGB32);
        master.fill(colour);
        ASSERT_TRUE(master.save(QString::fromStdString(file("icon_master.jpg")), "JPEG"));
    }
};

TEST_F(GenerateIconsTest, BuiltInDrawingGivesSixIcoSizesAndALogoWithoutText) {
    // The message lacks "from master", which tells the built-in drawing apart from the other
    // route.
    EXPECT_EQ(generate(), "Generated assets successfully in " + dir() + "\n");

    const QImage icon(QString::fromStdString(file("icon.png")));
    ASSERT_EQ(icon.size(), QSize(256, 256));
    EXPECT_EQ(icon.pixel(2, 2), qRgba(11, 14, 20, 255));       // background outside the frame
    EXPECT_EQ(icon.pixel(128, 128), qRgba(0, 255, 102, 255));  // centre dot
    expect_ico_sizes(file("icon.ico"), {256, 128, 64, 48, 32, 16});

    const QImage logo(QString::fromStdString(file("logo.png")));
    ASSERT_EQ(logo.size(), QSize(512, 128));
    // With a tolerance of 0, all 392 * 128 = 50176 pixels to the right of the thumbnail must be
    // pure background.
    EXPECT_EQ(count_near(logo, QRect(120, 0, 392, 128), QColor(11, 14, 20), 0), 392 * 128)
        << "no text is drawn";
    // Scaling the icon down blends neighbouring pixels, so the dot's colour is compared with some
    // leeway.
    EXPECT_TRUE(near(logo.pixel(64, 64), QColor(0, 255, 102), 12))
        << "the icon's centre dot in the thumbnail";
}

TEST_F(GenerateIconsTest, MasterImageGivesRoundedIconSevenIcoSizesAndTitledLogo) {
    const QColor red(200, 40, 40);
    write_master(red);
    EXPECT_EQ(generate(), "Generated assets successfully from master in " + dir() + "\n");

    const QImage icon(QString::fromStdString(file("icon.png")));
    ASSERT_EQ(icon.size(), QSize(512, 512));
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << "outside the rounded square";
    // Near the left edge but halfway down, away from the rounded corners, so this pixel must be
    // opaque while the corners are transparent.
    EXPECT_EQ(qAlpha(icon.pixel(20, 256)), 255) << "inside the square, near its left edge";
    EXPECT_EQ(qAlpha(icon.pixel(256, 256)), 255);
    EXPECT_TRUE(near(icon.pixel(256, 256), red, 8));
    EXPECT_EQ(qAlpha(icon.pixel(511, 511)), 0) << "the rounded corner";
    // Compared with the built-in drawing, this route adds a 24-pixel image.
    expect_ico_sizes(file("icon.ico"), {256, 128, 64, 48, 32, 24, 16});

    const QImage logo(QString::fromStdString(file("logo.png")));
    ASSERT_EQ(logo.size(), QSize(512, 128));
    EXPECT_EQ(logo.pixel(500, 120), qRgba(6, 11, 8, 255));
    EXPECT_TRUE(near(logo.pixel(64, 64), red, 8)) << "the icon thumbnail";
    // The title in the accent colour, and the subtitle under it, in whatever
    // font the machine has for the fixed-pitch family.
    EXPECT_GT(count_near(logo, QRect(128, 34, 384, 34), QColor(0, 214, 143)), 50);
    EXPECT_GT(count_near(logo, QRect(128, 70, 384, 20), QColor(132, 155, 141)), 20);
    // From row 70 to the bottom edge there must be no title colour, so the title does not run into
    // the subtitle.
    EXPECT_EQ(count_near(logo, QRect(128, 70, 384, 58), QColor(0, 214, 143)), 0);
}

TEST_F(GenerateIconsTest, UnreadableMasterFailsBeforeWritingAnything) {
    fs::create_directories(dir());
    QFile master(QString::fromStdString(file("icon_master.jpg")));
    ASSERT_TRUE(master.open(QIODevice::WriteOnly));
    // The file exists but cannot be decoded, which must raise an error instead of falling back to
    // the built-in drawing.
    master.write("not a picture");
    master.close();

    EXPECT_THROW(generate(), std::runtime_error);
    // None of the outputs may exist, so the master has to be read before the first file is
    // written.
    EXPECT_FALSE(fs::exists(file("icon.png")));
    EXPECT_FALSE(fs::exists(file("icon.ico")));
    EXPECT_FALSE(fs::exists(file("logo.png")));
}

// The generator as its own program: it writes into the folder it is given and
// says so; a folder it cannot make is a failure with its reason.
TEST(GenerateIconsProgram, WritesTheFilesOrFailsWithTheReason) {
    QTemporaryDir tmp;
    const QString out = tmp.filePath("assets");
    QProcess run;
    // TZ_GENERATE_ICONS_EXE is a macro holding the program's path as a string literal, which
    // QStringLiteral requires.
    run.start(QStringLiteral(TZ_GENERATE_ICONS_EXE), {out});
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    EXPECT_EQ(run.readAllStandardOutput().toStdString(),
              "Generated assets successfully in " + out.toStdString() + "\n");
    for (const char* name : {"icon.png", "icon.ico", "logo.png"})
        EXPECT_TRUE(fs::exists(out.toStdString() + "/" + name)) << name;

    // An ordinary file stands where a parent folder would be needed, so creating "file/assets"
    // fails whatever rights the user running the test has.
    QFile blocker(tmp.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QProcess failing;
    failing.start(QStringLiteral(TZ_GENERATE_ICONS_EXE), {tmp.filePath("file/assets")});
    ASSERT_TRUE(failing.waitForFinished(60000));
    EXPECT_EQ(failing.exitCode(), 1);
    EXPECT_TRUE(failing.readAllStandardError().contains("Could not generate the icons: "));
}

}  // namespace
}  // namespace tz::test
