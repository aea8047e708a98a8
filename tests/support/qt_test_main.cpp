// Entry point of the test executables that drive real widgets: a QApplication must
// exist before any widget is made, and it must outlive every test.
#include <gtest/gtest.h>
#include <QApplication>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
#ifdef VELNOX_TEST_SCALE_FACTOR
  // A program that tests a scaled interface: the factor holds from the application's start.
  qputenv("QT_SCALE_FACTOR", VELNOX_TEST_SCALE_FACTOR);
#endif
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
