# Fuzz target of the game core: stored game records loaded into the session.
tavrik_fuzz_instrument(tavrik_core)
tavrik_fuzz_target(core_load_game tavrik_core)
