# The web engine itself frees some objects through a base class of the wrong
# size and keeps allocations until exit; neither is ours to fix.
set(ORVANE_WEB_ENGINE_LSAN_SUPP ${CMAKE_CURRENT_LIST_DIR}/web-engine.lsan.supp)
function(orvane_web_engine_sanitizer_env test)
  if(ORVANE_SANITIZE MATCHES "address")
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
      "ASAN_OPTIONS=new_delete_type_mismatch=0"
      "LSAN_OPTIONS=suppressions=${ORVANE_WEB_ENGINE_LSAN_SUPP}")
  endif()
endfunction()
