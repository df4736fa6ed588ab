# The English message catalogues, each made from the default-text table that its module embeds
# (one source of truth), written into the build tree under nls/C and installed there.
#
# qor_add_catalog(NAME HEADER h TABLE symbol SIZE expression SET expression DEPS library...)
# in the module that owns the table: a program NAME_texts (the table linked to the catalogue
# tool's driver) writes the message source, mkcatalog compiles it, and the test NAME_catalog
# checks the compiled catalogue against the table.
set(QOR_NLS_DIR ${PROJECT_BINARY_DIR}/nls/C)

function(qor_add_catalog name)
  cmake_parse_arguments(ARG "" "HEADER;TABLE;SIZE;SET" "DEPS" ${ARGN})
  set(table_source ${CMAKE_CURRENT_BINARY_DIR}/${name}_table.cpp)
  file(WRITE ${table_source}.in
    "// The default-text table of the catalogue ${name} (generated).\n"
    "#include \"tools/catalog/default_tables.h\"\n"
    "#include \"${ARG_HEADER}\"\n\n"
    "const qor::catalog::DefaultTable qor::catalog::kDefaultTable = {\n"
    "    \"${name}\", ${ARG_SET}, ${ARG_TABLE}, ${ARG_SIZE}};\n")
  configure_file(${table_source}.in ${table_source} COPYONLY)
  qor_add_program(${name}_texts SOURCES ${table_source} DEPS catalog_texts_main ${ARG_DEPS})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.msg)
  set(catalog ${QOR_NLS_DIR}/${name}.cat)
  add_custom_command(
    OUTPUT ${catalog}
    BYPRODUCTS ${source}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QOR_NLS_DIR}
    COMMAND ${name}_texts write ${source}
    COMMAND mkcatalog ${source} ${catalog}
    DEPENDS ${name}_texts mkcatalog
    COMMENT "Writing the English catalogue ${name}.cat")
  # The rule of a custom command exists only in the folder of a target that depends on it.
  add_custom_target(${name}_cat DEPENDS ${catalog})
  set_property(GLOBAL APPEND PROPERTY QOR_CATALOGS ${catalog})
  set_property(GLOBAL APPEND PROPERTY QOR_CATALOG_TARGETS ${name}_cat)
  add_test(NAME ${name}_catalog COMMAND ${name}_texts check ${catalog})
endfunction()

# After every module: the target that makes all catalogues, and their installation.
function(qor_write_catalogs)
  get_property(catalogs GLOBAL PROPERTY QOR_CATALOGS)
  get_property(targets GLOBAL PROPERTY QOR_CATALOG_TARGETS)
  add_custom_target(nls_catalogs ALL)
  add_dependencies(nls_catalogs ${targets})
  install(FILES ${catalogs} DESTINATION nls/C)
endfunction()
