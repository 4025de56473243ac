// Tests of game_types.
#include <gtest/gtest.h>
