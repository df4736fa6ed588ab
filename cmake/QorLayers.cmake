# The layers of the code (QOR_LAYERS in the top CMakeLists): their modules join the build in
# order, every target learns its layer, and the links and includes are checked against them.

# Marks the targets of a folder and of the folders it adds with the layer.
function(qor_mark_layer dir layer)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    set_property(TARGET ${target} PROPERTY QOR_LAYER ${layer})
    set_property(GLOBAL APPEND PROPERTY QOR_LAYERED_TARGETS ${target})
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    qor_mark_layer(${subdir} ${layer})
  endforeach()
endfunction()

# qor_add_layers(LAYER...): each LAYER a blank-separated list of module folders. Writes the
# folder-to-layer table that the include check reads.
function(qor_add_layers)
  set(index 0)
  set(table "")
  foreach(layer IN LISTS ARGN)
    separate_arguments(folders UNIX_COMMAND "${layer}")
    foreach(folder IN LISTS folders)
      add_subdirectory(${folder})
      qor_mark_layer(${CMAKE_CURRENT_SOURCE_DIR}/${folder} ${index})
      string(APPEND table "${index} ${folder}\n")
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/qor_layers.txt "${table}")
  add_test(NAME qor_layers
    COMMAND python3 ${PROJECT_SOURCE_DIR}/scripts/check_layers.py ${PROJECT_SOURCE_DIR}
            ${PROJECT_BINARY_DIR}/qor_layers.txt ${PROJECT_BINARY_DIR})
  set_tests_properties(qor_layers PROPERTIES LABELS lint TIMEOUT 120)
endfunction()

# Stops the configuration at a target that links a target of a higher layer.
function(qor_check_layer_links)
  get_property(targets GLOBAL PROPERTY QOR_LAYERED_TARGETS)
  foreach(target IN LISTS targets)
    get_property(layer TARGET ${target} PROPERTY QOR_LAYER)
    get_property(links TARGET ${target} PROPERTY LINK_LIBRARIES)
    foreach(link IN LISTS links)
      if(TARGET ${link})
        get_property(linked TARGET ${link} PROPERTY QOR_LAYER)
        if(NOT "${linked}" STREQUAL "" AND linked GREATER layer)
          message(FATAL_ERROR "${target} (layer ${layer}) links ${link} of the higher layer ${linked}")
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()
