// Picture boxes on a high-density screen: this program runs with the whole user interface
// scaled (the factor is set before the application starts), and a picture larger than its box
// must reach the screen from its own pixels, not through a pixmap of the box's size stretched.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include "widgets/controls.h"

namespace velnox {
namespace {

Bytes pngOf(const QImage& image) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "PNG"));
  return Bytes(data.constData(), static_cast<size_t>(data.size()));
}

// One-pixel squares: any scaling on the way turns them into grey.
QImage checkerboard(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) image.setPixel(x, y, (x + y) % 2 ? 0xFF000000u : 0xFFFFFFFFu);
  return image;
}

TEST(ScaledPictureBox, DrawsAPictureAtTheScreensPixels) {
  const qreal ratio = qApp->devicePixelRatio();
  ASSERT_EQ(ratio, qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());

  // Box sizes whose pixel size is whole at this ratio; the picture has exactly those pixels,
  // so it is larger than the box in its own units and needs no scaling on screen.
  for (const QSize box : {QSize(100, 60), QSize(40, 200)}) {
    PictureBox picture;
    picture.setBorder(false);
    picture.resize(box);
    const QImage source = checkerboard((QSizeF(box) * ratio).toSize());
    picture.writePicture(pngOf(source));
    picture.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picture));

    const QImage shown = picture.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), source.size()) << box.width() << "x" << box.height();
    int wrong = 0;
    for (int y = 0; y < source.height(); ++y)
      for (int x = 0; x < source.width(); ++x) wrong += shown.pixel(x, y) != source.pixel(x, y);
    EXPECT_EQ(wrong, 0) << box.width() << "x" << box.height();
  }
}

}  // namespace
}  // namespace velnox
