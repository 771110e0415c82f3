/*
 * Adapters between Qt types and the plain test helpers: byte buffers, file paths through Qt's
 * local file-name encoding, and letter-drawn frames and pixel colours for the window tests.
 */
#include "tests/support/qt/qt_support.h"

#include <QFile>

#include <map>

#include "tests/support/pixels.h"

namespace test_support {

QByteArray ToQByteArray(std::span<const std::byte> bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<qsizetype>(bytes.size()));
}

// The span views the QByteArray's own storage, so it holds only while that array lives unchanged.
std::span<const std::byte> AsBytes(const QByteArray& bytes) {
  return std::as_bytes(std::span(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

QString ToQString(const std::filesystem::path& path) { return QFile::decodeName(path.c_str()); }

std::filesystem::path ToPath(const QString& path) {
  return std::filesystem::path(QFile::encodeName(path).toStdString());
}

frames::Frame PatternFrame(const std::vector<std::string>& rows) {
  static const std::map<char, std::uint32_t> kLetters = {
      {'W', frames::ColourValue(255, 255, 255)}, {'K', frames::ColourValue(30, 30, 30)},
      {'R', frames::ColourValue(255, 0, 0)},     {'G', frames::ColourValue(0, 255, 0)},
      {'B', frames::ColourValue(0, 0, 255)},     {'Y', frames::ColourValue(255, 255, 0)},
  };
  return DrawFrame(rows, kLetters);
}

// The low byte of the colour value becomes red and the third byte blue; the top byte is dropped,
// so the QColor is opaque.
QColor FrameColour(const frames::Frame& frame, int x, int y) {
  const std::uint32_t value = frame.Pixel(x, y);
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

}  // namespace test_support
