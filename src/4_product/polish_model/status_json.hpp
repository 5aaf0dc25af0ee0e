/*
 * Compile-time descriptions that give the JSON layer the wire names of the server phase and of the
 * status record, with the doc texts attached to them. The phase is described ahead of the record,
 * which has a member of that type. The tables are kept by hand beside the C++ types, so an added
 * enumerator or member stays out of them until it is entered here.
 */
#pragma once
// The JSON form of the polish status, for the status command and its tests.
#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "4_product/polish_model/status.hpp"
#include "1_ground/product_settings/settings_json.hpp"

namespace base::json {

template <>
struct EnumDesc<kvisl::Phase> {
  static constexpr std::string_view name = "Phase";
  static constexpr std::string_view location = "src/kvisl/polish/sidecar:1:1";
  static constexpr std::string_view doc = " What the local model server process is doing.";
  static constexpr std::array docs = {vimse::bindings::member_doc(
      "failed",
      " Gave up: the server did not start, or crashed too often. Starting it is\n"
      " tried again after a back-off that begins at a base delay and doubles up to\n"
      " a maximum; stopping the server clears this state.")};
  // Pairs the enumerators with their wire texts; a page that compares these strings depends on
  // their exact spelling.
  static constexpr std::array variants = {
      variant(kvisl::Phase::stopped, "stopped"), variant(kvisl::Phase::starting, "starting"),
      variant(kvisl::Phase::ready, "ready"), variant(kvisl::Phase::failed, "failed")};
};

template <>
struct RecordDesc<kvisl::FinpussStatus> {
  using T = kvisl::FinpussStatus;
  static constexpr std::string_view name = "FinpussStatus";
  static constexpr std::string_view location = "src/kvisl/polish:1:1";
  static constexpr std::string_view doc =
      " What the pages need to show the polish feature (\"Finpuss\") in onboarding and\n the settings.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("model_bytes", " Bytes of the whole download (1280835840)."),
      vimse::bindings::member_doc("server_available",
                                  " A `llama-server` executable is present (next to the application, or the\n"
                                  " development build's)."),
      vimse::bindings::member_doc("chain", " The chain that the model fields are about.")};
  // Both byte counts are declared as u64: the whole-text files alone come to 5'075'824'832 bytes,
  // more than 32 bits can hold.
  static constexpr std::array kinds = {vimse::bindings::wire_kind("model_bytes", vimse::bindings::Primitive::u64),
                                       vimse::bindings::wire_kind("downloaded_bytes", vimse::bindings::Primitive::u64)};
  // A wire name is bound to a member pointer, so renaming the member breaks the build here, while
  // editing the string changes the JSON without any compile error.
  static constexpr auto fields = field_list(
      field("enabled", &T::enabled), field("model_downloaded", &T::model_downloaded),
      field("model_bytes", &T::model_bytes), field("downloading", &T::downloading),
      field("downloaded_bytes", &T::downloaded_bytes), field("server_available", &T::server_available),
      field("server", &T::server), field("chain", &T::chain));
};

}  // namespace base::json
