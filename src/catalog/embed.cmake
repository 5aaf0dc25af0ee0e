# The documents that the catalog folder compiles into the application: each becomes a generated
# source with a byte array, rebuilt when the document changes.
set(KV_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake)

function(kv_embed_file target input namespace function)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  set(output ${out_dir}/${function}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAMESPACE=${namespace}
            -DFUNCTION=${function} -P ${KV_EMBED_SCRIPT}
    DEPENDS ${input} ${KV_EMBED_SCRIPT} ${ARGN}
    COMMENT "Embedding ${input}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()

kv_embed_file(vimse_app_lib ${CMAKE_CURRENT_LIST_DIR}/catalog.json vimse::catalog::embedded catalog_json)
kv_embed_file(vimse_app_lib ${CMAKE_CURRENT_LIST_DIR}/kvisl_models.json vimse::catalog::embedded kvisl_models_json)

# The engine's tone test model, written by the transcribe tools at build time (metadata only, a
# few hundred bytes), so that a fresh installation has a model it can transcribe with.
set(kv_bundled_tone_model ${CMAKE_BINARY_DIR}/bin/resources/models/kvisl-tone-test.gguf)
kv_embed_file(vimse_app_lib ${kv_bundled_tone_model} vimse::model::embedded tone_test_model transcribe_models)
