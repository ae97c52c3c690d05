/*
 * Runs the UI tests under one QApplication that outlives them, offscreen by default.
 */
#include <cstdlib>
#include <cstring>
#include <memory>

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // Headless unless the caller chose a platform (screenshots use xcb).
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Looked up before InitGoogleTest, which removes its own flags from argv. Listing needs no
  // QApplication.
  bool listing = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) listing = true;
  ::testing::InitGoogleTest(&argc, argv);
  std::unique_ptr<QApplication> app;
  if (!listing) app = std::make_unique<QApplication>(argc, argv);
  return RUN_ALL_TESTS();
}
