// Tests of scoring.
#include <gtest/gtest.h>
