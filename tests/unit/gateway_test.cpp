#include <gtest/gtest.h>
int placeholder_to_replace;
