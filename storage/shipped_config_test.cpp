// The configuration the local cloud serves (server/config.json) is one the game accepts, and
// it prices games exactly as the built-in text does.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "storage/config.h"

namespace tavrik::storage {
namespace {

TEST(ShippedConfig, LocalCloudServesAConfigurationTheGameAccepts) {
    std::ifstream in(TAVRIK_SHIPPED_CONFIG);
    ASSERT_TRUE(in) << TAVRIK_SHIPPED_CONFIG;
    std::stringstream text;
    text << in.rdbuf();
    const auto file = nlohmann::json::parse(text.str(), nullptr, false);
    ASSERT_TRUE(file.is_object() && file.contains("kx_config") && file["kx_config"].is_string());
    auto served = parse_config(file["kx_config"].get<std::string>());
    ASSERT_TRUE(served.ok()) << served.error().message;
    auto builtin = parse_config(k_builtin_config_text);
    ASSERT_TRUE(builtin.ok());
    EXPECT_EQ(served.value(), builtin.value());
}

}  // namespace
}  // namespace tavrik::storage
