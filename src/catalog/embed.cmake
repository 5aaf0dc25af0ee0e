# The documents that the catalog folder compiles into the application (kv_embed_file, cmake/embed.cmake).
kv_embed_file(vimse_app_lib ${CMAKE_CURRENT_LIST_DIR}/catalog.json vimse::catalog::embedded catalog_json)
kv_embed_file(vimse_app_lib ${CMAKE_CURRENT_LIST_DIR}/kvisl_models.json vimse::catalog::embedded kvisl_models_json)

# The engine's tone test model, written by the transcribe tools at build time (metadata only, a
# few hundred bytes), so that a fresh installation has a model it can transcribe with.
set(kv_bundled_tone_model ${CMAKE_BINARY_DIR}/bin/resources/models/kvisl-tone-test.gguf)
kv_embed_file(vimse_app_lib ${kv_bundled_tone_model} vimse::model::embedded tone_test_model transcribe_models)

# The English model over the system's speech recogniser, when this build writes it.
if(KVISL_SPHINX_MODEL)
  kv_embed_file(vimse_app_lib ${KVISL_SPHINX_MODEL} vimse::model::embedded sphinx_en_us_model transcribe_models)
  target_compile_definitions(vimse_app_lib PRIVATE KVISL_HAVE_SPHINX_MODEL=1)
endif()
