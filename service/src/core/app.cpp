/*
 * Builds the App: makes the data directory, readable by its owner alone, then opens the database
 * inside it.
 */
#include "core/app.hpp"

#include <filesystem>

namespace zelto {

namespace {
std::string dbPath(const Config& cfg) {
  std::filesystem::create_directories(cfg.dataDir);
  std::filesystem::permissions(cfg.dataDir, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  return (std::filesystem::path(cfg.dataDir) / "zelto.db").string();
}
}  // namespace

// `cfg` is moved from first, so the later members must read `config`; they initialise in the order
// the struct declares them.
App::App(Config cfg) : config(std::move(cfg)), db(dbPath(config)), auth(db, config) {}

}  // namespace zelto
