// Tests of random.
#include <gtest/gtest.h>
