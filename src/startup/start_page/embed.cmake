# The start page, compressed with Brotli at build time and compiled in as the embedded pages.
set(kv_start_page_dir ${CMAKE_CURRENT_LIST_DIR})
find_program(KV_BROTLI brotli REQUIRED)

function(kv_embed_page target file function)
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/start_page/${file}.br)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/start_page
    COMMAND ${KV_BROTLI} -f -q 11 -o ${compressed} ${kv_start_page_dir}/${file}
    DEPENDS ${kv_start_page_dir}/${file}
    COMMENT "Compressing ${file}"
    VERBATIM)
  kv_embed_file(${target} ${compressed} vimse::start_page::embedded ${function} ${compressed})
endfunction()

kv_embed_page(vimse_app_lib index.html index_html)
kv_embed_page(vimse_app_lib main.js main_js)
