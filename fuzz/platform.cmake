# Fuzz target of the platform layer: downloaded pictures decoded for the image bank.
tavrik_fuzz_instrument(tavrik_platform)
tavrik_fuzz_target(platform_picture tavrik_platform)
