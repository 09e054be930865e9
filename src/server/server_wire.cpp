// The rider info text as the server takes it, and addresses as text.
#include <cstdio>
#include <string_view>

#include "bike/bike_info.h"
#include "server/server_internal.h"

namespace {

constexpr size_t kFieldMax = 63; // bike and graphics names
constexpr size_t kNameMax = 31;  // rider name
constexpr const char *kDefaultBike = "rm125";

// Printable and cut: a name or label from a peer shows on every screen.
std::string clean(const std::string &text, size_t most) {
  // Control bytes become spaces before the cut, so the limit counts them; a zero byte ends the
  // text early.
  std::string out = printable_text(reinterpret_cast<const uint8_t *>(text.data()), int(text.size()));
  if (out.size() > most) out.resize(most);
  return out;
}

std::string texture(const std::string &name) {
  // A texture name is kept only when it is at most 63 characters and passes net_texture_name_safe;
  // otherwise it becomes "", so the slot is left empty.
  return name.size() <= kFieldMax && net_texture_name_safe(name) ? name : "";
}

} // namespace

std::string printable_text(const uint8_t *bytes, int length) {
  std::string text;
  // Stops at the first zero byte and turns bytes 0..31 and 127 into spaces: "ab\tc\0d" gives "ab
  // c".
  for (int i = 0; i < length && bytes[i]; i++)
    text.push_back(bytes[i] < 32 || bytes[i] == 127 ? ' ' : char(bytes[i]));
  return text;
}

RiderInfo rider_info_parse(const char *text, int length) {
  // A negative length reads as an empty text.
  const NetRiderText r = net_parse_rider_text(std::string_view(text, size_t(std::max(0, length))));
  RiderInfo info;
  // An unknown or overlong bike name falls back to the default bike.
  info.bike = r.bike.size() <= kFieldMax && bike_info_find(r.bike.c_str()) ? r.bike : kDefaultBike;
  info.body_texture = texture(r.rider_texture);
  info.bike_texture = texture(r.bike_texture);
  info.wheels_texture = texture(r.wheel_texture);
  info.head_texture = texture(r.head_texture);
  info.number = clean(r.number, kRiderNumberChars);
  info.name = clean(r.name, kNameMax);
  if (info.name.empty()) info.name = "Rider";
  return info;
}

std::string rider_info_text(const RiderInfo &i) {
  NetRiderText r;
  r.bike = i.bike;
  r.rider_texture = i.body_texture;
  r.bike_texture = i.bike_texture;
  r.wheel_texture = i.wheels_texture;
  r.head_texture = i.head_texture;
  r.number = i.number;
  r.name = i.name;
  // The limit leaves room for the rider info header in one datagram.
  return net_format_rider_text(r, kNetMaxDatagram - kRiderInfoHeader);
}

std::string peer_text(const PeerAddress &p) {
  char text[32];
  snprintf(text, sizeof text, "%u.%u.%u.%u:%u", p.ip >> 24, (p.ip >> 16) & 255, (p.ip >> 8) & 255, p.ip & 255,
           unsigned(p.port));
  return text;
}
