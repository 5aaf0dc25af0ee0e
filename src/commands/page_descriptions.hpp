#pragma once
// Descriptions for the settings types that the page commands of this folder take or answer and
// whose JSON declarations carry no source location: the pages see them as any value until those
// declarations get one.
#include "bindings/describe.hpp"
#include "json.hpp"
#include "kvisl/product_settings/settings_json.hpp"
#include "kvisl/product_settings/text_settings_json.hpp"
#include "settings/settings_json.hpp"

#define KV_DESCRIBE_AS_ANY(T)                                                          \
  template <>                                                                          \
  struct vimse::bindings::CustomDescription<T> {                                       \
    static TypeExpr describe(TypeCollection&) { return TypeExpr::any(); }              \
  };

KV_DESCRIBE_AS_ANY(base::json::Value)
KV_DESCRIBE_AS_ANY(kvisl::KvislSettings)
KV_DESCRIBE_AS_ANY(kvisl::ModelTier)
KV_DESCRIBE_AS_ANY(kvisl::SlikSkriverDu)
KV_DESCRIBE_AS_ANY(vimse::LogLevel)
KV_DESCRIBE_AS_ANY(vimse::ModelUnloadTimeout)
KV_DESCRIBE_AS_ANY(vimse::TranscribeAcceleratorSetting)

#undef KV_DESCRIBE_AS_ANY
