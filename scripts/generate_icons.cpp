/*
 * Draws the application icon and saves it as a PNG, as an ICO of several sizes and as part of a
 * wide logo. generate_icons makes the output directory, then takes one of two paths, by whether a
 * master image lies there; both end in the same helpers, save_png, save_ico and logo_with_icon.
 * Pictures are encoded in memory by png_bytes and reach the disk through write_file. Failures
 * travel as exceptions, and files already written by then stay in place.
 */
#include "scripts/generate_icons.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPen>
#include <QStandardPaths>
#include <QtEndian>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/config/constants.h"

namespace tz {
namespace {

constexpr char kMasterName[] = "icon_master.jpg";
constexpr char kLogoFontFile[] = "consola.ttf";
const std::vector<int> kIcoSizesFromMaster = {256, 128, 64, 48, 32, 24, 16};
const std::vector<int> kIcoSizesBuiltIn = {256, 128, 64, 48, 32, 16};

QString qpath(const std::string& path) {
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

std::string file_in(const std::string& dir, const char* name) { return dir + "/" + name; }

QImage scaled(const QImage& image, int width, int height) {
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QByteArray png_bytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        throw std::runtime_error("Could not encode PNG: " + writer.errorString().toStdString());
    return bytes;
}

void write_file(const std::string& path, const QByteArray& bytes) {
    QFile file(qpath(path));
    // QFile buffers its data, so a full disk may show only at the flush; without it the error
    // would be lost on closing. Opening already empties the old file, so a failed write can leave
    // it short.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
        !file.flush())
        throw std::runtime_error("Could not write " + path + ": " + file.errorString().toStdString());
}

void save_png(const QImage& image, const std::string& path) { write_file(path, png_bytes(image)); }

// ICO numbers are little-endian; converting first keeps the bytes the same on a big-endian
// machine.
void append_le16(QByteArray& out, quint16 v) {
    const quint16 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&le), sizeof le);
}
void append_le32(QByteArray& out, quint32 v) {
    const quint32 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

// An ICO file of one PNG entry per size: the directory (ICONDIR, then one
// 16-byte ICONDIRENTRY per image, 256 written as 0), then the PNG data.
void save_ico(const QImage& image, const std::vector<int>& sizes, const std::string& path) {
    // All images are encoded first because the directory, which comes before them, needs their
    // lengths.
    std::vector<QByteArray> pngs;
    for (int size : sizes) pngs.push_back(png_bytes(scaled(image, size, size)));

    QByteArray out;
    append_le16(out, 0);  // reserved
    append_le16(out, 1);  // type: icon
    append_le16(out, static_cast<quint16>(sizes.size()));
    // The first image starts right after the directory: with seven sizes at 6 + 16 * 7 = 118. If
    // it is 5000 bytes long, the second starts at 5118. The data must be appended in this same
    // order.
    quint32 offset = static_cast<quint32>(6 + 16 * sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const char dim = static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]);
        out.append(dim);       // width
        out.append(dim);       // height
        out.append('\0');      // palette size
        out.append('\0');      // reserved
        append_le16(out, 1);   // colour planes
        append_le16(out, 32);  // bits per pixel
        append_le32(out, static_cast<quint32>(pngs[i].size()));
        append_le32(out, offset);
        offset += static_cast<quint32>(pngs[i].size());
    }
    for (const QByteArray& png : pngs) out.append(png);
    write_file(path, out);
}

// The box of a shape given by its first and last pixel, shrunk by half the pen
// so that an outline of `pen` pixels lies inside those pixels.
QRectF inside(double x0, double y0, double x1, double y1, double pen = 0) {
    // The + 1 counts the last pixel itself. For inside(16, 16, 240, 240, 6) the rectangle runs
    // from 19 to 238, 219 wide; a 6 pixel line centred on its edge then covers 16 to 241, which is
    // exactly pixels 16 to 240.
    return QRectF(x0 + pen / 2, y0 + pen / 2, x1 - x0 + 1 - pen, y1 - y0 + 1 - pen);
}

QPen pen(const QColor& colour, double width) {
    return QPen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
}

// Text whose top (of the font's ascent) is at `top_left`.
void draw_text(QPainter& painter, const QFont& font, QPointF top_left, const QColor& colour,
               const QString& text) {
    painter.setFont(font);
    painter.setPen(colour);
    // drawText takes the baseline, not the top, so the ascent is added to y.
    painter.drawText(QPointF(top_left.x(), top_left.y() + QFontMetricsF(font).ascent()), text);
}

// The logo's font: consola.ttf where the platform keeps its fonts, else the
// platform's fixed-pitch family (whatever font the font configuration gives
// for it, fixed-pitch or not); nothing when neither is available.
std::optional<QString> logo_font_family() {
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::FontsLocation)) {
        const QString file = QDir(dir).filePath(QString::fromLatin1(kLogoFontFile));
        if (!QFileInfo::exists(file)) continue;
        const int id = QFontDatabase::addApplicationFont(file);
        // A font file that exists but cannot be loaded is passed over, and the search goes on in
        // the next folder.
        if (id < 0) continue;
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) return families.first();
    }
    const QString fixed = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
    if (!fixed.isEmpty()) return fixed;
    return std::nullopt;
}

// The icon with the master's pixels inside a rounded square: the square is
// drawn at four times the size and scaled down, for smooth edges.
QImage icon_from_master(const QImage& master) {
    QImage image = master.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    QImage mask(4 * w, 4 * h, QImage::Format_Alpha8);
    if (mask.isNull()) throw std::runtime_error("The master image is too large");
    mask.fill(0);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 255));
        // These are mask pixels, four to one of the master, so 56 lies 14 pixels into the master
        // and 4040 lies 1010 in. They are fixed and do not follow the master's size; a master 1024
        // pixels wide has a mask 4096 wide.
        painter.drawRoundedRect(inside(56, 56, 4040, 4016), 860, 860);
    }
    // The block above ends the painter, so the mask is finished before it is scaled. It replaces
    // the alpha channel and leaves the colours as they are.
    image.setAlphaChannel(scaled(mask, w, h));
    return scaled(image, 512, 512);
}

QImage logo_with_icon(const QColor& background, const QImage& icon) {
    QImage logo(512, 128, QImage::Format_ARGB32);
    logo.fill(background);
    QPainter painter(&logo);
    // An icon of 96 pixels in a height of 128 leaves 16 above and below. It ends at x = 112, and
    // the text starts at 128.
    painter.drawImage(QPointF(16, 16), scaled(icon, 96, 96));
    return logo;
}

void generate_from_master(const std::string& output_dir, const std::string& master_path) {
    QImageReader reader(qpath(master_path));
    const QImage master = reader.read();
    if (master.isNull())
        throw std::runtime_error("Could not read the master image " + master_path + ": " +
                                 reader.errorString().toStdString());
    // This check and the reading come before the first save, so when either fails the files of an
    // earlier run are untouched.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw std::runtime_error("Drawing the logo text needs the Qt GUI application");

    const QImage icon = icon_from_master(master);
    save_png(icon, file_in(output_dir, "icon.png"));
    save_ico(icon, kIcoSizesFromMaster, file_in(output_dir, "icon.ico"));

    QImage logo = logo_with_icon(QColor(6, 11, 8, 255), icon);
    {
        QPainter painter(&logo);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const QColor accent(0, 214, 143);
        if (const auto family = logo_font_family()) {
            QFont title(*family);
            title.setPixelSize(28);
            QFont subtitle(*family);
            subtitle.setPixelSize(14);
            draw_text(painter, title, QPointF(128, 34), accent, QString::fromUtf8(APP_NAME));
            draw_text(painter, subtitle, QPointF(128, 70), QColor(132, 155, 141),
                      QStringLiteral("CYBER INTELLIGENCE SUITE"));
        } else {
            draw_text(painter, QFont(), QPointF(128, 48), accent, QString::fromUtf8(APP_NAME));
        }
    }
    save_png(logo, file_in(output_dir, "logo.png"));
    std::printf("Generated assets successfully from master in %s\n", output_dir.c_str());
    std::fflush(stdout);
}

// Draws shapes only and no text, so unlike generate_from_master it does not ask for a GUI
// application.
void generate_built_in(const std::string& output_dir) {
    const QColor green(0, 255, 102, 255);
    QImage icon(256, 256, QImage::Format_ARGB32);
    icon.fill(QColor(11, 14, 20, 255));
    {
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        // Frame.
        p.setPen(pen(green, 6));
        p.setBrush(QColor(18, 23, 33, 255));
        // The path runs along the middle of the 6 pixel outline, so a radius of 33 gives the outer
        // edge a radius of 36.
        p.drawRoundedRect(inside(16, 16, 240, 240, 6), 36 - 3, 36 - 3);
        // Outer and inner ring around the centre.
        p.setBrush(Qt::NoBrush);
        p.setPen(pen(QColor(33, 43, 61, 255), 4));
        p.drawEllipse(inside(56, 56, 200, 200, 4));
        p.setPen(pen(QColor(0, 255, 102, 160), 3));
        p.drawEllipse(inside(92, 92, 164, 164, 3));
        // Ticks across the outer ring and the centre dot.
        p.setPen(pen(green, 4));
        // The ticks are 32 pixels long and centred on the edge of the outer ring: the left one
        // runs from 40 to 72 around 56, the right one from 184 to 216 around 200.
        p.drawLine(QLineF(40, 128, 72, 128));
        p.drawLine(QLineF(184, 128, 216, 128));
        p.drawLine(QLineF(128, 40, 128, 72));
        p.drawLine(QLineF(128, 184, 128, 216));
        p.setPen(Qt::NoPen);
        p.setBrush(green);
        p.drawEllipse(inside(120, 120, 136, 136));
        // Corner brackets.
        p.setBrush(Qt::NoBrush);
        p.setPen(pen(QColor(0, 255, 102, 200), 3));
        // The middle point is the corner, with arms of 24 pixels. The second bracket is the first
        // one mirrored through the centre: 32 becomes 256 - 32 = 224.
        const QPointF top_left[] = {{56, 32}, {32, 32}, {32, 56}};
        const QPointF bottom_right[] = {{200, 224}, {224, 224}, {224, 200}};
        p.drawPolyline(top_left, 3);
        p.drawPolyline(bottom_right, 3);
    }
    save_png(icon, file_in(output_dir, "icon.png"));
    save_ico(icon, kIcoSizesBuiltIn, file_in(output_dir, "icon.ico"));
    save_png(logo_with_icon(QColor(11, 14, 20, 255), icon), file_in(output_dir, "logo.png"));
    std::printf("Generated assets successfully in %s\n", output_dir.c_str());
    std::fflush(stdout);
}

}  // namespace

void generate_icons(const std::string& output_dir) {
    // The name is passed on as UTF-8, as qpath does; a plain std::string would be read in the
    // platform's own encoding and could name another directory on Windows. A directory that
    // already exists is no error.
    std::filesystem::create_directories(
        std::filesystem::path(std::u8string(output_dir.begin(), output_dir.end())));
    const std::string master = file_in(output_dir, kMasterName);
    // Only the presence of the file decides. A master that is there but cannot be decoded throws,
    // with no fall back to the built-in drawing.
    if (QFileInfo::exists(qpath(master)))
        generate_from_master(output_dir, master);
    else
        generate_built_in(output_dir);
}

}  // namespace tz
