# The documents that the catalog folder compiles into the application (kv_embed_file, cmake/embed.cmake).
kv_floor_target(t 1_ground/catalog/model_catalog.cpp)
kv_embed_file(${t} ${CMAKE_CURRENT_LIST_DIR}/catalog.json vimse::catalog::embedded catalog_json)
kv_embed_file(${t} ${CMAKE_CURRENT_LIST_DIR}/kvisl_models.json vimse::catalog::embedded kvisl_models_json)
