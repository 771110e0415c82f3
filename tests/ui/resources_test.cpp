// The resources built into the program: the sample animation, block by block, and the icon.

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTest>

#include <cstdint>
#include <span>

#include "frames/load/read_gif.h"

#include "tests/ui/test_registry.h"

namespace {

QByteArray ReadResource(const QString& name) {
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Reads a GIF byte by byte, failing the test on anything it does not expect.
class TGifCursor {
 public:
  explicit TGifCursor(const QByteArray& bytes) : FBytes(bytes) {}

  bool AtEnd() const { return FAt >= FBytes.size(); }
  qsizetype Position() const { return FAt; }

  int Byte() {
    if (AtEnd()) throw std::out_of_range("past the end of the GIF");
    return static_cast<std::uint8_t>(FBytes[FAt++]);
  }
  int Word() {
    const int low = Byte();
    return low | Byte() << 8;
  }
  QByteArray Take(qsizetype count) {
    if (FAt + count > FBytes.size()) throw std::out_of_range("past the end of the GIF");
    const QByteArray part = FBytes.mid(FAt, count);
    FAt += count;
    return part;
  }
  // Data sub-blocks up to and including the terminator; returns them joined.
  QByteArray SubBlocks() {
    QByteArray data;
    for (int size = Byte(); size != 0; size = Byte()) data += Take(size);
    return data;
  }

 private:
  const QByteArray& FBytes;
  qsizetype FAt = 0;
};

}  // namespace

class TResourcesTest : public QObject {
  Q_OBJECT

 private slots:
  void sampleHasEveryPropertyOfTheTable() {
    const QByteArray gif = ReadResource(QStringLiteral(":/PELLIMO"));
    QVERIFY(!gif.isEmpty());
    TGifCursor in(gif);
    QCOMPARE(in.Take(6), QByteArray("GIF89a"));
    QCOMPARE(in.Word(), 887);
    QCOMPARE(in.Word(), 928);
    const int packed = in.Byte();
    QVERIFY(packed & 0x80);          // global colour table present
    QCOMPARE((packed >> 4) & 7, 7);  // colour resolution 8 bits
    QCOMPARE(packed & 0x08, 0);      // not sorted
    QCOMPARE(packed & 7, 7);         // 2^(7+1) = 256 entries
    QCOMPARE(in.Byte(), 0);          // background colour index
    QCOMPARE(in.Byte(), 0);          // pixel aspect ratio
    in.Take(256 * 3);

    // The looping extension stands directly after the global colour table.
    QCOMPARE(in.Byte(), 0x21);
    QCOMPARE(in.Byte(), 0xFF);
    QCOMPARE(in.Byte(), 11);
    QCOMPARE(in.Take(11), QByteArray("NETSCAPE2.0"));
    QCOMPARE(in.SubBlocks(), QByteArray("\x01\x00\x00", 3));

    for (int frame = 1; frame <= 4; ++frame) {
      const QString where = QStringLiteral("frame %1").arg(frame);
      QCOMPARE(in.Byte(), 0x21);
      QCOMPARE(in.Byte(), 0xF9);
      const QByteArray control = in.SubBlocks();
      QCOMPARE(control.size(), 4);
      const int flags = static_cast<std::uint8_t>(control[0]);
      QVERIFY2(((flags >> 2) & 7) == 2, qPrintable(where));  // disposal 2
      QVERIFY2((flags & 2) == 0, qPrintable(where));         // no user input
      QVERIFY2((flags & 1) == 1, qPrintable(where));         // transparency on
      QCOMPARE(static_cast<std::uint8_t>(control[1]) | static_cast<std::uint8_t>(control[2]) << 8,
               100);
      QCOMPARE(static_cast<std::uint8_t>(control[3]), 253);

      // Further application extensions may follow; each has an 11-byte identifier.
      int introducer = in.Byte();
      while (introducer == 0x21) {
        QCOMPARE(in.Byte(), 0xFF);
        QCOMPARE(in.Byte(), 11);
        in.Take(11);
        in.SubBlocks();
        introducer = in.Byte();
      }
      QCOMPARE(introducer, 0x2C);
      QCOMPARE(in.Word(), 0);
      QCOMPARE(in.Word(), 0);
      QCOMPARE(in.Word(), 887);
      QCOMPARE(in.Word(), 928);
      const int image = in.Byte();
      QCOMPARE(image & 0x40, 0);  // not interlaced
      if (frame == 1) {
        QVERIFY2((image & 0x80) == 0, qPrintable(where));
      } else {
        QVERIFY2(image & 0x80, qPrintable(where));
        QCOMPARE(image & 0x20, 0);  // not sorted
        QCOMPARE(image & 7, 7);     // 256 entries
        in.Take(256 * 3);
      }
      QCOMPARE(in.Byte(), 8);  // LZW minimum code size
      QVERIFY(!in.SubBlocks().isEmpty());
    }
    QCOMPARE(in.Byte(), 0x3B);
    QVERIFY(in.AtEnd());
  }

  // The sample's pixels: a subject on a transparent background that moves between frames.
  void sampleShowsAMovingSubject() {
    const QByteArray bytes = ReadResource(QStringLiteral(":/PELLIMO"));
    const frames::GifFile gif = frames::ReadGif(
        std::as_bytes(std::span(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
    QCOMPARE(gif.images.size(), std::size_t{4});
    QList<double> centres;
    for (const frames::GifImageRecord& image : gif.images) {
      std::int64_t subject = 0;
      double sumX = 0;
      for (std::size_t i = 0; i < image.indices.size(); ++i) {
        if (image.indices[i] == 253) continue;
        ++subject;
        sumX += static_cast<double>(i % 887);
      }
      const double share = static_cast<double>(subject) / static_cast<double>(image.indices.size());
      // Mostly transparent, with a subject of a good size.
      QVERIFY2(share > 0.1 && share < 0.5, qPrintable(QString::number(share)));
      centres << sumX / static_cast<double>(subject);
    }
    // It sways: left in frame 1, right in frame 3.
    QVERIFY(centres[2] - centres[0] > 100);
  }

  void iconIsOne64By64ImageIn16Colours() {
    const QByteArray icon = ReadResource(QStringLiteral(":/MAINICON"));
    QVERIFY(!icon.isEmpty());
    TGifCursor in(icon);  // little-endian fields, like a GIF's
    QCOMPARE(in.Word(), 0);
    QCOMPARE(in.Word(), 1);  // an icon, not a cursor
    QCOMPARE(in.Word(), 1);  // one image
    QCOMPARE(in.Byte(), 64);
    QCOMPARE(in.Byte(), 64);
    QCOMPARE(in.Byte(), 16);  // colours
    in.Byte();
    QCOMPARE(in.Word(), 1);  // planes
    QCOMPARE(in.Word(), 4);  // bits per pixel

    QImage image;
    QVERIFY(image.loadFromData(icon));
    QCOMPARE(image.size(), QSize(64, 64));
    QVERIFY(QIcon(QStringLiteral(":/MAINICON")).availableSizes().contains(QSize(64, 64)));
  }
};

PELLIMO_UI_TEST(TResourcesTest)

#include "resources_test.moc"
