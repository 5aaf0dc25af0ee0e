// ModelManager::download_from_hub: the attempt loop, the back-off, the check and the mirror.
#include "managers/model/hub/hub_download.hpp"

#include "managers/model/model_manager.hpp"

namespace vimse::model {

base::Task<base::Result<void, std::string>> ModelManager::download_from_hub(std::string model_id, std::string repo_id,
                                                                            std::string revision,
                                                                            std::string filename) {
  (void)model_id;
  (void)repo_id;
  (void)revision;
  (void)filename;
  co_return base::err(std::string("Downloads from the model hub are not available in this build"));
}

}  // namespace vimse::model
