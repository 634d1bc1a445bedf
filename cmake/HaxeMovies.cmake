# ActionScript 3 movies compiled from Haxe sources in the build.
#   orvane_haxe_movie(OUTPUT file.swf MAIN Class SOURCE_DIR dir HEADER w:h:fps:colour [PLAIN])
# PLAIN writes an uncompressed movie ("FWS"); Haxe compresses by default ("CWS").
find_program(ORVANE_HAXE haxe)
if(NOT ORVANE_HAXE)
  message(FATAL_ERROR "haxe is needed for the SWF movies: run tools/install-deps.sh")
endif()

function(orvane_haxe_movie)
  cmake_parse_arguments(H "PLAIN" "OUTPUT;MAIN;SOURCE_DIR;HEADER" "" ${ARGN})
  set(extra "")
  if(H_PLAIN)
    set(extra -D no-swf-compress)
  endif()
  get_filename_component(out_dir ${H_OUTPUT} DIRECTORY)
  file(GLOB sources CONFIGURE_DEPENDS ${H_SOURCE_DIR}/*.hx)
  add_custom_command(OUTPUT ${H_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${ORVANE_HAXE} -cp ${H_SOURCE_DIR} -main ${H_MAIN} -swf-version 11.2 -swf-header ${H_HEADER}
            -swf ${H_OUTPUT} ${extra}
    DEPENDS ${sources}
    VERBATIM)
endfunction()
