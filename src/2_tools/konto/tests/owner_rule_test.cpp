// The owner rule has two forms, the comparison and the condition of SQL that the history's
// statements take; over a column of tags as the history keeps them, both keep the same rows.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "2_tools/konto/account.hpp"

namespace kvisl {
namespace {

TEST(OwnerRule, TheConditionOfSqlKeepsWhatTheComparisonKeeps) {
  using Tag = std::optional<std::string>;
  const std::vector<std::pair<Tag, Tag>> rows = {
      {std::nullopt, std::nullopt}, {"user-a", std::nullopt}, {std::nullopt, "user-a"}, {"user-a", "user-a"},
      {"user-a", "user-b"},         {"user-a", "USER-A"},     {"user-a", "user-a "},    {"", std::nullopt},
      {"", ""},                     {"\u00e9", "e\u0301"},    {"user-a", "user-ab"},
  };
  SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db.exec("CREATE TABLE history (eier TEXT)");
  for (const auto& [tag, owner] : rows) {
    db.exec("DELETE FROM history");
    SQLite::Statement insert(db, "INSERT INTO history (eier) VALUES (?1)");
    if (tag) insert.bind(1, *tag);
    else insert.bind(1);
    insert.exec();
    SQLite::Statement kept(db, "SELECT COUNT(*) FROM history WHERE " + owner_condition("eier", 1));
    if (owner) kept.bind(1, *owner);
    else kept.bind(1);
    ASSERT_TRUE(kept.executeStep());
    EXPECT_EQ(kept.getColumn(0).getInt() == 1, belongs_to(tag, owner))
        << (tag ? *tag : "(none)") << " for " << (owner ? *owner : "(nobody)");
  }
}

}  // namespace
}  // namespace kvisl
