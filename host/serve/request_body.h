// The JSON bodies of the stand's requests, read: each refusal a 400
// RequestError with one line that quotes at most kMaxQuotedChars characters of
// the request. A body nests at most kMaxJsonDepth deep.
//
//   {"61": 120, "65": "nan"}                      Settings
//   {"x": 150, "y": 250}                          Coordinate
//   {"NAME": {"values": {...}, "base": F, "click": {"x": X, "y": Y}}, ...}
//                                                 KeysInOrder, Part
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "pixel_geometry.h"
#include "serve/http_message.h"

namespace gauge::serve {

// A request's JSON: objects keyed in a tree, so that reading a body's keys
// takes linear time (each key put in order into a list would not).
using RequestJson = nlohmann::json;

// The request's body: a JSON object.
RequestJson Body(const HttpRequest& request);
// Variable ids and their values: numbers, or "nan", "inf" or "-inf".
std::map<int32_t, double> Settings(const RequestJson& body);
// The body's `name` as a 32-bit integer.
int32_t Coordinate(const RequestJson& body, const char* name);

// One module's part of a panel's frames: {"values": {...}, "base": F,
// "click": {"x": X, "y": Y}}, each optional.
struct PanelPart {
  std::map<int32_t, double> values;
  uint64_t base = 0;
  std::optional<PixelPoint> click;
};
PanelPart Part(const std::string& name, const RequestJson& part);

// The keys of a JSON object's own members (not those nested in them) in the
// order they first come: the order a panel's modules answer in.
std::vector<std::string> KeysInOrder(const std::string& text);

}  // namespace gauge::serve
