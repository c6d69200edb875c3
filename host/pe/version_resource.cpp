#include "pe/version_resource.h"

#include <span>

namespace gauge {
namespace {

constexpr uint32_t kVersionType = 16;
constexpr uint32_t kFixedSignature = 0xFEEF04BD;

// One node: WORD length, WORD value length, WORD type (1 = text), the key in
// UTF-16, then the value and the children, each aligned to 4 bytes.
struct Node {
  std::string key;
  std::span<const uint8_t> value;
  std::string text;  // the value, when it is text
  std::span<const uint8_t> children;
};

uint32_t Half(std::span<const uint8_t> b, size_t at) { return uint32_t(b[at] | b[at + 1] << 8); }
uint32_t Word(std::span<const uint8_t> b, size_t at) { return Half(b, at) | Half(b, at + 2) << 16; }
size_t Align4(size_t at) { return (at + 3) & ~size_t(3); }

// UTF-16 up to a zero or `end`; characters beyond ASCII become '?'.
std::string Utf16(std::span<const uint8_t> b, size_t& at, size_t end) {
  std::string s;
  for (; at + 1 < end; at += 2) {
    const uint32_t c = Half(b, at);
    if (!c) {
      at += 2;
      break;
    }
    s += c >= 0x20 && c < 0x7F ? char(c) : '?';
  }
  return s;
}

// The node at the start of `b`, or nothing when it does not fit.
std::optional<Node> ReadNode(std::span<const uint8_t> b) {
  if (b.size() < 6) return std::nullopt;
  const size_t length = Half(b, 0), value_length = Half(b, 2), type = Half(b, 4);
  if (length < 6 || length > b.size()) return std::nullopt;
  Node node;
  size_t p = 6;
  node.key = Utf16(b, p, length);
  p = Align4(p);
  const size_t value_bytes = type == 1 ? 2 * value_length : value_length;
  if (p > length || value_bytes > length - p) return std::nullopt;
  node.value = b.subspan(p, value_bytes);
  if (type == 1) {
    size_t t = p;
    node.text = Utf16(b, t, p + value_bytes);
  }
  p = Align4(p + value_bytes);
  node.children = p < length ? b.subspan(p, length - p) : std::span<const uint8_t>();
  return node;
}

// Calls `visit` for each child node of `children`.
template <class Visit>
void EachChild(std::span<const uint8_t> children, Visit&& visit) {
  for (size_t p = 0; p + 6 <= children.size();) {
    const std::optional<Node> child = ReadNode(children.subspan(p));
    if (!child) return;
    visit(*child);
    p = Align4(p + Half(children, p));
  }
}

std::string Numbers(uint32_t most, uint32_t least) {
  return std::to_string(most >> 16) + "." + std::to_string(most & 0xFFFF) + "." + std::to_string(least >> 16) + "." +
         std::to_string(least & 0xFFFF);
}

}  // namespace

std::optional<VersionInfo> ReadVersionInfo(const PeImage& pe) {
  for (const PeResource& resource : pe.resources()) {
    if (resource.type != kVersionType) continue;
    const std::optional<Node> root = ReadNode(pe.ResourceBytes(resource));
    if (!root || root->key != "VS_VERSION_INFO" || root->value.size() < 52 ||
        Word(root->value, 0) != kFixedSignature)
      return std::nullopt;
    VersionInfo info;
    info.file_version = Numbers(Word(root->value, 8), Word(root->value, 12));
    info.product_version = Numbers(Word(root->value, 16), Word(root->value, 20));
    EachChild(root->children, [&](const Node& block) {
      if (block.key != "StringFileInfo" || !info.strings.empty()) return;
      EachChild(block.children, [&](const Node& table) {
        if (!info.strings.empty()) return;
        EachChild(table.children, [&](const Node& entry) { info.strings[entry.key] = entry.text; });
      });
    });
    return info;
  }
  return std::nullopt;
}

}  // namespace gauge
