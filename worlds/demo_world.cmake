# The demo world: built from its text source by qor-world.
set(QOR_DEMO_WORLD ${CMAKE_BINARY_DIR}/worlds/DEMO.QOR)
add_custom_command(
  OUTPUT ${QOR_DEMO_WORLD}
  COMMAND qor-world build ${CMAKE_CURRENT_SOURCE_DIR}/demo.world -o ${QOR_DEMO_WORLD}
  DEPENDS qor-world ${CMAKE_CURRENT_SOURCE_DIR}/demo.world
  COMMENT "Building the demo world DEMO.QOR"
  VERBATIM)
add_custom_target(demo_world ALL DEPENDS ${QOR_DEMO_WORLD})
