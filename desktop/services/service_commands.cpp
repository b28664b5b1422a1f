/*
 * Connects command names to the service functions. Each row gives a name, the arguments it expects
 * and a handler that passes them on and returns the service's own result. Handlers read arguments
 * by position, so a row's argument list and the indexes in its handler must change together.
 */
#include "services/service_commands.hpp"

#include "core/dispatcher.hpp"
#include "services/app_log.hpp"
#include "services/backup_bundle.hpp"
#include "services/device_id.hpp"
#include "services/image_store.hpp"
#include "services/logs_folder.hpp"

namespace mokrel {

void add_service_commands(Dispatcher& d) {
  d.add({"append_app_log", {arg::text("line")}, [](const Args& a, CommandContext&) {
           return append_app_log(a.text(0));
         }});
  d.add({"open_logs_folder", {}, [](const Args&, CommandContext&) { return open_logs_folder(); }});
  d.add({"device_id", {}, [](const Args&, CommandContext&) { return device_id(); }});

  // The handlers outlive this loop; they capture the pointer by value, and it points at a string
  // literal, which lasts for the whole program.
  for (const char* folder : {"avatars", "logos"}) {
    std::string noun = std::string(folder) == "avatars" ? "avatar" : "logo";
    // The page's `ext` is taken and left unused: the content names the stored file.
    d.add({"save_" + noun,
           {arg::bytes("bytes"), arg::text("ext")},
           [folder](const Args& a, CommandContext&) { return store_image(a.bytes(0), folder); }});
    // For "avatars" the two names are save_avatar and save_avatar_from_path.
    d.add({"save_" + noun + "_from_path",
           {arg::text("path")},
           [folder](const Args& a, CommandContext&) {
             return store_image_from_file(a.text(0), folder);
           }});
  }
  // Despite the names, this command and delete_avatar serve logos too, because resolve_image_path
  // accepts both folders.
  d.add({"avatar_abs_path", {arg::text("relative")}, [](const Args& a, CommandContext&) {
           return avatar_abs_path(a.text(0));
         }});
  d.add({"delete_avatar", {arg::text("relative")}, [](const Args& a, CommandContext&) {
           return delete_avatar(a.text(0));
         }});

  d.add({"export_bundle",
         {arg::text("path"), arg::text("json"), arg::texts("media")},
         [](const Args& a, CommandContext&) {
           return export_bundle(a.text(0), a.text(1), a.texts(2));
         }});
  d.add({"import_bundle",
         {arg::text("path"), arg::opt_text("checked")},
         [](const Args& a, CommandContext&) { return import_bundle(a.text(0), a.opt_text(1)); }});
}

}  // namespace mokrel
