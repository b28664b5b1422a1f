// Camera rooms and the player's camera page:
//   POST   /cams/rooms          {slots}  the signed-in operator's new room: {roomId, token, slots}
//   PUT    /cams/rooms/<id>     {slots}  its slots replaced: the room again
//   DELETE /cams/rooms/<id>              the room gone, every peer in it closed
//   GET    /cams/ice?room=&token=        {iceServers} for the room's peers
//   GET    /cam/join?room=&token=&slot=&label=   the publisher page; /cam/publisher.js its script
// The relay socket itself (/cams/ws) is wired by the server.
#include "account_rules.hpp"
#include "account_service.hpp"
#include "camera_page.hpp"
#include "serverkit/replies.hpp"
#include "serverkit/network_json.hpp"

namespace account {

namespace {

// Only the title is escaped here. `inner` goes into the page as it stands, so a caller must escape
// any request text it puts there. `csp` has to allow inline styles, because the style sheet is
// embedded in the page.
ApiReply camera_page(int status, const std::string& title, const std::string& inner,
                     const std::string& csp) {
  ApiReply r;
  r.status = status;
  r.content_type = "text/html; charset=utf-8";
  r.content_security_policy = csp;
  r.body =
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><title>" +
      html_escape(title) + "</title><style>" + std::string(kCameraPageStyle) +
      "</style></head><body><main>" + inner + "</main></body></html>";
  return r;
}

// The room a path under /cams/rooms/ names; empty when it names none.
std::string room_id(std::string_view path) {
  // Precondition: the path starts with "/cams/rooms/", or substr cuts in the wrong place. The
  // slash is looked for after decoding, so "a%2Fb" names no room, just like "a/b".
  std::string id = serverkit::percent_decode(path.substr(std::string_view("/cams/rooms/").size()));
  return id.find('/') == std::string::npos ? id : std::string();
}

// For the page that refuses a link: it has no script, video or connection, so nothing but its
// inline style is allowed.
constexpr const char* kStaticPagePolicy =
    "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'";

}  // namespace

std::vector<ApiRoute> AccountService::camera_routes() {
  // Shared by the two POST rows, with and without the trailing slash. The handlers capture the
  // service, so it must outlive the table.
  auto collection = [this](const ApiRequest& req) { return camera_room(req, true); };
  return {
      {"/cam/join", false, "GET", [this](const ApiRequest& req) { return camera_join_page(req); }},
      {"/cam/publisher.js", false, "GET",
       [](const ApiRequest&) {
         ApiReply r;
         r.content_type = "text/javascript; charset=utf-8";
         r.body = kPublisherScript;
         return r;
       }},
      {"/cams/ice", false, "GET",
       [this](const ApiRequest& req) {
         // The room's token stands in for a sign-in, because the player's page has no operator
         // account. No slot is asked for: the list is the same for the whole room.
         if (!relay_.admits(serverkit::query_value(req.query, "room"),
                            serverkit::query_value(req.query, "token")))
           return error_reply(403, "invalid_room_or_token");
         Json list = Json::array();
         // Each configured URL becomes an entry of its own, in the shape that the browser's
         // RTCPeerConnection takes as iceServers.
         for (const auto& url : opt_.ice_servers) list.push_back({{"urls", url}});
         return json_reply(200, Json{{"iceServers", list}});
       }},
      {"/cams/rooms", false, "POST", collection},
      {"/cams/rooms/", false, "POST", collection},
      {"/cams/rooms/*", false, "PUT",
       [this](const ApiRequest& req) { return camera_room(req, false); }},
      {"/cams/rooms/*", false, "DELETE",
       [this](const ApiRequest& req) {
         std::string id = room_id(req.path);
         if (id.empty()) return error_reply(404, "not_found");
         auto auth = authenticate(req);
         if (!auth.caller) return auth.refusal;
         // The relay compares the owner, so another operator's room gets the same 404 as one that
         // does not exist.
         return relay_.delete_room(auth.caller->user.id, id) ? no_content()
                                                             : error_reply(404, "room_not_found");
       }},
  };
}

// A new room (`collection`), or the one the path names with new slots.
ApiReply AccountService::camera_room(const ApiRequest& req, bool collection) {
  std::string id = collection ? "" : room_id(req.path);
  // A path that names no room is answered before the caller is authenticated; "room_not_found"
  // further down is for a well-formed id that the caller has no room for.
  if (!collection && id.empty()) return error_reply(404, "not_found");
  auto auth = authenticate(req);
  if (!auth.caller) return auth.refusal;
  std::int64_t owner = auth.caller->user.id;
  auto body = serverkit::parse_network_json(req.body);
  if (body.is_discarded() || !body.is_object()) return error_reply(400, "invalid_payload");
  auto slots = parse_slots(body);
  // The parser's error is itself the code sent to the client, "invalid_slots". Parsing comes
  // before any relay call, so a bad body leaves an existing room as it was.
  if (!slots) return error_reply(400, slots.error());
  if (collection) return json_reply(201, room_json(relay_.create_room(owner, std::move(*slots))));
  // The new list replaces the old one whole: a slot missing from it is removed and its peers are
  // closed, so a client has to send the slots it wants to keep as well.
  auto room = relay_.update_room(owner, id, std::move(*slots));
  if (!room) return error_reply(404, "room_not_found");
  return json_reply(200, room_json(*room));
}

ApiReply AccountService::camera_join_page(const ApiRequest& req) {
  std::string room = serverkit::query_value(req.query, "room");
  std::string token = serverkit::query_value(req.query, "token");
  std::string slot = serverkit::query_value(req.query, "slot");
  std::string label = serverkit::query_value(req.query, "label");
  // A link stops working once its room is deleted or its slot removed, so the page checks all
  // three values before it offers the camera. The label plays no part in the check.
  if (!relay_.admits(room, token, slot))
    return camera_page(
        404, "Camera",
        "<h1>Camera</h1><p id=\"status\" data-state=\"refused\">This camera link no longer works. "
        "Ask the production for a new one.</p>",
        kStaticPagePolicy);
  std::string ws = "ws" + req.base_url.substr(req.base_url.rfind("http", 0) == 0 ? 4 : 0);
  // The socket origin is listed beside 'self' for the relay connection. Scripts come from this
  // server only, so the page loads /cam/publisher.js and an inline script would not run; the media
  // sources cover the webcam preview.
  std::string csp =
      "default-src 'none'; script-src 'self'; connect-src 'self' " + ws +
      "; style-src 'unsafe-inline'; media-src 'self' blob: mediastream:; frame-ancestors 'none'";
  std::string name = label.empty() ? "Camera" : label;
  // The name comes from the link's query, not from the room's slot. It is passed unescaped as the
  // title, which camera_page escapes, and escaped here for the heading; escaping the title here
  // too would show entities to the player.
  return camera_page(
      200, name + " — camera",
      "<h1>" + html_escape(name) +
          "</h1><p>Your webcam goes to the production while this page stays open. Keep it open "
          "for the whole game.</p><video id=\"preview\" autoplay muted playsinline></video>"
          "<p id=\"status\" data-state=\"starting\">Starting the camera…</p>"
          "<script src=\"/cam/publisher.js\"></script>",
      csp);
}

}  // namespace account
