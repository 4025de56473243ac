# Fuzz targets of the cloud: memory against disk after writes the input chooses, the HTTP
# request parser, the REST layer's paths and query parameters, and the rules evaluator.
tavrik_fuzz_instrument(tavrik_server tavrik_server_store_check)
tavrik_fuzz_target(server_tree_store tavrik_server_store_check)
foreach(target server_http_request server_rest_query server_rules)
  tavrik_fuzz_target(${target} tavrik_server)
  # The game's rules, built into the cloud (server/default_rules.h).
  target_include_directories(${target} PRIVATE ${PROJECT_BINARY_DIR}/server/generated)
endforeach()
