# Fuzz targets of the game's online side: the matchmaking answer and push data, and game
# nodes another device wrote, taken into a device's stores.
tavrik_fuzz_instrument(tavrik_online tavrik_state)
foreach(target online_match_push online_game_node)
  tavrik_fuzz_target(${target} tavrik_online)
  target_link_libraries(${target} PRIVATE tavrik_storage)
endforeach()
