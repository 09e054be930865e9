// Wire fields and the rider info text.
#include <cstdio>
#include <cstring>

#include "bike/bike_info.h"
#include "server/server_internal.h"

namespace {

constexpr size_t kFieldMax = 63;  // bike and graphics names
constexpr size_t kNameMax = 31;   // rider name
constexpr size_t kNumberMax = 3;  // race number
constexpr const char *kDefaultBike = "rm125";

std::string cut(std::string text, size_t most) {
  if (text.size() > most) text.resize(most);
  return text;
}

} // namespace

void wire_put32(std::vector<uint8_t> *out, int32_t value) {
  const uint32_t v = uint32_t(value);
  for (int i = 0; i < 4; i++)
    out->push_back(uint8_t(v >> (8 * i)));
}

void wire_put16(std::vector<uint8_t> *out, uint16_t value) {
  out->push_back(uint8_t(value));
  out->push_back(uint8_t(value >> 8));
}

bool wire_get32(const uint8_t *bytes, int length, int offset, int32_t *value) {
  if (offset < 0 || length < 4 || offset > length - 4) return false;
  const uint32_t v = uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
                     uint32_t(bytes[offset + 3]) << 24;
  *value = int32_t(v);
  return true;
}

std::string printable_text(const uint8_t *bytes, int length) {
  std::string text;
  for (int i = 0; i < length && bytes[i]; i++)
    text.push_back(bytes[i] < 32 || bytes[i] == 127 ? ' ' : char(bytes[i]));
  return text;
}

bool rider_texture_name_ok(const std::string &name) {
  if (name.empty() || name.size() > kFieldMax) return false;
  if (name[0] == '@') {
    if (name.size() < 2 || name[1] == '/') return false;
    if (name.find("..") != std::string::npos) return false;
    for (char c : name)
      if (c == ':' || c == '\\' || uint8_t(c) < 32 || c == 127) return false;
    return true;
  }
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.' || c == ' ';
    if (!ok) return false;
  }
  return name.find("..") == std::string::npos;
}

RiderInfo rider_info_parse(const char *text, int length) {
  std::string lines[3];
  int line = 0;
  for (int i = 0; i < length && text[i] && line < 3; i++) {
    if (text[i] == '\n') {
      line++;
      continue;
    }
    if (text[i] == '\r') continue;
    lines[line].push_back(uint8_t(text[i]) < 32 || text[i] == 127 ? ' ' : text[i]);
  }
  std::string fields[5];
  int field = 0;
  for (char c : lines[0]) {
    if (c == '|') {
      if (++field == 5) break;
      continue;
    }
    fields[field].push_back(c);
  }
  RiderInfo info;
  info.bike = bike_info_find(fields[0].c_str()) ? cut(fields[0], kFieldMax) : kDefaultBike;
  std::string *textures[4] = {&info.body_texture, &info.bike_texture, &info.wheels_texture, &info.head_texture};
  for (int i = 0; i < 4; i++)
    if (rider_texture_name_ok(fields[i + 1])) *textures[i] = fields[i + 1];
  info.number = cut(lines[1], kNumberMax);
  info.name = cut(lines[2], kNameMax);
  if (info.name.empty()) info.name = "Rider";
  return info;
}

std::string rider_info_text(const RiderInfo &i) {
  return i.bike + "|" + i.body_texture + "|" + i.bike_texture + "|" + i.wheels_texture + "|" + i.head_texture + "\n" +
         i.number + "\n" + i.name;
}

std::string peer_text(const PeerAddress &p) {
  char text[32];
  snprintf(text, sizeof text, "%u.%u.%u.%u:%u", p.ip >> 24, (p.ip >> 16) & 255, (p.ip >> 8) & 255, p.ip & 255,
           unsigned(p.port));
  return text;
}
