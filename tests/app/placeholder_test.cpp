/*
 * Checks that the test program runs with a QApplication object in place.
 */
#include <QApplication>
#include <gtest/gtest.h>

TEST(UiHarness, RunsWithAnApplicationObject) { EXPECT_NE(QApplication::instance(), nullptr); }
