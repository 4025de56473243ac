# Fuzz target of the cloud's store: memory against disk after writes the input chooses.
tavrik_fuzz_instrument(tavrik_server tavrik_server_store_check)
tavrik_fuzz_target(server_tree_store tavrik_server_store_check)
