#include <gtest/gtest.h>
TEST(Credentials, Placeholder) {}
