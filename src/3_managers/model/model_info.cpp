/*
 * Builds the registry entry of a product-list model, works out the hub address its download link
 * starts with, and renders a model source as text for logs.
 */
#include "3_managers/model/model_info.hpp"

#include <cstdlib>
#include <string>

#include <fmt/core.h>

#include "1_ground/catalog/kvisl_models.hpp"
#include "base/debug_fmt.hpp"
#include "2_tools/net_policy/net.hpp"
#include "1_ground/env/variables.hpp"

namespace vimse::model {

namespace {

// Joins several lambdas into one callable, so std::visit picks the one for the source's type; an
// alternative of ModelSource without a lambda fails to compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::string debug_model_source(const ModelSource& source) {
  return std::visit(Overloaded{
                        [](const UrlSource& s) {
                          return fmt::format("Url {{ url: {}, sha256: {} }}", base::debug_str(s.url),
                                             base::debug_option(s.sha256, [](const std::string& d) {
                                               return base::debug_str(d);
                                             }));
                        },
                        [](const HuggingFaceSource& s) {
                          return fmt::format("HuggingFace {{ repo_id: {}, revision: {} }}",
                                             base::debug_str(s.repo_id), base::debug_str(s.revision));
                        },
                        [](const LocalSource&) { return std::string("Local"); },
                    },
                    source);
}

std::string hub_endpoint() {
  auto value = env::hf_endpoint();
  if (!value || value->empty()) return std::string(kHubEndpoint);
  std::string endpoint = std::move(*value);
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
  // An address the network policy refuses would only fail later, at the download.
  if (!kvisl::check_address(kvisl::NetPurpose::ModelDownload, endpoint)) return std::string(kHubEndpoint);
  return endpoint;
}

ModelInfo product_model_info(const catalog::KvislModel& model) {
  ModelInfo info;
  info.id = model.id;
  info.name = model.name;
  info.description = model.description;
  // The download lands under the entry's own name, not the repository's shared one.
  info.filename = model.filename;
  // The endpoint is read when the entry is built and becomes part of its link; a later change of
  // HF_ENDPOINT does not reach an existing entry.
  info.source = UrlSource{fmt::format("{}/{}/resolve/{}/{}", hub_endpoint(), model.repo, model.revision,
                                      catalog::kKvislRepoFile),
                          model.sha256};
  // Integer division: 5,000,000 bytes give 4.
  info.size_mb = model.bytes / kBytesPerMib;
  info.accuracy_score = model.accuracy;
  info.speed_score = model.speed;
  info.supported_languages = {"no", "nn", "en"};
  info.supports_language_selection = true;
  // The recommendation hangs on these exact ids; renaming one in the product list silently drops
  // its mark.
  info.is_recommended = model.id == "nb-whisper-small-q5_0" || model.id == "nb-whisper-medium-verbatim-q5_0";
  return info;
}

}  // namespace vimse::model
