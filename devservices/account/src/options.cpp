/*
 * Reads the command line once from left to right over a set of defaults and stops at the first
 * argument it cannot accept. A repeated option overwrites its earlier value, except --ice-server,
 * which adds to a list.
 */
#include "options.hpp"

namespace account {

mokrel::Result<Options> parse_options(const std::vector<std::string>& args,
                                      const std::filesystem::path& default_data,
                                      const std::filesystem::path& default_key) {
  Options o;
  o.data_dir = default_data;
  o.update_key = default_key;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Steps the loop's own index onto the value, so the loop does not read it again as an option.
    // An empty value counts as missing.
    auto value = [&]() -> mokrel::Result<std::string> {
      if (i + 1 >= args.size() || args[i + 1].empty()) return mokrel::err(a + " needs a value");
      return args[++i];
    };
    if (a == "--test-controls") {
      o.test_controls = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--data" || a == "--update-key") {
      auto v = value();
      if (!v) return std::move(v).take_error();
      (a == "--data" ? o.data_dir : o.update_key) = *v;
    } else if (a == "--ice-server") {
      auto v = value();
      if (!v) return std::move(v).take_error();
      if (v->rfind("stun:", 0) != 0 && v->rfind("turn:", 0) != 0 && v->rfind("turns:", 0) != 0)
        return mokrel::err("--ice-server needs a stun:, turn: or turns: address");
      o.ice_servers.push_back(*v);
    } else if (a == "--port") {
      auto v = value();
      if (!v) return std::move(v).take_error();
      // The length and digit tests come first so that std::stoul can neither throw nor overflow:
      // "70000" reaches the range test, "-1" does not.
      if (v->size() > 5 || v->find_first_not_of("0123456789") != std::string::npos ||
          std::stoul(*v) > 65535)
        return mokrel::err("--port needs a number from 0 to 65535");
      o.port = static_cast<std::uint16_t>(std::stoul(*v));
    } else {
      return mokrel::err("unknown argument " + a);
    }
  }
  // Checked after the loop because --data may fill in an empty default.
  if (o.data_dir.empty())
    return mokrel::err("no data folder: give --data DIR or set XDG_DATA_HOME or HOME");
  return o;
}

}  // namespace account
