# Compiles a page script into a target as a raw string literal: `embed_script(target dir/name.js)`
# makes `name.js.inc`, to be used as `constexpr std::string_view text =
# #include "name.js.inc"
#     ;`. The script stays an ordinary file that node can test. The generated file is rewritten only
# when the script changes, so configuring again rebuilds nothing.
function(embed_script target script)
  get_filename_component(name ${script} NAME)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/generated)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  file(READ ${script} text)
  if(text MATCHES "\\)JS\"")
    message(FATAL_ERROR "${name} must not contain the raw-string terminator )JS\"")
  endif()
  file(WRITE ${out_dir}/${name}.inc.tmp "R\"JS(${text})JS\"\n")
  configure_file(${out_dir}/${name}.inc.tmp ${out_dir}/${name}.inc COPYONLY)
  file(REMOVE ${out_dir}/${name}.inc.tmp)
  target_include_directories(${target} PRIVATE ${out_dir})
endfunction()
