#pragma once

// The window tests' side of the test support: Qt's types at the edge of the plain helpers.

#include <QByteArray>
#include <QColor>
#include <QString>

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "frames/frame.h"

namespace test_support {

QByteArray ToQByteArray(std::span<const std::byte> bytes);
std::span<const std::byte> AsBytes(const QByteArray& bytes);

QString ToQString(const std::filesystem::path& path);
std::filesystem::path ToPath(const QString& path);

// An opaque frame drawn from letters, one string per row: W white, K dark grey (30, 30, 30),
// R red, G green, B blue, Y yellow.
frames::Frame PatternFrame(const std::vector<std::string>& rows);

// The colour of a frame pixel as Qt sees it (alpha dropped).
QColor FrameColour(const frames::Frame& frame, int x, int y);

inline const QColor kWindowColour(222, 255, 222);

}  // namespace test_support
