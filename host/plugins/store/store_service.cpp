/*
 * Keeps JSON key-value stores in memory and carries out the page's operations on them. call posts
 * a job to the worker, run picks the operation, and store_of finds the store in stores_ by file
 * name or reads its file on first use. Changes stay in memory until save, or a set with save:
 * true, writes them through save_file. reload and set_aside are handled before store_of, because
 * they must go to the file whatever is cached.
 */
#include "plugins/store/store_service.hpp"

#include <optional>

#include "plugins/common/args.hpp"
#include "plugins/common/private_dir.hpp"

#include "base/error_codes.hpp"

namespace host::plugins {
namespace {

namespace fs = std::filesystem;

// Temporary files of saves that a crash interrupted.
void remove_stale_temps(const std::filesystem::path& file) {
  // For prefs.json this matches names such as .prefs.json.tmp-812-0, whatever the process id. If
  // the folder cannot be opened, the iterator starts at its end and nothing is removed.
  const std::string prefix = "." + file.filename().string() + ".tmp-";
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(file.parent_path(), ec)) {
    if (e.path().filename().string().rfind(prefix, 0) == 0) std::filesystem::remove(e.path(), ec);
  }
}

}  // namespace

StoreService::StoreService(DataDir data_dir) : data_dir_(std::move(data_dir)) {}
StoreService::~StoreService() = default;

// The job owns op, args and done, because the caller returns before it runs.
void StoreService::call(std::string op, Json args, Done done) {
  worker_.post([this, op = std::move(op), args = std::move(args), done = std::move(done)] {
    done(run(op, args));
  });
}

// Only a bare file name passes: prefs.json becomes a path in the data folder, ../prefs.json is
// refused. A NUL is refused because a C string path would end there.
mokrel::Result<std::filesystem::path> StoreService::file_of(const Json& args) {
  auto name = text_arg(args, "path");
  if (!name) return std::move(name).take_error();
  const std::string& n = *name;
  if (n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos ||
      n.find('\\') != std::string::npos || n.find('\0') != std::string::npos)
    return mokrel::err("store path must be a file name in the app data folder: " + n);
  auto dir = data_dir_();
  if (!dir) return mokrel::err("failed to resolve app data dir");
  return *dir / n;
}

mokrel::Result<StoreService::Store*> StoreService::store_of(const Json& args) {
  auto file = file_of(args);
  if (!file) return std::move(file).take_error();
  std::string name = file->filename().string();
  auto it = stores_.find(name);
  // A cached store is used without looking at the file again, so changes made to the file from
  // outside show up only after reload.
  if (it != stores_.end()) return &it->second;
  auto data = read_store_file(*file);
  // A failed read caches nothing, so the next operation tries the file again. Leftover temporary
  // files are removed only after a good read.
  if (!data) return std::move(data).take_error();
  remove_stale_temps(*file);
  return &(stores_[name] = Store{std::move(*data)});
}

mokrel::Result<Json> StoreService::save_file(const Json& args, const Json& data) {
  auto file = file_of(args);
  if (!file) return std::move(file).take_error();
  // Reading a missing store succeeds as empty, so the folder may not exist until the first save.
  // Errors from here get the same code and file value that write_store_file gives its own.
  if (auto st = ensure_private_dir(file->parent_path()); !st) {
    mokrel::Error e = mokrel::with_code(std::move(st).take_error(), mokrel::codes::kStoreNotSaved);
    e.values = {{"file", file->filename().string()}};
    return e;
  }
  if (auto st = write_store_file(*file, data, save_hook_); !st) return std::move(st).take_error();
  return Json(nullptr);
}

mokrel::Result<Json> StoreService::set_aside(const Json& args) {
  auto file = file_of(args);
  if (!file) return std::move(file).take_error();
  // Only a file the store cannot read: a readable one holds the operator's values.
  const std::string name = file->filename().string();
  // A missing file reads as an empty object, so it is refused here as well.
  if (read_store_file(*file))
    return mokrel::err(mokrel::codes::kStoreReadableKept,
                       "read " + file->string() + ": readable; kept", {{"file", name}});
  fs::path aside;
  std::error_code ec;
  // Takes the first free number: with .unreadable-1 present the file becomes .unreadable-2. rename
  // would replace an existing file, so an earlier copy has to be stepped over.
  for (int n = 1;; ++n) {
    aside = *file;
    aside += ".unreadable-" + std::to_string(n);
    if (!fs::exists(aside, ec)) break;
  }
  fs::rename(*file, aside, ec);
  if (ec)
    return mokrel::err(mokrel::codes::kStoreSetAsideFailed,
                       "set aside " + file->string() + ": " + ec.message(), {{"file", name}});
  // The store starts again empty in memory; no new file appears until something is saved.
  stores_[name] = Store{Json::object()};
  return Json(aside.string());
}

mokrel::Result<Json> StoreService::run(const std::string& op, const Json& args) {
  // Has to come before store_of, which fails on the very file this operation is meant for.
  if (op == "set_aside") return set_aside(args);
  if (op == "reload") {
    auto file = file_of(args);
    if (!file) return std::move(file).take_error();
    // Read before the cached store is replaced, so a failed reload keeps the values in memory. A
    // good one drops unsaved changes.
    auto data = read_store_file(*file);
    if (!data) return std::move(data).take_error();
    stores_[file->filename().string()] = Store{std::move(*data)};
    return Json(nullptr);
  }

  // Any operation from here on loads the store if needed, which is why load has nothing left to
  // do.
  auto store = store_of(args);
  if (!store) return std::move(store).take_error();
  Json& data = (*store)->data;

  if (op == "load") return Json(nullptr);
  if (op == "get" || op == "has" || op == "set" || op == "delete") {
    auto key = text_arg(args, "key");
    if (!key) return std::move(key).take_error();
    auto it = data.find(*key);
    // present tells a stored null apart from a key that is not there, as value is null in both
    // cases.
    if (op == "get")
      return it == data.end() ? Json{{"present", false}, {"value", nullptr}}
                              : Json{{"present", true}, {"value", *it}};
    if (op == "has") return Json(it != data.end());
    if (op == "set") {
      // {save: true} writes the file in the same call, so a change is one round trip; a save
      // that fails leaves the value as it was, so memory never holds what the file does not.
      const Json& save = member(args, "save");
      if (!(save.is_boolean() && save.get<bool>())) {
        data[*key] = member(args, "value");
        return Json(nullptr);
      }
      // Stays empty when the key is new, so a failed save knows whether to put the old value back
      // or erase the key. It must be a copy, since the assignment below overwrites the value.
      std::optional<Json> before;
      if (it != data.end()) before = *it;
      data[*key] = member(args, "value");
      auto saved = save_file(args, data);
      if (!saved) {
        if (before)
          data[*key] = std::move(*before);
        else
          data.erase(*key);
      }
      return saved;
    }
    // Removes the key from memory only, and answers false if it was not there.
    bool existed = it != data.end();
    if (existed) data.erase(it);
    return Json(existed);
  }
  if (op == "keys" || op == "values" || op == "entries") {
    // For {"a":1}, keys gives ["a"], values gives [1] and entries gives [["a",1]].
    Json out = Json::array();
    for (auto it = data.begin(); it != data.end(); ++it) {
      if (op == "keys")
        out.push_back(it.key());
      else if (op == "values")
        out.push_back(it.value());
      else
        out.push_back(Json::array({it.key(), it.value()}));
    }
    return out;
  }
  if (op == "length") return Json(data.size());
  if (op == "clear" || op == "reset") {
    // A store has no defaults of its own, so resetting empties it as clearing does.
    data = Json::object();
    return Json(nullptr);
  }
  // Writes the whole object, not just what changed.
  if (op == "save") return save_file(args, data);
  return mokrel::err("unknown store operation: " + op);
}

}  // namespace host::plugins
