#pragma once
// The remote model's minutes answer as it arrives, before anything of it is believed: the whole
// answer and its four kinds of item. They live only while one answer is processed.
#include <string>
#include <vector>

#include "base/result.hpp"

namespace base::json {
class Value;
}

namespace kvisl::referat::sky {

struct RaaBeslutning {
  std::string tekst;
  std::string hvem;
  std::string tidligere;
  std::vector<std::string> linjer;
  friend bool operator==(const RaaBeslutning&, const RaaBeslutning&) = default;
};

struct RaaOppgave {
  std::string tekst;
  std::string hvem;
  std::string frist;
  std::vector<std::string> linjer;
  friend bool operator==(const RaaOppgave&, const RaaOppgave&) = default;
};

struct RaaPunkt {
  std::string tekst;
  std::vector<std::string> linjer;
  std::string tema;
  std::vector<std::string> under;
  friend bool operator==(const RaaPunkt&, const RaaPunkt&) = default;
};

struct RaaApen {
  std::string tekst;
  std::vector<std::string> linjer;
  friend bool operator==(const RaaApen&, const RaaApen&) = default;
};

struct Raa {
  std::vector<RaaBeslutning> beslutninger;
  std::vector<RaaOppgave> oppgaver;
  std::vector<RaaPunkt> hovedpunkter;
  std::vector<RaaApen> apne_sporsmal;
  std::string sammendrag;
  std::string tldr;
  friend bool operator==(const Raa&, const Raa&) = default;
};

// Each record from an object by key or an array by position; every field required, no null,
// strings only in the lists, unknown keys skipped, a field given twice refused. The failure's
// text is not meant for anyone: the caller only learns that the answer does not fit.
base::Result<Raa, std::string> read_raa(const base::json::Value& answer);

}  // namespace kvisl::referat::sky
