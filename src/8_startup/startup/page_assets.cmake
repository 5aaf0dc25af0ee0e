# The pages: `npm run build` in frontend/ whenever one of its inputs changes, its output in the
# build folder, then every built file compressed with the brotli tool into the asset table
# (frontend/scripts/embed-pages.mjs), compiled into the application library. The packages come
# from `npm ci` in scripts/setup.
find_program(KV_BROTLI brotli REQUIRED)
find_program(KV_NPM npm REQUIRED)
find_program(KV_NODE node REQUIRED)

set(kv_frontend_dir ${PROJECT_SOURCE_DIR}/frontend)
set(kv_pages_dist ${CMAKE_BINARY_DIR}/frontend/dist)
set(kv_pages_out ${CMAKE_CURRENT_BINARY_DIR}/embedded_pages)

file(GLOB_RECURSE kv_frontend_inputs CONFIGURE_DEPENDS ${kv_frontend_dir}/src/* ${kv_frontend_dir}/public/*)
# Tests are not part of the pages.
list(FILTER kv_frontend_inputs EXCLUDE REGEX "(/tests/|\\.test\\.[a-z]+$)")
list(APPEND kv_frontend_inputs ${kv_frontend_dir}/index.html ${kv_frontend_dir}/vite.config.ts
     ${kv_frontend_dir}/package.json ${kv_frontend_dir}/package-lock.json ${kv_frontend_dir}/tsconfig.json
     ${kv_frontend_dir}/scripts/embed-pages.mjs)

add_custom_command(
  OUTPUT ${kv_pages_out}/pages.bin ${kv_pages_out}/pages.S ${kv_pages_out}/page_table.cpp
  COMMAND ${KV_NODE} -e "require('fs').existsSync('node_modules/vite') || (console.error('the pages need their packages: run scripts/setup (npm ci in frontend/)'), process.exit(1))"
  COMMAND ${CMAKE_COMMAND} -E env KVISLA_PAGES_OUT=${kv_pages_dist} ${KV_NPM} run --silent build
  COMMAND ${KV_NODE} ${kv_frontend_dir}/scripts/embed-pages.mjs --dist ${kv_pages_dist} --out ${kv_pages_out}
          --brotli ${KV_BROTLI}
  WORKING_DIRECTORY ${kv_frontend_dir}
  DEPENDS ${kv_frontend_inputs}
  COMMENT "Building and embedding the pages"
  VERBATIM)

set_source_files_properties(${kv_pages_out}/pages.S PROPERTIES LANGUAGE ASM OBJECT_DEPENDS ${kv_pages_out}/pages.bin)
kv_floor_target(t 8_startup/startup/page_assets.cpp)
kv_embed_objects(objects ${t})
target_sources(${objects} PRIVATE ${kv_pages_out}/pages.S ${kv_pages_out}/page_table.cpp)
# The table's header lies beside the sources.
target_include_directories(${objects} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
