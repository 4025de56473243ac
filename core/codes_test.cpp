// Tests of codes.
#include <gtest/gtest.h>
