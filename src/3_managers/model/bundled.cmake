# The engine's tone test model, written by the transcribe tools at build time (metadata only, a
# few hundred bytes), so that a fresh installation has a model it can transcribe with.
set(kv_bundled_tone_model ${CMAKE_BINARY_DIR}/bin/resources/models/kvisl-tone-test.gguf)
kv_floor_target(t 3_managers/model/bundled.cpp)
kv_embed_file(${t} ${kv_bundled_tone_model} vimse::model::embedded tone_test_model transcribe_models)

# The English model over the system's speech recogniser, when this build writes it.
set(kv_have_sphinx_model 0)
if(KVISL_SPHINX_MODEL)
  kv_embed_file(${t} ${KVISL_SPHINX_MODEL} vimse::model::embedded sphinx_en_us_model transcribe_models)
  set(kv_have_sphinx_model 1)
endif()
kv_settings_header(${t} sphinx_model.hpp KVISL_HAVE_SPHINX_MODEL=${kv_have_sphinx_model})
