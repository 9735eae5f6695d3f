# The demo world's background tune, written by tools/midi at build time.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/worlds/DEMO.MID
  COMMAND qor_make_demo_midi ${CMAKE_BINARY_DIR}/worlds/DEMO.MID
  DEPENDS qor_make_demo_midi
  COMMENT "Writing the demo tune worlds/DEMO.MID")
add_custom_target(demo_music ALL DEPENDS ${CMAKE_BINARY_DIR}/worlds/DEMO.MID)
